// The exports write a table of plain fields straight from its record bytes; a table with scroll
// events (or calculated or retyped fields) goes through the data set's fields record by record.
// Both must give the same files byte for byte: these tests export foreign and hostile stored values
// both ways, under several regional settings, ANSI and table code pages, orders and filters.

#include "KVTApolloTableTestSupport.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <functional>

using kvt::test::ApolloTableFixture;

namespace {

// Every test here creates this same file anew and opens it; openForeignTable also reopens it after
// filling it.
const QString kTable = QStringLiteral("FREMD.DBF");

// The order matters: openForeignTable writes fields 1 to 6 as raw bytes in this order and sets
// field 7, the memo, as a value.
std::vector<kvt::dbf::FieldDef> fields()
{
    return {{"NAME", 'C', 12, 0},  {"BETRAG", 'N', 20, 4}, {"ANZAHL", 'N', 5, 0}, {"GROSS", 'N', 12, 0},
            {"GEBDAT", 'D', 8, 0}, {"AKTIV", 'L', 1, 0},   {"NOTIZ", 'M', 10, 0}};
}

// Stored bytes of the fields before the memo, as other programs leave them (the memo is set as text).
struct StoredRecord
{
    // These hold raw bytes, not values: putField copies them as they are, so invalid numbers,
    // dates and logicals reach the file unchanged.
    QByteArray name, betrag, anzahl, gross, gebdat, aktiv;
    QString notiz;
};

const std::vector<StoredRecord> &storedRecords()
{
    // The list is built once, on first use. The rows cover empty fields, the text null, signed
    // zeros, numbers too wide or malformed, impossible dates such as month 13, a NUL inside a
    // name, separator characters, odd logical letters and memos that are empty or hold only line
    // breaks.
    static const std::vector<StoredRecord> records = {
        {"M\xfcller", "1234.5000", "42", "1234567890", "19601231", "T", QStringLiteral("Zeile 1\r\nZeile 2")},
        {"O'Neill", "", "", "", "", " ", QStringLiteral("C:\\Temp\\neu; 'x'")},
        {"null", "-0.2500", "-0", "-0", "20011301", "?", QStringLiteral("null")},
        {"a;b_c|d\te", "-0.0000", "007", "+12", "00000101", "y", QString()},
        {QByteArray("nul\0l", 5), "0.0001", "+5", "9999999999", "00010101", "J", QStringLiteral("Ünïcödé €")},
        {"E-Mail,EEE", "0.00001", "12.5", "1e5", "99991231", "n", QStringLiteral("\r\n\r\n")},
        {QByteArray("\x81\x8d\x9d\xa0\xff\x80", 6), "123456789012345.6789", "*****", "12.", "2001023x", "F",
         QStringLiteral("NULL")},
        {"  blanks  ", "999999999999999", ".5", "-", "20240229", "t", QStringLiteral("x")},
        {"\\'\\", "9007199254740993", " 1 2", "1.5e3", "19000228", "N", QStringLiteral("Tab\there")},
        {"E", "-999.9990", "-9999", "-123456789", "18991230", "f", QStringLiteral("e")},
    };
    return records;
}

void putField(QByteArray &record, const kvt::dbf::DbfTable &engine, int fieldNo, const QByteArray &bytes)
{
    // fieldNo counts from 1 and the field list from 0. The field's offset and width place the
    // bytes inside the record buffer.
    const kvt::dbf::FieldDef &f = engine.Fields()[std::size_t(fieldNo - 1)];
    // The true argument truncates, so the result always has exactly width bytes and the memcpy
    // below copies neither too few bytes nor past the field.
    QByteArray stored = bytes.leftJustified(f.width, ' ', true);
    if (f.type == 'N') // numbers stand on the right, as dBase writes them
        stored = bytes.rightJustified(f.width, ' ', true);
    // Example: BETRAG is 20 wide, so "1234.5000" goes in as 11 blanks followed by its 9
    // characters. NAME is 12 wide, so O'Neill gets 5 trailing blanks.
    std::memcpy(record.data() + f.offset, stored.constData(), std::size_t(f.width));
}

// One regional setup: the ANSI code page of the process, the code page the table is created with,
// and the number and date formats.
struct Settings
{
    const char *name;
    int ansiCodePage;
    int tableCodePage;
    TFormatSettings format;
};

// Starts from the default TFormatSettings and changes only the decimal separator and the short
// date format.
TFormatSettings englishWithLongDates()
{
    TFormatSettings s;
    s.DecimalSeparator = u'.';
    s.ShortDateFormat = QStringLiteral("dd. MMMM yyyy"); // month names: no numeric format
    return s;
}

// German settings with the letter e as decimal separator. The same letter is one of the CSV
// separators below and the exponent in stored numbers such as 1e5. The short date format uses
// slashes and a two-digit year.
TFormatSettings letterSeparator()
{
    TFormatSettings s = TFormatSettings::german();
    s.DecimalSeparator = u'e';
    s.ShortDateFormat = QStringLiteral("d/M/yy");
    return s;
}

using Export = std::function<void(TKVTApolloTable &, const QString &)>;

std::vector<std::pair<const char *, Export>> exports()
{
    std::vector<std::pair<const char *, Export>> list;
    // Ten CSV runs, one per separator: punctuation, a letter in both cases, tab, line feed, the
    // quote and a non-ASCII letter. The true and false texts hold a semicolon, CR LF, a pipe and
    // an underscore, so every replacement rule meets them.
    for (const QChar separator : {u';', u',', u'_', u'|', u'e', u'E', u'\t', u'\n', u'\'', u'ü'})
        list.emplace_back("CSV", [separator](TKVTApolloTable &t, const QString &f) {
            t.SaveAsCSV(f, separator, true, QStringLiteral("Ja;\r\nja"), QStringLiteral("N|e_in"));
        });
    // SPSS and the three SQL dialects follow, making 14 exports in all; the SQL ones name their
    // table fremd.
    list.emplace_back("SPSS", [](TKVTApolloTable &t, const QString &f) { t.SaveAsSPSS(f); });
    list.emplace_back("SQL", [](TKVTApolloTable &t, const QString &f) { t.SaveAsSQL(f, "fremd", true); });
    list.emplace_back("MS SQL",
                      [](TKVTApolloTable &t, const QString &f) { t.SaveAsMSsql(f, "fremd", false); });
    list.emplace_back("MySQL", [](TKVTApolloTable &t, const QString &f) { t.SaveAsMYsql(f, "fremd", true); });
    return list;
}

class ExportPathsTest : public ApolloTableFixture
{
protected:
    // The tests switch the ANSI code page, so it is set back to Windows-1252 here and the next
    // test does not inherit it.
    void TearDown() override
    {
        kvt::setAnsiCodePage(kvt::CP_WINDOWS_1252);
        ApolloTableFixture::TearDown();
    }

