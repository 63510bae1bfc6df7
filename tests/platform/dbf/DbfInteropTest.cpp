// Files exchanged with the DBF tools people already use: Debian's python3-dbfread and shapelib.

#include "DbfTestSupport.h"
#include "tests/support/RequiredTool.h"

#include <QDate>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

// Starts the program, waits at most 30 s and returns stdout followed by stderr, so a failed
// assertion can print both. ok becomes true only if the process finished in time, exited normally
// and returned code 0. A program that cannot start or that times out leaves it false.
QString runTool(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool finished = p.waitForFinished(30000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// Only checks that the path is an executable file; the tool is not run, so a tool that is
// installed but broken still counts as present.
bool toolPresent(const QString &path)
{
    return QFileInfo(path).isExecutable();
}

} // namespace

// Writes one record per case through DbfTable, covering seven field types, then checks the JSON
// printed by the dbfread helper script: the field descriptors, the values of each row and the
// deleted flag.
TEST(DbfInterop, DbfreadReadsOurValuesAndMemos)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    bool haveDbfread = false;
    // The interpreter exits non-zero when the import fails, so haveDbfread records whether the
    // module is installed; the output itself is dropped.
    runTool(python, {QStringLiteral("-c"), QStringLiteral("import dbfread")}, &haveDbfread);
    KVT_REQUIRE_TOOL(haveDbfread, "dbfread", "python3-dbfread");
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("tausch.dbf"));
    // Each descriptor is name, type, width and decimals, in the same order as the strings expected
    // at the fields check below.
    DbfTable::CreateTable(file, {{"NAME", 'C', 15, 0},
                                 {"BETRAG", 'N', 10, 2},
                                 {"FAKTOR", 'F', 8, 3},
                                 {"AKTIV", 'L', 1, 0},
                                 {"DATUM", 'D', 8, 0},
                                 {"NOTIZ", 'M', 10, 0},
                                 {"NR", 'I', 4, 0}});
    {
        // The table object lives only in this block, so the script reads the file after it has
        // gone out of scope.
        auto t = folder.open(QStringLiteral("tausch.dbf"));
        t->AppendBlank();
        t->SetValue("NAME", QStringLiteral("Jürgen €"));
        t->SetValue("BETRAG", 1234.56);
        t->SetValue("FAKTOR", -0.125);
        t->SetValue("AKTIV", true);
        t->SetValue("DATUM", QDate(2024, 12, 24));
        // Three hundred non-ASCII characters and a line break check that a long memo comes back
        // unchanged, including the newline.
        t->SetValue("NOTIZ", QString(300, u'ä') + QStringLiteral("\nEnde"));
        t->SetValue("NR", 77);
        t->AppendBlank();
        t->SetValue("NAME", QStringLiteral("Gelöscht"));
        // Record 2 is only marked deleted and stays in the file; dbfread must still report it,
        // with its name.
        t->Delete();
        t->AppendBlank();
        // Record 3 sets only NAME, so its other fields stay blank; the script must report them as
        // null.
        t->SetValue("NAME", QStringLiteral("Leer"));
    }
    bool ok = false;
    const QString out =
        runTool(python, {QStringLiteral(KVT_DBF_TEST_DIR "/read_with_dbfread.py"), file}, &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    // If the output is not valid JSON the object is empty, rows has size 0, and the row-count
    // assertion stops the test.
    const QJsonObject doc = QJsonDocument::fromJson(out.toUtf8()).object();
    EXPECT_EQ(doc["fields"].toArray().toVariantList(),
              QVariantList({"NAME C 15 0", "BETRAG N 10 2", "FAKTOR F 8 3", "AKTIV L 1 0", "DATUM D 8 0",
                            "NOTIZ M 10 0", "NR I 4 0"}));
    const QJsonArray rows = doc["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonArray first = rows[0].toObject()["values"].toArray();
    EXPECT_EQ(first[0].toString(), QStringLiteral("Jürgen €"));
    EXPECT_DOUBLE_EQ(first[1].toDouble(), 1234.56);
    EXPECT_DOUBLE_EQ(first[2].toDouble(), -0.125);
    EXPECT_EQ(first[3].toBool(), true);
    // The date is compared as ISO text, not as a QDate.
    EXPECT_EQ(first[4].toString(), QStringLiteral("2024-12-24"));
    EXPECT_EQ(first[5].toString(), QString(300, u'ä') + QStringLiteral("\nEnde"));
    EXPECT_EQ(first[6].toInt(), 77);
    // The expected order puts live records first, so record 3 ("Leer") is rows[1] and the deleted
    // record 2 is rows[2].
    const QJsonArray blank = rows[1].toObject()["values"].toArray();
    EXPECT_EQ(blank[0].toString(), QStringLiteral("Leer"));
    EXPECT_TRUE(blank[1].isNull());
    EXPECT_TRUE(blank[4].isNull());
    EXPECT_TRUE(rows[2].toObject()["deleted"].toBool());
    EXPECT_EQ(rows[2].toObject()["values"].toArray()[0].toString(), QStringLiteral("Gelöscht"));
}

// Writes three records and checks that shapelib's dbfdump describes WERT as numeric with width 8
// and decimals 2, and prints the stored names, numbers and dates.
TEST(DbfInterop, ShapelibDumpsOurTable)
{
    KVT_REQUIRE_TOOL(toolPresent(QStringLiteral("/usr/bin/dbfdump")), "dbfdump", "shapelib");
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("shp.dbf"));
    DbfTable::CreateTable(file, {{"NAME", 'C', 10, 0}, {"WERT", 'N', 8, 2}, {"DATUM", 'D', 8, 0}});
    {
        auto t = folder.open(QStringLiteral("shp.dbf"));
        for (int i = 1; i <= 3; ++i) {
            t->AppendBlank();
            t->SetValue("NAME", QStringLiteral("Zeile%1").arg(i));
            // i * 1.5 gives 1.5, 3.0 and 4.5; with 2 decimals record 3 is stored as "4.50", one of
            // the strings checked below.
            t->SetValue("WERT", i * 1.5);
            // Dates are stored as YYYYMMDD, so record 2 shows up as 20200102.
            t->SetValue("DATUM", QDate(2020, 1, i));
        }
    }
    bool ok = false;
    const QString out =
        runTool(QStringLiteral("/usr/bin/dbfdump"), {QStringLiteral("-h"), QStringLiteral("-r"), file}, &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Type=N/Double, Title=`WERT', Width=8, Decimals=2")))
        << out.toStdString();
    for (const char *v : {"Zeile1", "Zeile3", "4.50", "20200102"})
        EXPECT_TRUE(out.contains(QLatin1String(v))) << v << "\n" << out.toStdString();
}

// The reverse direction: a table created and filled by shapelib tools must open here with its
// types, decimals and values. It must also take one more record that dbfdump can still read.
TEST(DbfInterop, WeReadTablesMadeByShapelib)
{
    KVT_REQUIRE_TOOL(toolPresent(QStringLiteral("/usr/bin/dbfcreate")) &&
                         toolPresent(QStringLiteral("/usr/bin/dbfadd")),
                     "dbfcreate/dbfadd", "shapelib");
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("fremd.dbf"));
    bool ok = false;
    const QString out =
        runTool(QStringLiteral("/usr/bin/dbfcreate"),
                {file, "-s", "NAME", "12", "-n", "BETRAG", "10", "2", "-n", "ANZAHL", "5", "0"}, &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    // dbfadd takes the values in field order: NAME, BETRAG, ANZAHL.
    runTool(QStringLiteral("/usr/bin/dbfadd"), {file, "Anna", "12.5", "3"}, &ok);
    ASSERT_TRUE(ok);
    runTool(QStringLiteral("/usr/bin/dbfadd"), {file, "Bernd", "-7.25", "42"}, &ok);
    ASSERT_TRUE(ok);
    auto t = folder.open(QStringLiteral("fremd.dbf"));
    ASSERT_EQ(t->QueryRecCount(), 2u);
    EXPECT_EQ(t->FieldType(QStringLiteral("BETRAG")), QStringLiteral("N"));
    EXPECT_EQ(t->FieldDecimals(QStringLiteral("BETRAG")), 2);
    t->GoTop();
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Anna"));
    EXPECT_DOUBLE_EQ(t->GetValue("BETRAG").toDouble(), 12.5);
    t->Skip(1);
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Bernd"));
    EXPECT_DOUBLE_EQ(t->GetValue("BETRAG").toDouble(), -7.25);
    EXPECT_EQ(t->GetValue("ANZAHL").toInt(), 42);
    // And we can go on writing it.
    t->AppendBlank();
    t->SetValue("NAME", QStringLiteral("Clara"));
    // The table is closed before dbfdump runs, so the appended record is in the file that the
    // other process reads.
    t->Close();
    const QString dump = runTool(QStringLiteral("/usr/bin/dbfdump"), {file}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(dump.contains(QStringLiteral("Clara"))) << dump.toStdString();
}
