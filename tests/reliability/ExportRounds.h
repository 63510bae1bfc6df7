#pragma once

// The table exports the crash tests overwrite: two tables of different structure and length, and
// the five exports of TKVTApolloTable. Round k exports table A when k is odd and table B when it
// is even into the same files; the prepared files are those of round 0 (table B). Shared by the
// writing child and the tests, which make the reference exports of both tables beforehand.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kvt::reliability {

enum class ExportKind
{
    Csv,
    Spss,
    Sql,
    MsSql,
    MySql
};

// "csv", "spss", "sql", "mssql", "mysql": the child's argument.
QString exportKindName(ExportKind kind);
ExportKind exportKindNamed(const QString &name);

// Makes the tables under folder (subfolders "a" and "b", KUNDEN.DBF with a memo file each):
// A with 3000 records of NAME C, BETRAG N(10,2), ANZAHL N(6), GEBDAT D, AKTIV L, NOTIZ M;
// B with 2000 other records and without ANZAHL.
void createExportTables(const QString &folder);

// The files an export writes into `out`, in the order it finishes them (SPSS: command file, then
// data file).
QStringList exportTargets(ExportKind kind, const QString &out);

// Exports the table of round k (see above) of the tables under folder into `out`.
void exportRound(ExportKind kind, const QString &folder, int k, const QString &out);

} // namespace kvt::reliability
