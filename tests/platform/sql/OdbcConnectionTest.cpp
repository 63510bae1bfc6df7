/*
 * Tests how ODBC connection strings for SQL Server are built and how FreeTDS connects fail, from
 * pure quoting checks up to live connects on the loopback interface. quoteValue is checked under
 * the Standard and FreeTds brace rules, then SqlServerProvider::connectionString for both driver
 * kinds. Live tests use sqlServerConnection to point a TUniConnection at a closed port, the
 * MariaDB test port, a SilentListener or TdsListener instances that record the logins they
 * receive. The login tests compare each recorded login with baseLogin, which must match the
 * credentials sqlServerConnection sets.
 */
#include "platform/sql/OdbcSupport.h"
#include "platform/sql/SqlServerProvider.h"
#include "tests/support/RequiredTool.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TdsListener.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using kvt::sql::SqlServerProvider;

namespace {

// Fixed values that later tests change one field at a time; port 1433 shows up as PORT={1433} for
// FreeTDS and as "srv01,1433" for the Microsoft driver.
TUniConnectionData sampleData()
{
    TUniConnectionData data;
    data.server = QStringLiteral("srv01");
    data.port = 1433;
    data.database = QStringLiteral("Kasse");
    data.username = QStringLiteral("sa");
    data.password = QStringLiteral("geheim");
    return data;
}

std::unique_ptr<TUniConnection> sqlServerConnection(quint16 port, int timeoutSeconds)
{
    auto connection = std::make_unique<TUniConnection>();
    connection->setProviderName(QStringLiteral("SQL Server"));
    connection->setServer(QStringLiteral("127.0.0.1"));
    connection->setPort(port);
    connection->setUsername(QStringLiteral("sa"));
    connection->setPassword(QStringLiteral("x"));
    connection->setDatabase(QStringLiteral("master"));
    connection->SpecificOptions().setValues(QStringLiteral("ConnectionTimeout"),
                                            QString::number(timeoutSeconds));
    return connection;
}

// Connects and returns the error's message; fails the test when the connect succeeds.
QString connectError(TUniConnection &connection, qint64 &elapsedMs)
{
    // Only Connect is timed, so elapsedMs measures the failing attempt alone.
    QElapsedTimer timer;
    timer.start();
    try {
        connection.Connect();
    } catch (const EUniError &error) {
        elapsedMs = timer.elapsed();
        return error.Message();
    }
    // elapsedMs is set on success too, so the caller's timing assertions never read an unset
    // value.
    elapsedMs = timer.elapsed();
    ADD_FAILURE() << "connected without a SQL Server";
    return QString();
}

bool freeTdsInstalled()
{
    return kvt::test::freeTdsOdbcInstalled();
}

// Connects and returns the error's message (empty when the connect succeeded).
QString connectMessage(TUniConnection &connection)
{
    // Unlike connectError, a successful connect is not reported as a failure here; callers judge
    // the outcome from the message and the listener's records.
    try {
        connection.Connect();
    } catch (const EUniError &error) {
        return error.Message();
    }
    return QString();
}

// The login sqlServerConnection() sends.
kvt::test::TdsLogin baseLogin()
{
    // If sqlServerConnection's user, password or database change, these values must change with
    // them.
    return {QStringLiteral("sa"), QStringLiteral("x"), QStringLiteral("master"), QString(), 0};
}

} // namespace

