/*
 * Builds a fixed six-column people table in a temporary folder and fills it row by row for the
 * table tests. createPeople writes the file and returns its full path. open then attaches a table
 * object by folder and file name. addPerson expects such an open table and appends one committed
 * row to it.
 */
#include "DbfTestSupport.h"

#include <QDate>

namespace kvt::dbf::test {

QString TableFolder::createPeople(const QString &name, const CreateOptions &options)
{
    // path resolves the name inside the temporary folder, so the returned path is exactly where
    // the file was written.
    const QString file = path(name);
    DbfTable::CreateTable(file,
                          {{QStringLiteral("NAME"), 'C', 20, 0},
                           {QStringLiteral("ALTER"), 'N', 3, 0},
                           {QStringLiteral("BETRAG"), 'N', 10, 2},
                           {QStringLiteral("AKTIV"), 'L', 1, 0},
                           {QStringLiteral("GEBOREN"), 'D', 8, 0},
                           {QStringLiteral("NOTIZ"), 'M', 10, 0}},
                          options);
    return file;
}

std::unique_ptr<DbfTable> TableFolder::open(const QString &name, bool exclusive) const
{
    // The table is built from the folder and the name separately, and the exclusive flag is set
    // before Open is called.
    auto t = std::make_unique<DbfTable>(dir.path(), name);
    t->setExclusive(exclusive);
    t->Open();
    return t;
}

void addPerson(DbfTable &t, const QString &name, int age, double amount, bool active, const QDate &born,
               const QString &note)
{
    t.AppendBlank();
    t.SetValue(QStringLiteral("NAME"), name);
    t.SetValue(QStringLiteral("ALTER"), age);
    t.SetValue(QStringLiteral("BETRAG"), amount);
    t.SetValue(QStringLiteral("AKTIV"), active);
    t.SetValue(QStringLiteral("GEBOREN"), born);
    // An empty note skips the memo field, leaving it as AppendBlank left it.
    if (!note.isEmpty())
        t.SetValue(QStringLiteral("NOTIZ"), note);
    // Each call ends its own row with one Commit.
    t.Commit();
}

} // namespace kvt::dbf::test
