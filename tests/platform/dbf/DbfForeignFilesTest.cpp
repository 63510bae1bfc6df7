// Tables written by other programs (fixtures/README.md says how each was made) read as their
// writers meant them, and our tables read back by Debian's python3-dbf.

#include "DbfTestSupport.h"
#include "tests/support/RequiredTool.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

// Copies checked-in fixture files into the folder, so that opening them can never change them.
void copyFixtures(const TableFolder &folder, const QStringList &names)
{
    // Copies go into the test's temporary folder. ASSERT_TRUE in this void helper returns only
    // from the helper, so the calling test carries on and fails later.
    for (const QString &name : names) {
        const QString target = folder.path(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral(KVT_DBF_TEST_DIR "/fixtures/") + name, target))
            << name.toStdString();
        // Owner read and write permission lets the test open and change the copy even if the
        // fixture file itself is read-only.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

// One row per record: every value as text (null as "NULL"), then "*" for a deleted record.
QStringList rowsOf(DbfTable &t)
{
    QStringList rows;
    // Walks the records in the current order. Deleted records still appear here, marked by the
    // suffix.
    for (t.GoTop(); !t.Eof(); t.Skip(1)) {
        QStringList values;
        // Fields are numbered from 1. Dates are written in ISO form so that no format setting
        // affects them; other values use QVariant::toString, which gives e.g. true for a logical.
        for (int i = 1; i <= t.FieldCount(); ++i) {
            const QVariant v = t.GetValue(i);
            values << (v.isNull()                       ? QStringLiteral("NULL")
                       : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                                        : v.toString());
        }
        rows << values.join(u'|') + (t.Deleted() ? QStringLiteral(" *") : QString());
    }
    return rows;
}

} // namespace

