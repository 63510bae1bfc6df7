#pragma once

#include "platform/dbf/DbfTable.h"
#include "platform/rtl/AnsiText.h" // readFileBytes, writeFileBytes

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kvt::dbf::test {

// A temporary folder with helpers to make and open tables in it.
class TableFolder
{
public:
    QString path(const QString &name) const { return dir.filePath(name); }
    // KUNDEN.DBF style table: NAME C(20), ALTER N(3), BETRAG N(10,2), AKTIV L, GEBOREN D, NOTIZ M.
    QString createPeople(const QString &name = QStringLiteral("kunden.dbf"),
                         const CreateOptions &options = {});
    std::unique_ptr<DbfTable> open(const QString &name, bool exclusive = false) const;

    QTemporaryDir dir;
};

// Appends a person row to a table made by createPeople.
void addPerson(DbfTable &t, const QString &name, int age, double amount, bool active, const QDate &born,
               const QString &note = QString());

} // namespace kvt::dbf::test
