/*
 * Builds the customer tables that the export tests read and turns expected lines into file bytes.
 * openCustomers creates KUNDEN.DBF with one field each of type C, N, D, L and M and appends three
 * records; openEmptyCustomers creates LEER.DBF with the same fields and no records. bytesOf reads
 * a file back from the fixture's folder, and crlfFile's Windows-1252 bytes are what those file
 * bytes are compared against.
 */
#include "KVTApolloTableExportTestSupport.h"

#include "platform/rtl/AnsiText.h"

#include <QDate>

namespace kvt::test {

namespace {

const QString kCustomers = QStringLiteral("KUNDEN.DBF");

std::vector<kvt::dbf::FieldDef> customerFields()
{
    return {{"NAME", 'C', 20, 0},  {"BETRAG", 'N', 8, 2}, {"ANZAHL", 'N', 5, 0},
            {"GEBDAT", 'D', 8, 0}, {"AKTIV", 'L', 1, 0},  {"NOTIZ", 'M', 10, 0}};
}

} // namespace

std::unique_ptr<TKVTApolloTable> ExportFixture::openCustomers()
{
    create(kCustomers, customerFields());
    auto table = open(kCustomers);
    appendRecord(*table, {{"NAME", QStringLiteral("Müller")},
                          {"BETRAG", 1234.5},
                          {"ANZAHL", 42},
                          {"GEBDAT", QDate(1960, 12, 31)},
                          {"AKTIV", true},
                          {"NOTIZ", QStringLiteral("Zeile 1\r\nZeile 2")}});
    // Only NAME and NOTIZ get values, so the exports meet blank numbers, dates and logicals in
    // this record.
    appendRecord(*table, {{"NAME", QStringLiteral("O'Neill")}, {"NOTIZ", QStringLiteral("C:\\Temp\\neu")}});
    appendRecord(
        *table,
        {{"NAME", QStringLiteral("null")}, {"BETRAG", -0.25}, {"ANZAHL", 0}, {"GEBDAT", QDate(2001, 2, 3)}});
    return table;
}

std::unique_ptr<TKVTApolloTable> ExportFixture::openEmptyCustomers()
{
    create(QStringLiteral("LEER.DBF"), customerFields());
    return open(QStringLiteral("LEER.DBF"));
}

QByteArray ExportFixture::bytesOf(const QString &name) const
{
    return kvt::readFileBytes(path(name));
}

QByteArray crlfFile(const QStringList &lines)
{
    return kvt::toCodePage(kvt::joinLinesCrLf(lines), kvt::CP_WINDOWS_1252);
}

} // namespace kvt::test
