/*
 * Tests OLE DB connection-string quoting with quoteValue, reading strings back with parse and
 * value, and how TADOConnection reports failures. The quoting cases show that plain values such as
 * "srv01,1433" stay unquoted, while values containing ";", "=", quote characters or edge spaces
 * get double quotes. The round-trip tests quote hostile values, embed them in a full string and
 * require parse to give back the exact value, with the attributes after them unchanged. The ADO
 * tests require failures to arrive as EOleException with the connection left closed.
 */
#include "platform/sql/OleDbConnectionString.h"

#include "platform/sql/ADOConnection.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TdsListener.h"

#include <gtest/gtest.h>

using kvt::oledb::parse;
using kvt::oledb::quoteValue;

// Quoting uses double quotes with inner double quotes doubled, so say "hi" becomes "say ""hi""".
// An apostrophe alone also forces quoting.
TEST(OleDbConnectionString, QuotesOnlyValuesThatCouldEndTheirAttribute)
{
    const struct
    {
        const char *value;
        const char *quoted;
    } cases[] = {
        {"", ""},
        {"srv01,1433", "srv01,1433"},
        {"a;b", "\"a;b\""},
        {"x=y", "\"x=y\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"it's", "\"it's\""},
        {" pad", "\" pad\""},
        {"pad ", "\"pad \""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quoteValue(QString::fromUtf8(c.value)), QString::fromUtf8(c.quoted)) << c.value;
}

TEST(OleDbConnectionString, ParsesBackWhatWasQuoted)
{
    const QString hostile = QStringLiteral(" a;Data Source=evil;\"x\"=y ");
    // The string also checks parse's edge cases: spaces around the key and value in "User ID = sa
    // " are dropped, the empty ";;" segment is skipped, and 'it''s' uses single quotes with a
    // doubled apostrophe.
    const auto attributes = parse(QStringLiteral("Provider=SQLOLEDB.1;Password=") + quoteValue(hostile) +
                                  QStringLiteral(";User ID = sa ;Data Source=srv01,1433;;Other='it''s'"));
    // The key is looked up as "password" although the string says "Password", so lookup ignores
    // letter case.
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("password")), hostile);
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("User ID")), QStringLiteral("sa"));
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("Data Source")), QStringLiteral("srv01,1433"));
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("Other")), QStringLiteral("it's"));
    EXPECT_THROW(parse(QStringLiteral("Password=\"open")), EOleException);
}

TEST(OleDbConnectionString, EveryHostileValueReadsBackUnchanged)
{
    // Each value goes into both Password and User ID; Data Source after them must still read
    // srv01, so no value can leak into the next attribute.
    QStringList values = {QStringLiteral("\""), QStringLiteral("'"), QStringLiteral(" "),
                          QStringLiteral("'a\";b'"), QStringLiteral("\tx\n")};
    for (const auto &hostile : kvt::test::hostileLoginValues(1433))
        values << hostile.value;
    for (const QString &value : values) {
        const auto attributes =
            parse(QStringLiteral("Password=") + quoteValue(value) + QStringLiteral(";User ID=") +
                  quoteValue(value) + QStringLiteral(";Data Source=srv01;"));
        EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("Password")).toStdString(),
                  value.toStdString());
        EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("User ID")).toStdString(),
                  value.toStdString());
        EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("Data Source")), QStringLiteral("srv01"));
    }
}

TEST(ADOConnection, RefusesProvidersThatDoNotExistHere)
{
    // Opening with a provider that is unavailable must throw EOleException and leave the
    // connection closed.
    TADOConnection connection;
    connection.setConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb;"));
    EXPECT_THROW(connection.Open(), EOleException);
    EXPECT_FALSE(connection.Connected());
}

TEST(ADOConnection, ClosedLoopbackPortRaisesTheAdoError)
{
    TADOConnection connection;
    // The 5 s connection time-out bounds the wait in case the closed port does not reject at once.
    connection.setConnectionTimeout(5);
    connection.setConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Password=x;User ID=sa;Initial Catalog=master;"
                       "Network Library=DBMSSOCN;Data Source=127.0.0.1,%1;")
            .arg(kvt::test::closedLoopbackPort()));
    try {
        connection.Open();
        FAIL() << "connected without a SQL Server";
    } catch (const EUniError &) {
        // The separate handler makes an EUniError fail the test with a clear message instead of
        // passing unnoticed.
        FAIL() << "an ADO error must not look like the data-access layer's";
    } catch (const EOleException &error) {
        EXPECT_TRUE(error.Message().startsWith(QLatin1String("Server nicht erreichbar"))) << error.what();
    }
    EXPECT_FALSE(connection.Connected());
}
