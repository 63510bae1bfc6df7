// The exports read by the programs they are made for: GNU PSPP runs the SPSS command file with the
// data file beside it, the test MariaDB's client runs the MySQL script, a throwaway PostgreSQL runs
// the plain script, and Python's csv module reads the separated text. Each compares what the reader
// gives back with the table.

#include "KVTApolloTableExportTestSupport.h"
#include "platform/rtl/AnsiText.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/RequiredTool.h"
#include "tests/support/TestDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

using kvt::test::appendRecord;

namespace {

using ExportReadersTest = kvt::test::ExportFixture;

// The result of one external program: ok holds only when it finished in time, exited normally and
// returned 0. Both output streams are kept for failure messages.
struct ToolRun
{
    bool ok = false;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QString &program, const QStringList &arguments,
                const QString &workingDirectory = QString(), const QString &inputFile = QString(),
                const QProcessEnvironment &environment = {})
{
    QProcess process;
    // Empty arguments leave the QProcess defaults in place: the current directory, no input file
    // and the inherited environment.
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    if (!inputFile.isEmpty())
        process.setStandardInputFile(inputFile);
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun run;
    // Waits two minutes at most. A program that fails to start or hangs also ends with ok false,
    // since waitForFinished then returns false.
    const bool finished = process.waitForFinished(120000);
    // Output is read even after a failure so that the assertion can print it.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

bool installed(const char *program)
{
    // Looks the name up on the PATH; an empty result means the program is missing.
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

// Output lines of a reader, split at tabs.
std::vector<QStringList> rowsOf(const QByteArray &output, QChar separator = u'\t')
{
    std::vector<QStringList> rows;
    // Splits only at line feeds and drops empty lines, so the trailing newline adds no row. A
    // carriage return would stay at the end of the last field.
    for (const QString &line : QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts))
        rows.push_back(line.split(separator));
    return rows;
}

QString hexUtf8(const QString &text)
{
    // Gives uppercase hex of the UTF-8 bytes, the same form that MariaDB's HEX and the PostgreSQL
    // query below produce. Text then compares byte for byte, whatever the client encoding.
    return QString::fromLatin1(text.toUtf8().toHex().toUpper());
}

// A value that would end its literal and add a statement if quotes or backslashes went through.
const QString kAttack =
    QStringLiteral("x'); DROP TABLE export_kunden; -- \\'); DROP TABLE export_kunden; --");

} // namespace

// ---------------------------------------------------------------------------------------------------
// SPSS: GNU PSPP

TEST_F(ExportReadersTest, PsppReadsTheSpssExportAsTheTableHoldsIt)
{
    KVT_REQUIRE_TOOL(installed("pspp"), "GNU PSPP (pspp)", "pspp");
    // openCustomers gives the fixture's customer records, and the expected rows below follow them.
    const auto table = openCustomers();
    ASSERT_TRUE(table->SaveAsSPSS(path("KUNDEN.SPS")));
    // A memo wider than its column before another column shifts that line.
    create(QStringLiteral("SHIFT.DBF"), {{"NOTIZ", 'M', 10, 0}, {"NR", 'N', 3, 0}});
    const auto shift = open(QStringLiteral("SHIFT.DBF"));
    appendRecord(*shift, {{"NOTIZ", QStringLiteral("kurz")}, {"NR", 7}});
    appendRecord(*shift, {{"NOTIZ", QStringLiteral("ein langer Text")}, {"NR", 8}});
    ASSERT_TRUE(shift->SaveAsSPSS(path("SHIFT.SPS")));

    // PSPP set up as SPSS on a German Windows: data in the ANSI code page, the decimal comma.
    QFile syntax(path("lesen.sps"));
    ASSERT_TRUE(syntax.open(QIODevice::WriteOnly));
    // Windows-1252 applies while KUNDEN.SPS and its data file are read. UTF-8 is set before the
    // CSV is written, because rowsOf decodes the output as UTF-8.
    syntax.write("SET DECIMAL=COMMA.\n"
                 "SET LOCALE='windows-1252'.\n"
                 "INCLUDE FILE='KUNDEN.SPS'.\n"
                 "SET LOCALE='UTF-8'.\n"
                 "LIST.\n"
                 "SAVE TRANSLATE /OUTFILE='kunden.csv' /TYPE=CSV /FIELDNAMES /REPLACE\n"
                 "  /TEXTOPTIONS DELIMITER=';' DECIMAL=DOT.\n"
                 "INCLUDE FILE='SHIFT.SPS'.\n"
                 "SAVE TRANSLATE /OUTFILE='shift.csv' /TYPE=CSV /FIELDNAMES /REPLACE\n"
                 "  /TEXTOPTIONS DELIMITER=';' DECIMAL=DOT.\n");
    syntax.close();
    // Runs in the test folder, so the relative names in lesen.sps, and the data file named inside
    // KUNDEN.SPS, resolve there.
    const ToolRun run = runTool(QStringLiteral("pspp"), {QStringLiteral("lesen.sps")}, dir.path());
    ASSERT_TRUE(run.ok) << run.out.toStdString() << run.err.toStdString();
    // LIST only proves that the cases were read. The CSV check that follows is exact: memos are
    // cut to their A10 width, empty numbers show as one blank, and AKTIV as 1 or 0.
    EXPECT_TRUE(run.out.contains("Müller")) << run.out.toStdString(); // LIST shows the cases

    // Dates come as PSPP writes them (month/day/year), read through EDATE10 from dd.mm.yyyy.
    EXPECT_EQ(rowsOf(kvt::readFileBytes(path("kunden.csv")), u';'),
              (std::vector<QStringList>{{"NAME", "BETRAG", "ANZAHL", "GEBDAT", "AKTIV", "NOTIZ"},
                                        {"Müller", "1234.5", "42", "12/31/1960", "1", "Zeile 1||Z"},
                                        {"O'Neill", " ", " ", " ", "0", "C:\\Temp\\ne"},
                                        {"null", "-0.25", "0", "02/03/2001", "0", ""}}));
    // PSPP reads NR from its fixed columns, which now hold the memo's tail. That tail is not a
    // number, so the long memo shows as ein langer and NR as blank.
    EXPECT_EQ(rowsOf(kvt::readFileBytes(path("shift.csv")), u';'),
              (std::vector<QStringList>{{"NOTIZ", "NR"}, {"kurz", "7"}, {"ein langer", " "}}));
}

// ---------------------------------------------------------------------------------------------------
// MySQL dialect: the test MariaDB through its command-line client

TEST_F(ExportReadersTest, MariaDbRunsTheMySqlScriptAndGivesBackEveryValue)
{
    // config comes from the macro and supplies the host, port, user, password and database used
    // below.
    KVT_REQUIRE_TEST_DATABASE(config);
    KVT_REQUIRE_TOOL(installed("mariadb"), "Der MariaDB-Client (mariadb)", "mariadb-client");
    const auto table = openCustomers();
    // Adds a fourth record with only NAME and kAttack as its memo. If the quoting let kAttack
    // through, the script would drop the table and the SELECT below would fail.
    appendRecord(*table, {{"NAME", QStringLiteral("Zeile 4")}, {"NOTIZ", kAttack}});
    ASSERT_TRUE(table->SaveAsMYsql(path("kunden.sql"), QStringLiteral("export_kunden"), true));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password travels in MYSQL_PWD, which the client reads, instead of on the command line.
    environment.insert(QStringLiteral("MYSQL_PWD"), config->password);
    // --no-defaults ignores option files on the machine, and latin1 matches the script's
    // single-byte ANSI text. --batch with --skip-column-names gives bare tab-separated rows.
    const QStringList client = {QStringLiteral("--no-defaults"),
                                QStringLiteral("-h"),
                                config->host,
                                QStringLiteral("-P"),
                                QString::number(config->port),
                                QStringLiteral("-u"),
                                config->user,
                                QStringLiteral("--default-character-set=latin1"),
                                QStringLiteral("--batch"),
                                QStringLiteral("--skip-column-names"),
                                config->database};
    const auto mariadb = [&](const QStringList &arguments, const QString &inputFile = QString()) {
        return runTool(QStringLiteral("mariadb"), client + arguments, QString(), inputFile, environment);
    };
    // Drops a table left over from an earlier run before the script creates it.
    ToolRun run = mariadb({QStringLiteral("-e"), QStringLiteral("DROP TABLE IF EXISTS export_kunden")});
    ASSERT_TRUE(run.ok) << run.err.toStdString();
    // The script goes in through standard input.
    run = mariadb({}, path("kunden.sql"));
    ASSERT_TRUE(run.ok) << run.err.toStdString();
    // CONVERT then HEX returns text as UTF-8 hex, and AKTIV + 0 prints the bit as a number. The
    // table is dropped at the end.
    run = mariadb(
        {QStringLiteral("-e"), QStringLiteral("SELECT HEX(CONVERT(NAME USING utf8mb4)), BETRAG, ANZAHL, "
                                              "GEBDAT, AKTIV + 0, HEX(CONVERT(NOTIZ USING utf8mb4)) "
                                              "FROM export_kunden; DROP TABLE export_kunden")});
    ASSERT_TRUE(run.ok) << run.err.toStdString();
    // The NAME null comes back as SQL NULL, and empty numbers and dates come back as NULL. The
    // memo's CR LF and kAttack arrive unchanged.
    EXPECT_EQ(rowsOf(run.out),
              (std::vector<QStringList>{
                  {hexUtf8("Müller"), "1234.5", "42", "1960-12-31", "1", hexUtf8("Zeile 1\r\nZeile 2")},
                  {hexUtf8("O'Neill"), "NULL", "NULL", "NULL", "0", hexUtf8("C:\\Temp\\neu")},
                  {"NULL", "-0.25", "0", "2001-02-03", "0", ""},
                  {hexUtf8("Zeile 4"), "NULL", "NULL", "NULL", "0", hexUtf8(kAttack)}}));
}

// ---------------------------------------------------------------------------------------------------
// Plain dialect: a throwaway PostgreSQL

TEST_F(ExportReadersTest, PostgreSqlRunsThePlainScriptWithItsDefaultDateStyle)
{
    KVT_REQUIRE_TOOL(!kvt::test::PostgresServer::binDir().isEmpty(), "PostgreSQL (initdb, pg_ctl, psql)",
                     "postgresql");
    kvt::test::PostgresServer server;
    QString error;
    // start fills error when the throwaway server cannot come up.
    ASSERT_TRUE(server.start(error)) << error.toStdString();

    const auto table = openCustomers();
    appendRecord(*table, {{"NAME", QStringLiteral("Zeile 4")}, {"NOTIZ", kAttack}});
    ASSERT_TRUE(table->SaveAsSQL(path("kunden.sql"), QStringLiteral("export_kunden"), true));
    auto run = server.psql({QStringLiteral("-f"), path("kunden.sql")}, QStringLiteral("WIN1252"));
    ASSERT_TRUE(run.ok) << run.err.toStdString();

    // psql -A prints a null as empty text; coalesce turns it into NULL so it differs from an empty
    // string.
    const QString value = QStringLiteral("coalesce(%1::text, 'NULL')");
    const QStringList columns = {
        value.arg("\"NAME\""),   value.arg("\"BETRAG\""),
        value.arg("\"ANZAHL\""), value.arg("\"GEBDAT\""),
        value.arg("\"AKTIV\""),  value.arg("upper(encode(convert_to(\"NOTIZ\", 'UTF8'), 'hex'))")};
    // -A, -t and -F with a tab give bare tab-separated rows. The first command prints DateStyle,
    // so the expected rows start with it.
    run = server.psql({QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-F"), QStringLiteral("\t"),
                       QStringLiteral("-c"), QStringLiteral("SHOW DateStyle"), QStringLiteral("-c"),
                       QStringLiteral("SELECT %1 FROM export_kunden").arg(columns.join(u','))});
    ASSERT_TRUE(run.ok) << run.err.toStdString();
    // Character columns come back without their filling blanks; dates as ISO texts.
    EXPECT_EQ(rowsOf(run.out),
              (std::vector<QStringList>{
                  {"ISO, MDY"},
                  {"Müller", "1234,5", "42", "1960-12-31", "t", hexUtf8("Zeile 1\r\nZeile 2")},
                  {"O'Neill", "", "", "NULL", "f", hexUtf8("C:\\Temp\\neu")},
                  {"NULL", "-0,25", "0", "2001-02-03", "f", ""},
                  {"Zeile 4", "", "", "NULL", "f", hexUtf8(kAttack)}}));
}

// ---------------------------------------------------------------------------------------------------
// Separated text: Python's csv module

TEST_F(ExportReadersTest, PythonsCsvModuleReadsTheFieldsBackWithTheReplacements)
{
    KVT_REQUIRE_TOOL(installed("python3"), "Python 3 (python3)", "python3");
    const auto table = openCustomers();
    // Adds a fourth record with the separator, quotes and a pipe in NAME, AKTIV true, and CR, LF,
    // a semicolon and a pipe in NOTIZ.
    appendRecord(*table,
                 {{"NAME", QStringLiteral("a;b \"c\" d|e")}, {"AKTIV", true}, {"NOTIZ", "x\ry\nz;|"}});
    // The file is read as cp1252 with newline='' so the csv module sees the raw line endings.
    // QUOTE_NONE keeps the double quotes as plain characters, and the rows print as JSON.
    const QString read = QStringLiteral("import csv, json, sys\n"
                                        "with open(sys.argv[1], encoding='cp1252', newline='') as f:\n"
                                        "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], "
                                        "quoting=csv.QUOTE_NONE))))\n");
    struct Case
    {
        QChar separator;
        QString trueText; // J;a with the separator inside replaced
        QString lineBreak;
        QStringList lastRow;
    };
    // Trace for the memo x CR y LF z;| follows. With ; as separator, each line-break character
    // becomes | and ; becomes _, giving x|y|z_|. With | as separator, line breaks become , and |
    // becomes _, giving x,y,z;_.
    const Case cases[] = {
        {u';', "J_a", "|", {"a_b \"c\" d|e", "", "", "", "J_a", "x|y|z_|"}},
        {u'|', "J;a", ",", {"a;b \"c\" d_e", "", "", "", "J;a", "x,y,z;_"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.separator.toLatin1());
        ASSERT_TRUE(
            table->SaveAsCSV(path("k.csv"), c.separator, true, QStringLiteral("J;a"), QStringLiteral("N")));
        // sys.argv[1] is the file and sys.argv[2] the separator.
        const ToolRun run = runTool(QStringLiteral("python3"),
                                    {QStringLiteral("-c"), read, path("k.csv"), QString(c.separator)});
        ASSERT_TRUE(run.ok) << run.err.toStdString();
        QJsonArray expected;
        // Record 1's memo holds CR LF, which is replaced one character at a time, hence the
        // doubled replacement between Zeile 1 and Zeile 2.
        for (const QStringList &row :
             std::vector<QStringList>{{"NAME", "BETRAG", "ANZAHL", "GEBDAT", "AKTIV", "NOTIZ"},
                                      {"Müller", "1234,5", "42", "31.12.1960", c.trueText,
                                       "Zeile 1" + c.lineBreak + c.lineBreak + "Zeile 2"},
                                      {"O'Neill", "", "", "", "N", "C:\\Temp\\neu"},
                                      {"null", "-0,25", "0", "03.02.2001", "N", ""},
                                      c.lastRow})
            expected.append(QJsonArray::fromStringList(row));
        // Compared as JSON arrays, so only the fields and their order count, not the spacing of
        // Python's output.
        EXPECT_EQ(QJsonDocument::fromJson(run.out).array(), expected) << run.out.toStdString();
    }
}
