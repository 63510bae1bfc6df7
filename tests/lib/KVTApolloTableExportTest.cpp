// TKVTApolloTable's exports, byte for byte: separated text, SPSS command and data file, the three
// SQL dialects; empty tables, order and filter, the position, progress and failed writes.
// KVTApolloTableExportReadersTest.cpp hands the same files to the programs that read them.

#include "KVTApolloTableExportTestSupport.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>

#include <functional>
#include <unistd.h>

using kvt::test::appendRecord;
using kvt::test::crlfFile;

namespace {

using ExportTest = kvt::test::ExportFixture;

using Export = std::function<bool(TKVTApolloTable &, const QString &)>;

// Pairs an export's name, used by SCOPED_TRACE, with the call; run returns the export's result.
struct NamedExport
{
    const char *name;
    Export run;
};

const std::vector<NamedExport> &allExports()
{
    // All five write the header or CREATE block, and every SQL one names its table kunden.
    static const std::vector<NamedExport> exports = {
        {"CSV", [](TKVTApolloTable &t, const QString &f) { return t.SaveAsCSV(f, u';', true, "J", "N"); }},
        {"SPSS", [](TKVTApolloTable &t, const QString &f) { return t.SaveAsSPSS(f); }},
        {"SQL", [](TKVTApolloTable &t, const QString &f) { return t.SaveAsSQL(f, "kunden", true); }},
        {"MS SQL", [](TKVTApolloTable &t, const QString &f) { return t.SaveAsMSsql(f, "kunden", true); }},
        {"MySQL", [](TKVTApolloTable &t, const QString &f) { return t.SaveAsMYsql(f, "kunden", true); }},
    };
    return exports;
}

QStringList filesIn(const QString &folder)
{
    // Lists files only, hidden ones included, sorted by name. A leftover temporary file would
    // show, and two lists compare in order.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Separated text

TEST_F(ExportTest, CsvWritesNamesAndRecordsUnquotedInTheAnsiCodePage)
{
    const auto table = openCustomers();
    // true writes the field names as the first line; the values follow unquoted.
    EXPECT_TRUE(table->SaveAsCSV(path("k.csv"), u';', true, "Ja", "Nein"));
    // The memo's CR LF becomes ||, and numbers use the German decimal comma. Empty numbers and
    // dates give empty fields, and the text null stays null here.
    EXPECT_EQ(bytesOf("k.csv"), crlfFile({"NAME;BETRAG;ANZAHL;GEBDAT;AKTIV;NOTIZ",
                                          "Müller;1234,5;42;31.12.1960;Ja;Zeile 1||Zeile 2",
                                          "O'Neill;;;;Nein;C:\\Temp\\neu", "null;-0,25;0;03.02.2001;Nein;"}));
    EXPECT_TRUE(table->SaveAsCSV(path("ohne.csv"), u';', false, "Ja", "Nein"));
    // Without names the file starts with the first record. Comparing Müller against its
    // Windows-1252 bytes also checks the code page.
    EXPECT_TRUE(bytesOf("ohne.csv").startsWith(kvt::toCodePage("Müller;", kvt::CP_WINDOWS_1252)));
}

TEST_F(ExportTest, CsvReplacesTheSeparatorInValuesAndNamesAndLineBreaksInTheLine)
{
    struct Case
    {
        QChar separator;
        const char *text;
        const char *memo;
        const char *boolTrue;
        QStringList expected;
    };
    // These cases follow one rule. A separator inside names and values becomes _, or | when the
    // separator is _ itself. A line break becomes |, or , when the separator is |. Trace of the
    // second case: T_X becomes T|X, and x LF y becomes x|y.
    const Case cases[] = {
        {u';', "a;b", "x\r\ny", "Ja", {"T_X;FLAG;NOTIZ", "a_b;Ja;x||y"}},
        {u'_', "a_b", "x\ny", "Ja", {"T|X_FLAG_NOTIZ", "a|b_Ja_x|y"}},
        {u'|', "a|b", "x\r\ny", "Ja", {"T_X|FLAG|NOTIZ", "a_b|Ja|x,,y"}},
        {u';', "ab", "", "J;a", {"T_X;FLAG;NOTIZ", "ab;J_a;"}},
        // a letter as separator is replaced in either case, in the names too
        {u'x', "aXbx", "", "jaX", {"T__xFLAGxNOTIZ", "a_b_xja_x"}},
    };
    // With x as separator, both X and x are replaced, so T_X becomes T__, aXbx becomes a_b_ and
    // jaX becomes ja_.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own file, T0.DBF to T4.DBF, named from the case's index in the array.
        const QString name = QStringLiteral("T%1.DBF").arg(&c - cases);
        create(name, {{"T_X", 'C', 10, 0}, {"FLAG", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0}});
        const auto table = open(name);
        appendRecord(
            *table,
            {{"T_X", QString::fromUtf8(c.text)}, {"FLAG", true}, {"NOTIZ", QString::fromUtf8(c.memo)}});
        ASSERT_TRUE(
            table->SaveAsCSV(path("t.csv"), c.separator, true, QString::fromUtf8(c.boolTrue), "Nein"));
        EXPECT_EQ(bytesOf("t.csv"), crlfFile(c.expected));
    }
}

// ---------------------------------------------------------------------------------------------------
// SPSS

TEST_F(ExportTest, SpssWritesTheColumnTableAndFixedWidthDataBesideIt)
{
    const auto table = openCustomers();
    EXPECT_TRUE(table->SaveAsSPSS(path("KUNDEN.SPS")));
    // Positions count from 0 and run end to end, from NAME 0-19 to NOTIZ 44-53. The data file is
    // named after the command file with .txt and given by its name alone. In the data, record 2's
    // memo C:\Temp\neu has 11 characters, one more than its width, and is written whole. Record
    // 3's empty memo fills 10 blanks, and AKTIV is 1 or 0.
    EXPECT_EQ(bytesOf("KUNDEN.SPS"),
              crlfFile({"GET DATA", "/TYPE = TXT", "/FILE = \"KUNDEN.txt\"", "/ARRANGEMENT = FIXED",
                        "/FIRSTCASE = 1", "/IMPORTCASE = ALL", "/VARIABLES =", "NAME\t0-19\tA20",
                        "BETRAG\t20-27\tF8.2", "ANZAHL\t28-32\tF5", "GEBDAT\t33-42\tEDATE10",
                        "AKTIV\t43-43\tF1", "NOTIZ\t44-53\tA10", "."}));
    // A memo longer than its width is written whole and shifts the rest of its line.
    // Columns: NAME 20, BETRAG 8, ANZAHL 5, GEBDAT 10, AKTIV 1, NOTIZ 10.
    EXPECT_EQ(bytesOf("KUNDEN.txt"), crlfFile({"Müller              "
                                               "1234,5  "
                                               "42   "
                                               "31.12.1960"
                                               "1"
                                               "Zeile 1||Zeile 2",
                                               "O'Neill             "
                                               "        "
                                               "     "
                                               "          "
                                               "0"
                                               "C:\\Temp\\neu",
                                               "null                "
                                               "-0,25   "
                                               "0    "
                                               "03.02.2001"
                                               "0"
                                               "          "}));
}

// The data file takes the command file's name with .txt, so a command file named KUNDEN.txt would
// be replaced by its own data. The export throws before writing anything.
TEST_F(ExportTest, SpssRefusesACommandFileThatTheDataFileWouldReplace)
{
    const auto table = openCustomers();
    EXPECT_THROW(table->SaveAsSPSS(path("KUNDEN.txt")), Exception);
    EXPECT_FALSE(QFileInfo::exists(path("KUNDEN.txt")));
}

// ---------------------------------------------------------------------------------------------------
// SQL scripts

TEST_F(ExportTest, SqlScriptsInTheThreeDialects)
{
    struct Case
    {
        const char *dialect;
        std::function<bool(TKVTApolloTable &, const QString &)> save;
        QStringList expected;
    };
    // The dialects differ. Plain writes char columns, MDY dates, t and f, a COMMIT after CREATE,
    // and the memo's CR LF raw. MS SQL types the columns and uses ISO dates, dot decimals and '1'
    // or '0'. MySQL leaves names unquoted, writes the bit unquoted and escapes CR LF as \r\n.
    const Case cases[] = {
        {"plain",
         [](TKVTApolloTable &t, const QString &f) { return t.SaveAsSQL(f, "kunden", true); },
         {"CREATE TABLE \"kunden\" (", "\"NAME\" char(20), ", "\"BETRAG\" char(8), ", "\"ANZAHL\" char(5), ",
          "\"GEBDAT\" date, ", "\"AKTIV\" char(1), ", "\"NOTIZ\" text", ");", "COMMIT;",
          // record 1
          "INSERT INTO \"kunden\" VALUES (", "'Müller', ", "'1234,5', ", "'42', ", "'12/31/1960', ", "'t', ",
          "'Zeile 1", "Zeile 2'", ");",
          // record 2: quotes doubled, the backslash is no escape here, empty dates are null
          "INSERT INTO \"kunden\" VALUES (", "'O''Neill', ", "'', ", "'', ", "null, ", "'f', ",
          "'C:\\Temp\\neu'", ");",
          // record 3: the text null is the SQL null
          "INSERT INTO \"kunden\" VALUES (", "null, ", "'-0,25', ", "'0', ", "'02/03/2001', ", "'f', ", "''",
          ");"}},
        {"MS SQL",
         [](TKVTApolloTable &t, const QString &f) { return t.SaveAsMSsql(f, "kunden", true); },
         {"CREATE TABLE \"kunden\" (", "\"NAME\" varchar(20), ", "\"BETRAG\" float, ", "\"ANZAHL\" int, ",
          "\"GEBDAT\" date, ", "\"AKTIV\" bit, ", "\"NOTIZ\" varchar(max)", ");",
          "INSERT INTO \"kunden\" VALUES (", "'Müller', ", "'1234.5', ", "'42', ", "'1960-12-31', ", "'1', ",
          "'Zeile 1", "Zeile 2'", ");",
          // empty numbers are null, not '' (0 or an error in a number column)
          "INSERT INTO \"kunden\" VALUES (", "'O''Neill', ", "null, ", "null, ", "null, ", "'0', ",
          "'C:\\Temp\\neu'", ");", "INSERT INTO \"kunden\" VALUES (", "null, ", "'-0.25', ", "'0', ",
          "'2001-02-03', ", "'0', ", "''", ");"}},
        {"MySQL",
         [](TKVTApolloTable &t, const QString &f) { return t.SaveAsMYsql(f, "kunden", true); },
         {"CREATE TABLE kunden (", "NAME varchar(20), ", "BETRAG double, ", "ANZAHL int, ", "GEBDAT date, ",
          "AKTIV bit, ", "NOTIZ longtext", ");", "INSERT INTO kunden VALUES (", "'Müller', ", "'1234.5', ",
          "'42', ", "'1960-12-31', ", "1, ", "'Zeile 1\\r\\nZeile 2'", ");",
          // the backslash escapes in MySQL: doubled like the quote
          "INSERT INTO kunden VALUES (", "'O''Neill', ", "null, ", "null, ", "null, ", "0, ",
          "'C:\\\\Temp\\\\neu'", ");", "INSERT INTO kunden VALUES (", "null, ", "'-0.25', ", "'0', ",
          "'2001-02-03', ", "0, ", "''", ");"}},
    };
    // One table serves all three dialects, and each run replaces k.sql.
    const auto table = openCustomers();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialect);
        EXPECT_TRUE(c.save(*table, path("k.sql")));
        EXPECT_EQ(bytesOf("k.sql"), crlfFile(c.expected));
    }
}