    // Creates the table with the given code page and a NAME tag, then writes every stored record
    // through the engine, past the data set's fields. It deletes record 3 and returns a newly
    // opened table on the result.
    std::unique_ptr<TKVTApolloTable> openForeignTable(int tableCodePage)
    {
        kvt::dbf::CreateOptions options;
        options.codePage = tableCodePage;
        // This tag on the expression NAME is order 1, which the first test switches to.
        options.tags = {{QStringLiteral("NAME"), QStringLiteral("NAME"), true}};
        create(kTable, fields(), options);
        auto table = open(kTable);
        kvt::dbf::DbfTable &engine = table->Engine();
        for (const StoredRecord &r : storedRecords()) {
            engine.AppendBlank();
            // The memo is set before the record bytes are read, so the bytes put back keep its
            // entry. Only fields 1 to 6 are then overwritten with raw bytes.
            engine.SetValue(7, r.notiz);
            QByteArray record = engine.ApolloGetRecord();
            int fieldNo = 1;
            for (const QByteArray *bytes : {&r.name, &r.betrag, &r.anzahl, &r.gross, &r.gebdat, &r.aktiv})
                putField(record, engine, fieldNo++, *bytes);
            engine.PutRecord(record);
            // Each record is committed before the next AppendBlank.
            engine.Commit();
        }
        // Record 3 is the row named null.
        engine.Go(3);
        engine.Delete(); // hidden: deleted records are not exported
        engine.Commit();
        // Closing and opening again gives the caller a table that starts from the committed file.
        table->Close();
        return open(kTable);
    }