// A null quoted entry means quoteValue must throw EUniError. Under Standard each "}" is doubled
// ("x}y" gives "{x}}y}"). Under FreeTds the value is wrapped unchanged, so "}}" stays "}}", while
// "a}b", "a}}}b" and a "}" run before ";" are refused. "{a" needs no escaping under either rule,
// and a trailing ".dsn" in any letter case is refused under both.
TEST(OdbcConnectionString, QuotesByTheDriversBraceRuleOrRefuses)
{
    using kvt::odbc::BraceRule;
    const struct
    {
        const char *value;
        BraceRule rule;
        const char *quoted; // nullptr: refused
    } cases[] = {
        {"", BraceRule::Standard, "{}"},
        {"a;PWD=b", BraceRule::Standard, "{a;PWD=b}"},
        {"x}y", BraceRule::Standard, "{x}}y}"},
        {" {z}; ", BraceRule::Standard, "{ {z}}; }"},
        {"Žofie", BraceRule::Standard, nullptr}, // read as "}ofie" by the driver manager
        {"ŽŽ", BraceRule::Standard, "{ŽŽ}"},     // read as an escaped "}"
        {"", BraceRule::FreeTds, "{}"},
        {"a;PWD=b", BraceRule::FreeTds, "{a;PWD=b}"},
        {"Grüße €'\"", BraceRule::FreeTds, "{Grüße €'\"}"},
        {"{a", BraceRule::FreeTds, "{{a}"},
        {"a}}b", BraceRule::FreeTds, "{a}}b}"},
        {"ab}}", BraceRule::FreeTds, "{ab}}}"},
        {"a}b", BraceRule::FreeTds, nullptr},
        {"ab}", BraceRule::FreeTds, nullptr},
        {"a}}}b", BraceRule::FreeTds, nullptr},
        {"a};b", BraceRule::FreeTds, nullptr},
        {"a}};b", BraceRule::FreeTds, nullptr},
        {"a}Žb", BraceRule::FreeTds, "{a}Žb}"},
        {"x.DSN", BraceRule::FreeTds, nullptr},
        {"x.dsn", BraceRule::Standard, nullptr},
    };
    for (const auto &c : cases) {
        const QString value = QString::fromUtf8(c.value);
        // Tags any failure with the raw case value.
        SCOPED_TRACE(c.value);
        if (!c.quoted) {
            // The third argument names the field in the refusal message, which the next test
            // checks.
            EXPECT_THROW(kvt::odbc::quoteValue(value, c.rule, QStringLiteral("Passwort")), EUniError);
            continue;
        }
        EXPECT_EQ(kvt::odbc::quoteValue(value, c.rule, QStringLiteral("Passwort")),
                  QString::fromUtf8(c.quoted));
    }
}

// Every refusal begins with the same German sentence naming the field „Passwort“ and then gives a
// case-specific reason; for example "a}b" must mention „}“ einzeln.
TEST(OdbcConnectionString, RefusalNamesTheFieldAndTheReason)
{
    const struct
    {
        const char *value;
        const char *reason;
    } cases[] = {
        {"pw};DATABASE=x;UID=y", "„};“"},
        {"a}b", "„}“ einzeln"},
        {"Žofie", "„Ž“, das der ODBC-Treiber-Manager als „}“ liest"},
        {"x.dsn", "„.dsn“"},
    };
    for (const auto &c : cases) {
        try {
            kvt::odbc::quoteValue(QString::fromUtf8(c.value), kvt::odbc::BraceRule::FreeTds,
                                  QStringLiteral("Passwort"));
            ADD_FAILURE() << c.value << " was not refused";
        } catch (const EUniError &error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral(
                "Der Wert im Feld „Passwort“ lässt sich nicht unverfälscht an den ODBC-Treiber")))
                << error.what();
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.reason))) << error.what();
        }
    }
    // 0xD800 is a high surrogate with no low surrogate after it, so the string has no exact UTF-8
    // form and must be refused even under the Standard rule.
    QString lone = QStringLiteral("a");
    lone += QChar(0xD800);
    EXPECT_THROW(kvt::odbc::quoteValue(lone, kvt::odbc::BraceRule::Standard, QStringLiteral("Passwort")),
                 EUniError);
}