TEST_F(ExportTest, AnEmptyTableGivesTheCreateBlockOrAnEmptyFile)
{
    struct Case
    {
        const char *name;
        std::function<bool(TKVTApolloTable &, const QString &, bool)> save;
        QStringList withCreate;
    };
    const Case cases[] = {
        {"plain",
         [](TKVTApolloTable &t, const QString &f, bool c) { return t.SaveAsSQL(f, "leer", c); },
         {"CREATE TABLE \"leer\" (", "\"NAME\" char(20), ", "\"BETRAG\" char(8), ", "\"ANZAHL\" char(5), ",
          "\"GEBDAT\" date, ", "\"AKTIV\" char(1), ", "\"NOTIZ\" text", ");", "COMMIT;"}},
        {"MS SQL",
         [](TKVTApolloTable &t, const QString &f, bool c) { return t.SaveAsMSsql(f, "leer", c); },
         {"CREATE TABLE \"leer\" (", "\"NAME\" varchar(20), ", "\"BETRAG\" float, ", "\"ANZAHL\" int, ",
          "\"GEBDAT\" date, ", "\"AKTIV\" bit, ", "\"NOTIZ\" varchar(max)", ");"}},
        {"MySQL",
         [](TKVTApolloTable &t, const QString &f, bool c) { return t.SaveAsMYsql(f, "leer", c); },
         {"CREATE TABLE leer (", "NAME varchar(20), ", "BETRAG double, ", "ANZAHL int, ", "GEBDAT date, ",
          "AKTIV bit, ", "NOTIZ longtext", ");"}},
    };
    // The empty table has the customer fields and no record.
    const auto table = openEmptyCustomers();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.save(*table, path("mit.sql"), true));
        EXPECT_EQ(bytesOf("mit.sql"), crlfFile(c.withCreate));
        EXPECT_TRUE(c.save(*table, path("ohne.sql"), false));
        // Without the CREATE block an empty table still gives a file, of zero bytes.
        EXPECT_EQ(bytesOf("ohne.sql"), QByteArray());
    }
    EXPECT_TRUE(table->SaveAsCSV(path("leer.csv"), u';', false, "J", "N"));
    // A CSV without names has nothing to write for an empty table.
    EXPECT_EQ(bytesOf("leer.csv"), QByteArray());
    EXPECT_TRUE(table->SaveAsSPSS(path("leer.sps")));
    // For SPSS only the data file beside leer.sps is checked, and it must be empty.
    EXPECT_EQ(bytesOf("leer.txt"), QByteArray());
}

