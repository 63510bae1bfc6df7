/*
 * Builds the two source tables of the export crash tests and runs one export round of
 * TKVTApolloTable over them. createExportTables must run first: exportRound picks table folder "a"
 * for odd rounds and "b" for even ones, opens KUNDEN.DBF there and writes into the files that
 * exportTargets names for the same `out`. The child and the tests both call exportRound, so they
 * produce the same bytes for the same round.
 */
#include "tests/reliability/ExportRounds.h"

#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QDir>

namespace kvt::reliability {

using kvt::dbf::DbfTable;

namespace {

// Each of the two subfolders holds a table under this name.
const QString kExportTable = QStringLiteral("KUNDEN.DBF");

// Odd rounds use "a" and even rounds use "b", so round 0 (the prepared files) and round 2 both
// read table B.
QString tableFolder(const QString &folder, int k)
{
    return QDir(folder).filePath(k % 2 == 1 ? QStringLiteral("a") : QStringLiteral("b"));
}

// `salt` makes the two tables' values differ. For example, with n = 3 and salt 7, NAME is "Kunde
// 21 O'Neill". The apostrophe, the empty GEBDAT on every seventh record and the CRLF in the memos
// give each export quoting, null and line-break cases to write.
void createTable(const QString &folder, int count, bool withAnzahl, int salt)
{
    QDir().mkpath(folder);
    std::vector<kvt::dbf::FieldDef> fields{{QStringLiteral("NAME"), 'C', 30, 0},
                                           {QStringLiteral("BETRAG"), 'N', 10, 2}};
    if (withAnzahl)
        fields.push_back({QStringLiteral("ANZAHL"), 'N', 6, 0});
    fields.push_back({QStringLiteral("GEBDAT"), 'D', 8, 0});
    fields.push_back({QStringLiteral("AKTIV"), 'L', 1, 0});
    fields.push_back({QStringLiteral("NOTIZ"), 'M', 10, 0});
    DbfTable::CreateTable(QDir(folder).filePath(kExportTable), fields);
    DbfTable table(folder, kExportTable);
    // The table is set exclusive before Open, so the appends can run without record locks.
    table.setExclusive(true);
    table.Open();
    for (int n = 1; n <= count; ++n) {
        table.AppendBlank();
        table.SetValue(QStringLiteral("NAME"), QStringLiteral("Kunde %1 O'Neill").arg(n * salt));
        // For n = 3000 and salt 7, 21000 % 100000 = 21000, so BETRAG is 210.00. The modulo keeps
        // the value within the N(10,2) field.
        table.SetValue(QStringLiteral("BETRAG"), (n * salt % 100000) / 100.0);
        if (withAnzahl)
            table.SetValue(QStringLiteral("ANZAHL"), n % 1000);
        if (n % 7 != 0)
            table.SetValue(QStringLiteral("GEBDAT"), QDate(1940, 1, 1).addDays(n * salt % 25000));
        table.SetValue(QStringLiteral("AKTIV"), n % 3 == 0);
        table.SetValue(QStringLiteral("NOTIZ"),
                       QStringLiteral("Notiz %1\r\nzweite Zeile").arg(n).repeated(1 + n % 4));
    }
    table.Close();
}

QString targetBase(const QString &out)
{
    return QDir(out).filePath(QStringLiteral("kunden"));
}

} // namespace

QString exportKindName(ExportKind kind)
{
    switch (kind) {
    case ExportKind::Csv:
        return QStringLiteral("csv");
    case ExportKind::Spss:
        return QStringLiteral("spss");
    case ExportKind::Sql:
        return QStringLiteral("sql");
    case ExportKind::MsSql:
        return QStringLiteral("mssql");
    case ExportKind::MySql:
        return QStringLiteral("mysql");
    }
    // Only a value outside the five listed kinds reaches this line, and it yields an empty name.
    return QString();
}

ExportKind exportKindNamed(const QString &name)
{
    for (ExportKind kind :
         {ExportKind::Csv, ExportKind::Spss, ExportKind::Sql, ExportKind::MsSql, ExportKind::MySql})
        if (exportKindName(kind) == name)
            return kind;
    // A name that matches none of the five kinds throws instead of falling back to a default
    // export.
    throw Exception(QStringLiteral("unbekannter Export %1").arg(name));
}

void createExportTables(const QString &folder)
{
    // Table A has 3000 records with ANZAHL and salt 7; table B has 2000 records, no ANZAHL and
    // salt 13. The exports of the two tables therefore differ in both length and columns.
    createTable(tableFolder(folder, 1), 3000, true, 7);
    createTable(tableFolder(folder, 0), 2000, false, 13);
}

QStringList exportTargets(ExportKind kind, const QString &out)
{
    const QString base = targetBase(out);
    switch (kind) {
    case ExportKind::Csv:
        return {base + QStringLiteral(".csv")};
    case ExportKind::Spss:
        return {base + QStringLiteral(".sps"), base + QStringLiteral(".txt")};
    case ExportKind::Sql:
    // The three SQL dialects write to the same file name, kunden.sql.
    case ExportKind::MsSql:
    case ExportKind::MySql:
        return {base + QStringLiteral(".sql")};
    }
    return {};
}

void exportRound(ExportKind kind, const QString &folder, int k, const QString &out)
{
    TKVTApolloTable table;
    // Logging is turned off for the export.
    table.setLogMode(TLogMode::lmOff);
    table.setDatabaseName(tableFolder(folder, k));
    table.setTableName(kExportTable);
    table.Open();
    // Only the first target is passed to the export call. For SPSS that is the .sps command file,
    // and the same SaveAsSPSS call also produces the .txt data file.
    const QString target = exportTargets(kind, out).first();
    const QString alias = QStringLiteral("kunden");
    switch (kind) {
    case ExportKind::Csv:
        table.SaveAsCSV(target, u';', true, QStringLiteral("Ja"), QStringLiteral("Nein"));
        break;
    case ExportKind::Spss:
        table.SaveAsSPSS(target);
        break;
    case ExportKind::Sql:
        table.SaveAsSQL(target, alias, true);
        break;
    case ExportKind::MsSql:
        table.SaveAsMSsql(target, alias, true);
        break;
    case ExportKind::MySql:
        table.SaveAsMYsql(target, alias, true);
        break;
    }
    table.Close();
}

} // namespace kvt::reliability