    // The files of one export straight from the records and through the fields, or its error; the
    // table stays on its record both times.
    std::pair<std::string, std::string> bothWays(TKVTApolloTable &table, const Export &run)
    {
        // Runs one export and returns its bytes, or the error text if it throws. A failure on one
        // path then compares with the other path just like a file does.
        const auto exportOnce = [&](const QString &name) {
            // The SPSS data file goes beside the command file, with .txt in place of .out.
            // Removing it first keeps a file from the earlier run from being read as this run's.
            const QString dataFile = path(name).replace(QStringLiteral(".out"), QStringLiteral(".txt"));
            QFile::remove(dataFile);
            const int recNo = table.RecNo();
            QString error;
            try {
                run(table, path(name));
            } catch (const Exception &e) {
                error = e.Message();
            }
            // Each export, whether it succeeds or not, must leave the table on the record it
            // started from.
            EXPECT_EQ(table.RecNo(), recNo);
            if (!error.isEmpty())
                return ("Fehler: " + error).toUtf8();
            // SPSS: the command file and the data file beside it
            QByteArray bytes = kvt::readFileBytes(path(name));
            if (QFileInfo::exists(dataFile))
                bytes += "\n--- Daten ---\n" + kvt::readFileBytes(dataFile);
            return bytes;
        };
        // Both runs start on record 2, so a position change by either path shows in the check
        // above.
        table.Go(2);
        // The first run has no AfterScroll handler set, so it takes the straight path.
        const QByteArray direct = exportOnce(QStringLiteral("export.out"));
        // An empty AfterScroll handler is enough to send the second run through the fields.
        // Resetting the handler afterwards returns the table to the straight path for the next
        // export.
        table.setAfterScroll([](TDataSet *) {});
        const QByteArray walked = exportOnce(QStringLiteral("export.out"));
        table.setAfterScroll({});
        return {direct.toStdString(), walked.toStdString()};
    }
};

TEST_F(ExportPathsTest, BothWaysGiveTheSameBytesForForeignValues)
{
    // Four setups: German under Windows-1252; a UTF-8 ANSI code page with month-name dates; a
    // table in code page 850; and an 850 ANSI code page with e as decimal separator.
    const std::vector<Settings> settings = {
        {"Windows-1252, deutsch", kvt::CP_WINDOWS_1252, 1252, TFormatSettings::german()},
        {"UTF-8, englisch, Monatsnamen", kvt::CP_UTF8, 1252, englishWithLongDates()},
        {"Windows-1252, Tabelle in 850", kvt::CP_WINDOWS_1252, 850, TFormatSettings::german()},
        {"850, Dezimalzeichen e", 850, 1252, letterSeparator()},
    };
    for (const Settings &s : settings) {
        kvt::setAnsiCodePage(s.ansiCodePage);
        setFormatSettings(s.format);
        // Each setup builds its own table, since the table's code page is fixed when the table is
        // created.
        const auto table = openForeignTable(s.tableCodePage);
        for (const auto &order : {QString(), QStringLiteral("NAME")}) {
            // Order 0 is the record order; order 1 is the NAME tag from openForeignTable.
            table->SetOrder(order.isEmpty() ? 0 : 1);
            // The filter keeps records with a true AKTIV or a NAME starting with E, such as
            // E-Mail,EEE and E. The empty filter keeps every record that is not deleted.
            for (const auto &filter : {QString(), QStringLiteral("AKTIV .OR. LEFT(NAME, 1) = 'E'")}) {
                table->SetFilter(filter);
                for (const auto &[name, run] : exports()) {
                    const auto [direct, walked] = bothWays(*table, run);
                    EXPECT_EQ(direct, walked) << s.name << ", " << name << ", Ordnung " << order.toStdString()
                                              << ", Filter " << filter.toStdString();
                    // rfind at position 0 tests only for a leading Fehler. Every export here must
                    // succeed, not merely fail alike on both paths.
                    EXPECT_NE(direct.rfind("Fehler", 0), 0u) << direct;
                }
            }
        }
        // The table is closed before the next setup, which creates the same file again.
        table->Close();
    }
}

TEST_F(ExportPathsTest, StoredNumbersAndDatesReadAsTheDataSetReadsThem)
{
    // Numbers of every shape in a float and an integer column, and dates valid and not: the texts
    // made from the stored digits must be those of the data set's fields.
    create(kTable, {{"F", 'N', 20, 5}, {"I", 'N', 9, 0}, {"D", 'D', 8, 0}});
    auto table = open(kTable, true);
    kvt::dbf::DbfTable &engine = table->Engine();
    // There are 40 shapes against 18 dates, and the date index wraps with i % 18. So shape 19 (i =
    // 18) gets 19000229 again, and every date is used at least twice.
    const QList<QByteArray> shapes = {"0",
                                      "-0",
                                      "+0",
                                      "00012",
                                      "12.",
                                      ".5",
                                      "-.5",
                                      "0.1",
                                      "0.0001",
                                      "0.00009999",
                                      "-0.00010",
                                      "1.00000",
                                      "100000",
                                      "99999999999999.9",
                                      "999999999999999",
                                      "1000000000000000",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.123456789012345",
                                      "1.23456789012345",
                                      "12345678.1234567",
                                      "-12345678901234.5",
                                      "5e3",
                                      "1E-5",
                                      "--1",
                                      "1-",
                                      "1.2.3",
                                      " 7 ",
                                      "\t7",
                                      "+-7",
                                      "0x10",
                                      "inf",
                                      "nan",
                                      "-",
                                      "+",
                                      ".",
                                      "*********",
                                      "4294967296",
                                      "2147483648",
                                      "-2147483649"};
    const QList<QByteArray> dates = {"19000229", "20000229", "20240229", "20230229", "21000229", "20010431",
                                     "20010430", "20010100", "20010132", "20011231", "00001231", "00010101",
                                     "99991231", "1999 101", "        ", "2001-1-1", "20011301", "19991200"};
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        const QByteArray &shape = shapes[i];
        engine.AppendBlank();
        QByteArray record = engine.ApolloGetRecord();
        putField(record, engine, 1, shape);
        // The integer column is 9 wide and left(9) cuts longer shapes, so 4294967296 goes in as
        // 429496729 and -2147483649 as -21474836.
        putField(record, engine, 2, shape.left(9));
        putField(record, engine, 3, dates[i % dates.size()]);
        engine.PutRecord(record);
        engine.Commit();
    }
    // The table is reopened so the exports read the file the engine wrote.
    table->Close();
    table = open(kTable);
    // Each export runs once with German settings and once with the default TFormatSettings.
    for (const TFormatSettings &format : {TFormatSettings::german(), TFormatSettings()}) {
        setFormatSettings(format);
        for (const auto &[name, run] : exports()) {
            const auto [direct, walked] = bothWays(*table, run);
            EXPECT_EQ(direct, walked)
                << name << ", Dezimalzeichen " << QString(format.DecimalSeparator).toStdString();
        }
    }
}