// The ";" and "UID=" inside the values stay inside braces and cannot become extra attributes. The
// FreeTds rule keeps "a;b}}" as it is (PWD={a;b}}}), and TDS_Version=7.4 is always appended.
TEST(OdbcConnectionString, FreeTdsStringCarriesValuesAsData)
{
    TUniConnectionData data = sampleData();
    data.password = QStringLiteral("a;b}}");
    data.database = QStringLiteral("Kasse;UID=evil");
    EXPECT_EQ(SqlServerProvider::connectionString(data, QStringLiteral("FreeTDS")),
              QStringLiteral("DRIVER={FreeTDS};SERVER={srv01};PORT={1433};DATABASE={Kasse;UID=evil};UID={sa};"
                             "PWD={a;b}}};TDS_Version=7.4;"));
    // With port -1 and an empty database, the PORT and DATABASE attributes are left out entirely,
    // not written empty.
    data.port = -1;
    data.database.clear();
    EXPECT_EQ(SqlServerProvider::connectionString(data, QStringLiteral("FreeTDS")),
              QStringLiteral("DRIVER={FreeTDS};SERVER={srv01};UID={sa};PWD={a;b}}};TDS_Version=7.4;"));
}

// The member-pointer loop runs the same check for username, password and database. 128 characters
// pass and 129 throw for FreeTDS, while the Microsoft driver accepts the same 129, so the limit
// applies to FreeTDS only.
TEST(OdbcConnectionString, FreeTdsLoginValuesLongerThanTheLoginCarriesAreRefused)
{
    const QString limit(128, QLatin1Char('x'));
    const QString over = limit + QLatin1Char('x');
    for (QString TUniConnectionData::*slot :
         {&TUniConnectionData::username, &TUniConnectionData::password, &TUniConnectionData::database}) {
        TUniConnectionData data = sampleData();
        data.*slot = limit;
        EXPECT_NO_THROW(SqlServerProvider::connectionString(data, QStringLiteral("FreeTDS")));
        data.*slot = over;
        EXPECT_THROW(SqlServerProvider::connectionString(data, QStringLiteral("FreeTDS")), EUniError);
        EXPECT_NO_THROW(
            SqlServerProvider::connectionString(data, QStringLiteral("ODBC Driver 18 for SQL Server")));
    }
}

// The Microsoft driver gets the port after a comma in SERVER, with no PORT attribute and no
// TDS_Version.
TEST(OdbcConnectionString, MicrosoftDriverTakesPortInServer)
{
    EXPECT_EQ(
        SqlServerProvider::connectionString(sampleData(), QStringLiteral("ODBC Driver 18 for SQL Server")),
        QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER={srv01,1433};DATABASE={Kasse};"
                       "UID={sa};PWD={geheim};"));
}