// Field definitions print as name, type letter, width and decimals. Each row checks values, nulls
// and the deletion flag as the writing program left them, including memo text with CRLF and
// umlauts in FPT and DBT memo files.
TEST(DbfForeignFiles, TablesOfOtherProgramsReadAsWritten)
{
    struct Case
    {
        QString table;
        QStringList files;
        QStringList fields;
        QStringList rows;
    };
    // An empty memo reads as an empty string at the end of a row, while blank numbers, logicals
    // and dates in the first two tables read as NULL. The shapelib row expects 0 for its numbers
    // instead.
    const std::vector<Case> cases = {
        {QStringLiteral("FOX.DBF"),
         {QStringLiteral("FOX.DBF"), QStringLiteral("FOX.FPT")},
         {"NAME C 12 0", "BETRAG N 10 2", "ANZAHL N 5 0", "AKTIV L 1 0", "DATUM D 8 0", "NOTIZ M 10 0"},
         {QStringLiteral("Jürgen|1234.5|42|true|2024-12-24|Erste Zeile\r\nzweite Zeile mit ä"),
          QStringLiteral("Gelöscht|-7.25|-3|false|1999-01-31|weg *"),
          QStringLiteral("Leer|NULL|NULL|NULL|NULL|")}},
        {QStringLiteral("d3memo.dbf"),
         {QStringLiteral("d3memo.dbf"), QStringLiteral("d3memo.dbt")},
         {"NAME C 8 0", "WERT N 6 1", "TEXT M 10 0"},
         {QStringLiteral("Otto|12.5|dBase-III-Memo"), QStringLiteral("Ohne|NULL|")}},
        {QStringLiteral("shapelib.dbf"),
         {QStringLiteral("shapelib.dbf")},
         {"NAME C 12 0", "BETRAG N 10 2", "ANZAHL N 5 0"},
         {QStringLiteral("Anna|12.5|3"), QStringLiteral("Bernd Gross|-7.25|42"), QStringLiteral("|0|0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        TableFolder folder;
        copyFixtures(folder, c.files);
        auto t = folder.open(c.table);
        QStringList fields;
        for (int i = 1; i <= t->FieldCount(); ++i)
            fields << QStringLiteral("%1 %2 %3 %4")
                          .arg(t->FieldName(i), t->FieldType(i))
                          .arg(t->FieldWidth(i))
                          .arg(t->FieldDecimals(i));
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(rowsOf(*t), c.rows);
    }
}

// Changes record 3 of a copied FoxPro table and reopens it. The new memo and a BETRAG given as
// text must read back, and record 1's memo must stay as it was.
TEST(DbfForeignFiles, WeWriteIntoAFoxProTableOfPythonDbf)
{
    TableFolder folder;
    copyFixtures(folder, {QStringLiteral("FOX.DBF"), QStringLiteral("FOX.FPT")});
    {
        auto t = folder.open(QStringLiteral("FOX.DBF"));
        t->Go(3);
        t->SetValue("NOTIZ", QStringLiteral("neu geschrieben"));
        // BETRAG is given the number as a string and reads back as 0.5.
        t->SetValue("BETRAG", QStringLiteral("0.5"));
    }
    auto t = folder.open(QStringLiteral("FOX.DBF"));
    EXPECT_EQ(rowsOf(*t).last(), QStringLiteral("Leer|0.5|NULL|NULL|NULL|neu geschrieben"));
    t->Go(1);
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("Erste Zeile\r\nzweite Zeile mit ä"));
}

TEST(DbfForeignFiles, PythonDbfReadsOurValuesMemosAndDeletions)
{
    // The exchange test needs /usr/bin/python3 with the dbf module. The probe allows 30 seconds
    // and counts only exit code 0 as present.
    const QString python = QStringLiteral("/usr/bin/python3");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import dbf")});
    const bool haveDbf = probe.waitForFinished(30000) && probe.exitCode() == 0;
    KVT_REQUIRE_TOOL(haveDbf, "python3-dbf", "python3-dbf");
    TableFolder folder;
    const QString file = folder.path(QStringLiteral("tausch.dbf"));
    // N(20,2) is wide enough for 1234567890123.45 with its two decimals.
    DbfTable::CreateTable(file, {{"NAME", 'C', 15, 0},
                                 {"BETRAG", 'N', 20, 2},
                                 {"AKTIV", 'L', 1, 0},
                                 {"DATUM", 'D', 8, 0},
                                 {"NOTIZ", 'M', 10, 0}});
    {
        auto t = folder.open(QStringLiteral("tausch.dbf"));
        t->AppendBlank();
        t->SetValue("NAME", QStringLiteral("Jürgen €"));
        t->SetValue("BETRAG", QStringLiteral("1234567890123.45"));
        t->SetValue("AKTIV", true);
        t->SetValue("DATUM", QDate(2024, 12, 24));
        // A 300-character memo of non-ASCII letters ending in a CRLF checks memo length, encoding
        // and line endings together.
        t->SetValue("NOTIZ", QString(300, u'ä') + QStringLiteral("\r\nEnde"));
        t->AppendBlank();
        t->SetValue("NAME", QStringLiteral("Gelöscht"));
        t->SetValue("AKTIV", false);
        t->SetValue("NOTIZ", QStringLiteral("weg"));
        t->Delete();
    }
    // The script prints JSON with a rows array, each row holding values in field order and a
    // deleted flag. Its error output is shown if it fails.
    QProcess reader;
    reader.start(python, {QStringLiteral(KVT_DBF_TEST_DIR "/read_with_dbf.py"), file});
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QByteArray out = reader.readAllStandardOutput();
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(out).object()["rows"].toArray();
    ASSERT_EQ(rows.size(), 2) << out.toStdString();
    const QJsonArray first = rows[0].toObject()["values"].toArray();
    EXPECT_FALSE(rows[0].toObject()["deleted"].toBool());
    EXPECT_EQ(first[0].toString(), QStringLiteral("Jürgen €"));
    // EXPECT_DOUBLE_EQ allows for rounding in the last bits of the number read from JSON.
    EXPECT_DOUBLE_EQ(first[1].toDouble(), 1234567890123.45);
    EXPECT_EQ(first[2].toBool(), true);
    EXPECT_EQ(first[3].toString(), QStringLiteral("2024-12-24"));
    EXPECT_EQ(first[4].toString(), QString(300, u'ä') + QStringLiteral("\r\nEnde"));
    const QJsonObject second = rows[1].toObject();
    EXPECT_TRUE(second["deleted"].toBool());
    EXPECT_EQ(second["values"].toArray()[0].toString(), QStringLiteral("Gelöscht"));
    EXPECT_EQ(second["values"].toArray()[2].toBool(), false);
    EXPECT_EQ(second["values"].toArray()[4].toString(), QStringLiteral("weg"));
}