TEST_F(ExportPathsTest, ABrokenMemoFailsBothWaysAlike)
{
    const auto table = openForeignTable(1252);
    kvt::dbf::DbfTable &engine = table->Engine();
    engine.Go(4);
    QByteArray record = engine.ApolloGetRecord();
    // Writes into record 4's memo field a block number far beyond the few memos written.
    putField(record, engine, 7, "  99999999");
    engine.PutRecord(record);
    engine.Commit();
    for (const auto &[name, run] : exports()) {
        const auto [direct, walked] = bothWays(*table, run);
        EXPECT_EQ(direct, walked) << name;
        // Here every export must fail, and with the same message both ways.
        EXPECT_EQ(direct.rfind("Fehler", 0), 0u) << name;
    }
}

} // namespace

TEST_F(ExportPathsTest, ASharedOpenerExportsWhatAnotherOpenerWroteBetweenTwoExports)
{
    // The straight path reads records and memos in blocks also when the table is shared: nothing of
    // one export may be served to the next.
    create(kTable, {{"NAME", 'C', 10, 0}, {"NOTIZ", 'M', 10, 0}});
    // A second DbfTable on the same file writes through the engine while table is open on it too.
    kvt::dbf::DbfTable other(dir.path(), kTable);
    other.Open();
    for (const char *name : {"eins", "zwei"}) {
        other.AppendBlank();
        other.SetValue(1, QString::fromLatin1(name));
        other.SetValue(2, QStringLiteral("eine lange Notiz zu ") + QString::fromLatin1(name));
        other.Commit();
    }
    const auto table = open(kTable);
    const QString csv = path(QStringLiteral("k.csv"));
    // The first export reads both records and their memos in full.
    table->SaveAsCSV(csv, u';', false, QString(), QString());
    EXPECT_EQ(kvt::readFileBytes(csv), "eins;eine lange Notiz zu eins\r\nzwei;eine lange Notiz zu zwei\r\n");

    // There are three kinds of change between the exports: a field and a memo rewritten in place,
    // a memo moved to a new block, and a record added without a memo.
    other.Go(1);
    other.SetValue(1, QStringLiteral("EINS"));
    other.SetValue(2, QStringLiteral("kurz")); // fits: written over the old memo in place
    other.Go(2);
    other.SetValue(2, QStringLiteral("eine noch viel längere Notiz zu zwei")); // a new block
    other.Commit();
    other.AppendBlank();
    other.SetValue(1, QStringLiteral("drei"));
    other.Commit();

    table->SaveAsCSV(csv, u';', false, QString(), QString());
    // Each change must show in the second export. Blocks kept from the first export would give
    // back eins or the old memo, or leave out drei. toAnsi matches the umlaut's bytes in the
    // written file.
    EXPECT_EQ(
        kvt::readFileBytes(csv),
        kvt::toAnsi(QStringLiteral("EINS;kurz\r\nzwei;eine noch viel längere Notiz zu zwei\r\ndrei;\r\n")));
}