// ---------------------------------------------------------------------------------------------------
// The frame: order, filter, position, progress, failures

TEST_F(ExportTest, ExportsFollowOrderAndFilterAndLeaveTheTableOnItsRecord)
{
    const auto table = openCustomers();
    // Creates a NAME tag and makes it the order; the filter then drops Müller.
    table->SetOrder(table->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, true));
    table->SetFilter(QStringLiteral("LEFT(NAME, 1) <> 'M'"));
    // Record 2, O'Neill, passes the filter. Each export must come back to it with order and filter
    // unchanged.
    table->Go(2);
    for (const NamedExport &e : allExports()) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(e.run(*table, path("k.out")));
        EXPECT_EQ(table->RecNo(), 2);
        EXPECT_EQ(table->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("O'Neill"));
        EXPECT_EQ(table->IndexOrd(), table->TagArea(QStringLiteral("NAME")));
        EXPECT_EQ(table->DBFilter(), QStringLiteral("LEFT(NAME, 1) <> 'M'"));
    }
    EXPECT_TRUE(table->SaveAsCSV(path("k.csv"), u';', false, "J", "N"));
    // The CSV holds the two remaining records in the tag's order, not in record order.
    EXPECT_EQ(bytesOf("k.csv"), crlfFile({"null;-0,25;0;03.02.2001;N;", "O'Neill;;;;N;C:\\Temp\\neu"}));
}

