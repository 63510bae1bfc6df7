/*
 * Builds and checks a DBF customer table for crash tests. Each record's contents follow from its
 * number alone, so customerMismatch compares a record with what writeCustomer would have written
 * and needs no stored copy. tagMismatch walks every index tag and reports a key out of order, or a
 * tag that does not list exactly the records seen in natural order.
 */
#include "tests/reliability/CustomerTable.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>

#include <algorithm>
#include <vector>

namespace kvt::reliability {

using kvt::dbf::DbfTable;

QString tablePath(const QString &folder)
{
    return QDir(folder).filePath(kTableName);
}

namespace {

QString noteOf(int n)
{
    // The memo length varies with n; for example, n = 7 repeats "Notiz 7 " 1 + 7 % 5 = 3 times.
    return QStringLiteral("Notiz %1 ").arg(n).repeated(1 + n % 5);
}

} // namespace

void createCustomers(const QString &folder, int count, bool deleteEveryThird, kvt::dbf::FileSystem &files)
{
    DbfTable::CreateTable(tablePath(folder),
                          {{QStringLiteral("NR"), 'N', 8, 0},
                           {QStringLiteral("NAME"), 'C', 30, 0},
                           {QStringLiteral("NOTIZ"), 'M', 10, 0},
                           {QStringLiteral("EDITS"), 'N', 8, 0},
                           {QStringLiteral("OWNER"), 'N', 2, 0},
                           {QStringLiteral("SEQ"), 'N', 6, 0}},
                          {}, files);
    DbfTable table(folder, kTableName, files);
    table.setExclusive(true);
    table.Open();
    for (int n = 1; n <= count; ++n) {
        table.AppendBlank();
        writeCustomer(table, n);
        // Records 3, 6, 9 and so on are marked deleted after they are written.
        if (deleteEveryThird && n % 3 == 0)
            table.Delete();
    }
    // Builds the NR tag and a NAME tag on UPPER(NAME) over the finished records.
    table.IndexTag(QString(), QStringLiteral("NR"), QStringLiteral("NR"), 0, false);
    table.IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)"), 0, false);
    table.Close();
}

void writeCustomer(DbfTable &table, int n)
{
    table.SetValue(QStringLiteral("NR"), n);
    table.SetValue(QStringLiteral("NAME"), QStringLiteral("Kunde %1").arg(n));
    table.SetValue(QStringLiteral("NOTIZ"), noteOf(n));
    // Writes only NR, NAME, NOTIZ and EDITS; OWNER and SEQ are left untouched.
    table.SetValue(QStringLiteral("EDITS"), 0);
}

std::optional<QString> customerMismatch(DbfTable &table, int n)
{
    const QVariant nr = table.GetValue(QStringLiteral("NR"));
    const QString name = table.GetValue(QStringLiteral("NAME")).toString();
    QString note;
    // A memo that cannot be read becomes a mismatch message instead of an exception for the
    // caller.
    try {
        note = table.GetValue(QStringLiteral("NOTIZ")).toString();
    } catch (const EApolloError &error) {
        return QStringLiteral("Satz %1: Memo nicht lesbar: %2").arg(n).arg(error.Message());
    }
    // Compares only NR, NAME and NOTIZ. The message cuts the note to 40 characters.
    if (nr.toInt() != n || name != QStringLiteral("Kunde %1").arg(n) || note != noteOf(n))
        return QStringLiteral("Satz %1 hält NR=%2 NAME=%3 NOTIZ=%4")
            .arg(n)
            .arg(nr.toString(), name, note.left(40));
    return std::nullopt;
}

bool isBlankRecord(DbfTable &table)
{
    // Field numbers start at 1.
    for (int i = 1; i <= table.FieldCount(); ++i)
        if (!table.IsBlank(i))
            return false;
    return true;
}

std::optional<QString> tagMismatch(DbfTable &table)
{
    std::vector<quint32> natural;
    // Order 0 is natural record order. The record numbers seen in it are the reference every tag
    // must match.
    table.SetOrder(0);
    for (table.GoTop(); !table.Eof(); table.Skip(1))
        natural.push_back(table.RecNo());
    const QStringList tags = table.GetIndexNames();
    for (int tag = 1; tag <= int(tags.size()); ++tag) {
        const kvt::dbf::IndexDef definition = table.IndexDefs()[std::size_t(tag - 1)];
        const QString &expression = definition.expression;
        table.SetOrder(tag);
        std::vector<quint32> ordered;
        QString previousKey;
        // The size limit stops a tag that repeats records from looping forever; the size
        // comparison below then reports it.
        for (table.GoTop(); !table.Eof() && ordered.size() <= natural.size(); table.Skip(1)) {
            ordered.push_back(table.RecNo());
            // Keys of these tags compare as their padded texts or as numbers.
            const kvt::dbf::XValue key = table.Evaluate(expression);
            // Numbers become zero-padded text 20 characters wide with four decimals, so 7 becomes
            // fourteen zeros followed by 7.0000. Texts are padded to 30, so comparing the texts
            // follows the key order. Equal neighbouring keys are allowed.
            const QString text = key.type == kvt::dbf::XType::Numeric
                                     ? QStringLiteral("%1").arg(key.number, 20, 'f', 4, QLatin1Char('0'))
                                     : key.text.leftJustified(30);
            if (ordered.size() > 1 && (definition.descending ? previousKey < text : text < previousKey))
                return QStringLiteral("Marke %1: Satz %2 (%3) steht nach %4")
                    .arg(tags[tag - 1])
                    .arg(table.RecNo())
                    .arg(text.trimmed(), previousKey.trimmed());
            previousKey = text;
        }
        // Sorting checks that the tag reaches the same records as natural order, whatever sequence
        // it used.
        std::sort(ordered.begin(), ordered.end());
        if (ordered != natural)
            return QStringLiteral("Marke %1 zeigt %2 Sätze, die Tabelle %3")
                .arg(tags[tag - 1])
                .arg(ordered.size())
                .arg(natural.size());
    }
    // Leaves the table in natural order for the caller.
    table.SetOrder(0);
    return std::nullopt;
}

} // namespace kvt::reliability