TEST(FreeTdsConnection, ClosedLoopbackPortFailsFastAsUnreachable)
{
    KVT_REQUIRE_TOOL(freeTdsInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    // The 15 s time-out is far above the 5 s limit checked below, so passing shows the failure
    // came without waiting for the time-out.
    auto connection = sqlServerConnection(kvt::test::closedLoopbackPort(), 15);
    qint64 elapsed = 0;
    const QString message = connectError(*connection, elapsed);
    EXPECT_TRUE(message.startsWith(QLatin1String("Server nicht erreichbar"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("FreeTDS"))) << message.toStdString();
    EXPECT_LT(elapsed, 5000) << "a refused connect must not wait for the time-out";
    EXPECT_FALSE(connection->Connected());
}

TEST(FreeTdsConnection, MariaDbPortIsNoSqlServer)
{
    // Supplies config for the MariaDB test server; FreeTDS then reaches a live port that does not
    // answer as a SQL Server.
    KVT_REQUIRE_TEST_DATABASE(config);
    KVT_REQUIRE_TOOL(freeTdsInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    auto connection = sqlServerConnection(quint16(config->port), 15);
    qint64 elapsed = 0;
    const QString message = connectError(*connection, elapsed);
    EXPECT_TRUE(message.startsWith(QLatin1String("Verbindungsaufbau fehlgeschlagen")))
        << message.toStdString();
    EXPECT_LT(elapsed, 10000);
}

TEST(FreeTdsConnection, SilentServerEndsWithinTheLoginTimeout)
{
    KVT_REQUIRE_TOOL(freeTdsInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    // A port of 0 would mean the listener is not listening, which would make the timing checks
    // meaningless.
    kvt::test::SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    auto connection = sqlServerConnection(listener.port(), 2);
    qint64 elapsed = 0;
    const QString message = connectError(*connection, elapsed);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau")))
        << message.toStdString();
    // With a 2 s time-out, between 1.5 and 15 s shows the time-out ended the wait, neither
    // returning at once nor waiting far longer.
    EXPECT_GE(elapsed, 1500);
    EXPECT_LT(elapsed, 15000) << "the login time-out was not applied";
}

TEST(FreeTdsConnection, RetryConnectsAfreshAfterAFailure)
{
    KVT_REQUIRE_TOOL(freeTdsInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    auto connection = sqlServerConnection(kvt::test::closedLoopbackPort(), 15);
    EXPECT_THROW(connection->Connect(), EUniError);
    const QString firstName = connection->connectionName();
    // The retry must register a new connection name and drop the failed one from QSqlDatabase, so
    // no state from the first attempt carries over.
    EXPECT_THROW(connection->PerformConnect(true), EUniError);
    EXPECT_NE(connection->connectionName(), firstName);
    EXPECT_FALSE(QSqlDatabase::contains(firstName));
}

// Runs every value from hostileLoginValues through each of the three login setters. A new
// TdsListener per attempt keeps each recorded login tied to that attempt alone.
TEST(FreeTdsLogin, HostileValuesArriveExactlyOrAreRefused)
{
    KVT_REQUIRE_TOOL(freeTdsInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    using kvt::test::TdsLogin;
    const struct
    {
        const char *label;
        void (TUniConnection::*set)(const QString &);
        QString TdsLogin::*slot;
    } inputs[] = {
        {"Anmeldename", &TUniConnection::setUsername, &TdsLogin::userName},
        {"Passwort", &TUniConnection::setPassword, &TdsLogin::password},
        {"Datenbank", &TUniConnection::setDatabase, &TdsLogin::database},
    };
    // Nothing should ever connect here; the count checked at the end shows no value redirected the
    // driver to this port.
    kvt::test::TdsListener other; // where the exploits try to send the login
    ASSERT_NE(other.port(), 0);
    for (const auto &input : inputs) {
        for (const auto &hostile : kvt::test::hostileLoginValues(other.port())) {
            SCOPED_TRACE(std::string(input.label) + ": " + hostile.what);
            kvt::test::TdsListener server;
            ASSERT_NE(server.port(), 0);
            auto connection = sqlServerConnection(server.port(), 5);
            ((*connection).*input.set)(hostile.value);
            // The message is empty when Connect did not throw, and expectCarriedOrRefused receives
            // it together with the field label, the login slot and the expected login.
            const QString message = connectMessage(*connection);
            kvt::test::expectCarriedOrRefused(server, hostile, QString::fromUtf8(input.label), input.slot,
                                              baseLogin(), message);
            // Whatever the outcome, no attempt may leave the connection open.
            EXPECT_FALSE(connection->Connected());
        }
    }
    EXPECT_EQ(other.connectionCount(), 0);
}

TEST(FreeTdsLogin, ServerCannotRedirectTheLogin)
{
    KVT_REQUIRE_TOOL(freeTdsInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    kvt::test::TdsListener server;
    kvt::test::TdsListener other;
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(other.port(), 0);
    const QString otherPort = QString::number(other.port());

    auto connection = sqlServerConnection(server.port(), 5);
    // The server value tries to close its brace and add a PORT attribute; it must be refused,
    // naming „Server“, before any connection reaches the listener.
    connection->setServer(QStringLiteral("127.0.0.1};PORT=%1;X=").arg(otherPort));
    const QString refused = connectMessage(*connection);
    EXPECT_TRUE(refused.contains(QStringLiteral("„Server“"))) << refused.toStdString();
    EXPECT_EQ(server.connectionCount(), 0);

    // The port after "," is SQL Server's own server syntax; the port input, given after it, wins.
    connection->setServer(QStringLiteral("127.0.0.1,%1").arg(otherPort));
    // The result does not matter; only which listener received the login is checked.
    connectMessage(*connection);
    ASSERT_EQ(server.logins().size(), 1u);
    EXPECT_EQ(server.logins().front().userName, QStringLiteral("sa"));
    EXPECT_EQ(other.connectionCount(), 0);
}