TEST_F(ExportTest, ProgressCountsTheRecordsAndEndsAtTheTotal)
{
    std::vector<std::pair<int, int>> calls;
    // Collects every (done, total) report.
    const auto record = [&](int done, int total) { calls.emplace_back(done, total); };

    const auto table = openCustomers();
    table->setOnExportProgress(record);
    table->SaveAsMYsql(path("k.sql"), "kunden", false);
    // Three records give one report each, the last at 3 of 3.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    calls.clear();
    table->SetFilter(QStringLiteral("NAME = 'null'"));
    table->SaveAsCSV(path("k.csv"), u';', false, "J", "N");
    // The filter passes record 3 only. It reports 1 of 3, then the end comes as 3 of 3: total
    // stays the table's record count, filtered or not.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {3, 3}}));

    calls.clear();
    const auto empty = openEmptyCustomers();
    empty->setOnExportProgress(record);
    empty->SaveAsSQL(path("leer.sql"), "leer", true);
    // An empty table reports once, at 0 of 0.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(ExportTest, AWriteCutShortLeavesTheOldFileAndNoOther)
{
    const auto table = openCustomers();
    table->Go(3);
    for (const NamedExport &e : allExports()) {
        SCOPED_TRACE(e.name);
        // The target starts with old content, and the folder list is taken after writing it, so
        // the list includes it.
        kvt::writeFileBytes(path("ziel.out"), "alt");
        const QStringList before = filesIn(dir.path());
        {
            // Smaller than any of the files: the last write or the flush before the rename fails.
            const kvt::test::FileSizeLimit limit(40);
            try {
                e.run(*table, path("ziel.out"));
                ADD_FAILURE() << "no error";
            } catch (const EFCreateError &error) {
                EXPECT_TRUE(error.Message().startsWith(
                    QStringLiteral("Datei \"%1\" kann nicht erstellt werden. Die "
                                   "Datei konnte nicht vollständig geschrieben werden")
                        .arg(path("ziel.out"))))
                    << error.Message().toStdString();
            }
        }
        // The failed export leaves the old file untouched and no other file behind. The table
        // stays on record 3.
        EXPECT_EQ(bytesOf("ziel.out"), QByteArray("alt"));
        EXPECT_EQ(filesIn(dir.path()), before);
        EXPECT_EQ(table->RecNo(), 3);
    }
}

TEST_F(ExportTest, AFolderNoOneMayWriteToGivesAGermanErrorAndNoFile)
{
    struct Case
    {
        QString file;
        QString reason;
    };
    // /proc takes no new files, not even from root (to whom every folder looks writable).
    const Case cases[] = {
        {path("fehlt/k.out"), QStringLiteral("Der Ordner \"%1\" existiert nicht.").arg(path("fehlt"))},
        {QStringLiteral("/proc/k.out"),
         geteuid() == 0 ? QStringLiteral("Die Datei kann im Ordner \"/proc\" nicht angelegt werden (")
                        : QStringLiteral("Keine Schreibrechte im Ordner \"/proc\".")},
    };
    const auto table = openCustomers();
    table->Go(2);
    for (const Case &c : cases) {
        for (const NamedExport &e : allExports()) {
            SCOPED_TRACE(e.name + (" " + c.file.toStdString()));
            try {
                e.run(*table, c.file);
                ADD_FAILURE() << "no error";
            } catch (const EFCreateError &error) {
                // Each message starts with the file and the general sentence, then the folder's
                // own reason. For root, only the start up to the opening parenthesis is checked.
                const QString start = QStringLiteral("Datei \"%1\" kann nicht erstellt werden. ").arg(c.file);
                EXPECT_TRUE(error.Message().startsWith(start + c.reason)) << error.Message().toStdString();
            }
            // No file remains, and the position is kept.
            EXPECT_FALSE(QFileInfo::exists(c.file));
            EXPECT_EQ(table->RecNo(), 2);
        }
    }
}

TEST_F(ExportTest, AClosedTableRaises)
{
    auto table = openCustomers();
    table->Close();
    for (const NamedExport &e : allExports()) {
        SCOPED_TRACE(e.name);
        // Every export throws EApolloError on a closed table instead of returning false.
        EXPECT_THROW(e.run(*table, path("k.out")), EApolloError);
    }
    // None of the exports left a file with k. in its name.
    EXPECT_EQ(filesIn(dir.path()).filter(QStringLiteral("k.")), QStringList());
}
