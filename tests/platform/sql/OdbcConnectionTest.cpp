#include "platform/sql/OdbcSupport.h"
#include "platform/sql/SqlServerProvider.h"
#include "tests/support/SqlTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using kvt::sql::SqlServerProvider;

namespace {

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
    QElapsedTimer timer;
    timer.start();
    try {
        connection.Connect();
    } catch (const EUniError &error) {
        elapsedMs = timer.elapsed();
        return error.Message();
    }
    elapsedMs = timer.elapsed();
    ADD_FAILURE() << "connected without a SQL Server";
    return QString();
}

bool freeTdsInstalled()
{
    return SqlServerProvider::odbcDriver().contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

} // namespace

TEST(OdbcConnectionString, EveryValueIsBraceQuoted)
{
    const struct
    {
        const char *value;
        const char *quoted;
    } cases[] = {
        {"", "{}"},        {"geheim", "{geheim}"},   {"a;b", "{a;b}"},
        {"x}y", "{x}}y}"}, {"a;PWD=b", "{a;PWD=b}"}, {" {z} ", "{ {z}} }"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kvt::odbc::quoteValue(QString::fromUtf8(c.value)), QString::fromUtf8(c.quoted)) << c.value;
}

TEST(OdbcConnectionString, FreeTdsStringCarriesValuesAsData)
{
    TUniConnectionData data = sampleData();
    data.password = QStringLiteral("a;b}");
    data.database = QStringLiteral("Kasse;UID=evil");
    EXPECT_EQ(SqlServerProvider::connectionString(data, QStringLiteral("FreeTDS")),
              QStringLiteral("DRIVER={FreeTDS};SERVER={srv01};PORT={1433};DATABASE={Kasse;UID=evil};UID={sa};"
                             "PWD={a;b}}};TDS_Version=7.4;"));
    data.port = -1;
    data.database.clear();
    EXPECT_EQ(SqlServerProvider::connectionString(data, QStringLiteral("FreeTDS")),
              QStringLiteral("DRIVER={FreeTDS};SERVER={srv01};UID={sa};PWD={a;b}}};TDS_Version=7.4;"));
}

TEST(OdbcConnectionString, MicrosoftDriverTakesPortInServer)
{
    EXPECT_EQ(
        SqlServerProvider::connectionString(sampleData(), QStringLiteral("ODBC Driver 18 for SQL Server")),
        QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER={srv01,1433};DATABASE={Kasse};"
                       "UID={sa};PWD={geheim};"));
}

TEST(FreeTdsConnection, ClosedLoopbackPortFailsFastAsUnreachable)
{
    if (!freeTdsInstalled())
        GTEST_SKIP() << "FreeTDS-ODBC-Treiber fehlt";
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
    KVT_REQUIRE_TEST_DATABASE(config);
    if (!freeTdsInstalled())
        GTEST_SKIP() << "FreeTDS-ODBC-Treiber fehlt";
    auto connection = sqlServerConnection(quint16(config->port), 15);
    qint64 elapsed = 0;
    const QString message = connectError(*connection, elapsed);
    EXPECT_TRUE(message.startsWith(QLatin1String("Verbindungsaufbau fehlgeschlagen")))
        << message.toStdString();
    EXPECT_LT(elapsed, 10000);
}

TEST(FreeTdsConnection, SilentServerEndsWithinTheLoginTimeout)
{
    if (!freeTdsInstalled())
        GTEST_SKIP() << "FreeTDS-ODBC-Treiber fehlt";
    kvt::test::SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    auto connection = sqlServerConnection(listener.port(), 2);
    qint64 elapsed = 0;
    const QString message = connectError(*connection, elapsed);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Zeitüberschreitung beim Verbindungsaufbau")))
        << message.toStdString();
    EXPECT_GE(elapsed, 1500);
    EXPECT_LT(elapsed, 15000) << "the login time-out was not applied";
}

TEST(FreeTdsConnection, RetryConnectsAfreshAfterAFailure)
{
    if (!freeTdsInstalled())
        GTEST_SKIP() << "FreeTDS-ODBC-Treiber fehlt";
    auto connection = sqlServerConnection(kvt::test::closedLoopbackPort(), 15);
    EXPECT_THROW(connection->Connect(), EUniError);
    const QString firstName = connection->connectionName();
    EXPECT_THROW(connection->PerformConnect(true), EUniError);
    EXPECT_NE(connection->connectionName(), firstName);
    EXPECT_FALSE(QSqlDatabase::contains(firstName));
}
