/*
 * Checks how the ADO connection wrapper builds its OLE DB connection string from separate
 * properties, and how Connect reports failures. The string stays empty until a setter changes a
 * value. setLikeTheDialog applies the setters in a fixed order, so results can be compared with
 * exampleString character for character. Later tests parse the string back with kvt::oledb to show
 * that quoted values stay whole. They also use local TDS listeners to see which login actually
 * reaches a server when values are crafted to change the connection's target.
 */
#include "lib/KVTADODatabase.h"

#include "platform/sql/OleDbConnectionString.h"
#include "tests/support/RequiredTool.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TdsListener.h"

#include <gtest/gtest.h>

namespace {

// Expected string for database Kasse, an empty password, port 1433, server srv01 and user sa; the
// port is joined to the server as srv01,1433.
const QString exampleString =
    QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;Password=;User ID=sa;"
                   "Initial Catalog=Kasse;Network Library=DBMSSOCN;Data Source=srv01,1433;");

// The dialog's calling order: database, password, port, server, user name.
void setLikeTheDialog(TKVTADOConnection &connection, const QString &database, const QString &password,
                      int port, const QString &server, const QString &username)
{
    connection.SetDatabase(database);
    connection.SetPassword(password);
    connection.SetPort(port);
    connection.SetServer(server);
    connection.SetUsername(username);
}

// Connects and returns the ADO error's message (empty when the connect succeeded).
QString connectMessage(TKVTADOConnection &connection)
{
    // Only EOleException is turned into a message; any other exception leaves the calling test.
    try {
        connection.Connect();
    } catch (const EOleException &error) {
        return error.Message();
    }
    return QString();
}

} // namespace

TEST(TKVTADOConnection, StartsClosedWithFixedSettingsAndNoString)
{
    TKVTADOConnection connection;
    // Fixed defaults: a five-second timeout, a server-side cursor and no login prompt.
    EXPECT_EQ(connection.ConnectionTimeout(), 5);
    EXPECT_EQ(connection.CursorLocation(), TCursorLocation::clUseServer);
    EXPECT_FALSE(connection.LoginPrompt());
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(connection.Port(), 0);
    EXPECT_TRUE(connection.Username().isEmpty());
    EXPECT_TRUE(connection.ConnectionString().isEmpty());
    connection.SetPort(0); // equal value: still no string
    EXPECT_TRUE(connection.ConnectionString().isEmpty());
}

TEST(TKVTADOConnection, BuildsTheExampleStringExactly)
{
    TKVTADOConnection connection;
    setLikeTheDialog(connection, QStringLiteral("Kasse"), QString(), 1433, QStringLiteral("srv01"),
                     QStringLiteral("sa"));
    EXPECT_EQ(connection.ConnectionString(), exampleString);
}

TEST(TKVTADOConnection, PortZeroDropsThePortAndBackAddsIt)
{
    TKVTADOConnection connection;
    setLikeTheDialog(connection, QStringLiteral("Kasse"), QString(), 1433, QStringLiteral("srv01"),
                     QStringLiteral("sa"));
    // Port 0 leaves Data Source as the bare server name; setting 1433 again restores the exact
    // example string.
    connection.SetPort(0);
    EXPECT_TRUE(connection.ConnectionString().endsWith(QLatin1String("Data Source=srv01;")));
    connection.SetPort(1433);
    EXPECT_EQ(connection.ConnectionString(), exampleString);
}

TEST(TKVTADOConnection, ProviderNameIsStoredButNotInTheString)
{
    TKVTADOConnection connection;
    setLikeTheDialog(connection, QStringLiteral("Kasse"), QString(), 1433, QStringLiteral("srv01"),
                     QStringLiteral("sa"));
    // ProviderName is only stored; the Provider keyword in the string stays SQLOLEDB.1.
    connection.SetProviderName(QStringLiteral("MySQL"));
    EXPECT_EQ(connection.ProviderName(), QStringLiteral("MySQL"));
    EXPECT_EQ(connection.ConnectionString(), exampleString);
}

TEST(TKVTADOConnection, ValuesCannotAddKeywords)
{
    TKVTADOConnection connection;
    // The password holds a semicolon and a keyword, the user a double quote, and the database an
    // equals sign; each must parse back as one unchanged value.
    const QString password = QStringLiteral("x;Data Source=evil");
    const QString user = QStringLiteral("o\"brien");
    setLikeTheDialog(connection, QStringLiteral("Kasse=1"), password, 1433, QStringLiteral("srv01"), user);
    // A value containing a semicolon is wrapped in double quotes, so it cannot end the attribute
    // early.
    EXPECT_TRUE(connection.ConnectionString().contains(QLatin1String("Password=\"x;Data Source=evil\";")));
    const auto attributes = kvt::oledb::parse(connection.ConnectionString());
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("Password")), password);
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("User ID")), user);
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("Initial Catalog")), QStringLiteral("Kasse=1"));
    EXPECT_EQ(kvt::oledb::value(attributes, QStringLiteral("Data Source")), QStringLiteral("srv01,1433"));
}

TEST(TKVTADOConnection, TextsCompareCaseSensitively)
{
    TKVTADOConnection connection;
    connection.SetServer(QStringLiteral("srv01"));
    // A value that differs only in case still counts as a change and reaches the string.
    connection.SetServer(QStringLiteral("SRV01"));
    EXPECT_TRUE(connection.ConnectionString().contains(QLatin1String("Data Source=SRV01;")));
}

TEST(TKVTADOConnection, ConnectRaisesTheAdoErrorAndStaysClosed)
{
    TKVTADOConnection connection;
    setLikeTheDialog(connection, QStringLiteral("master"), QStringLiteral("x"),
                     kvt::test::closedLoopbackPort(), QStringLiteral("127.0.0.1"), QStringLiteral("sa"));
    EXPECT_THROW(connection.Connect(), EOleException);
    EXPECT_FALSE(connection.Connected());
    // Calling DisConnect on a connection that never opened leaves it closed.
    connection.DisConnect();
    EXPECT_FALSE(connection.Connected());
}

TEST(TKVTADOConnection, HostileValuesArriveExactlyOrAreRefused)
{
    KVT_REQUIRE_TOOL(kvt::test::freeTdsOdbcInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    using kvt::test::TdsLogin;
    // Each row pairs a setter with the login field in which a listener records that value, so one
    // loop covers user name, password and database.
    const struct
    {
        const char *label;
        void (TKVTADOConnection::*set)(const QString &);
        QString TdsLogin::*slot;
    } inputs[] = {
        {"Anmeldename", &TKVTADOConnection::SetUsername, &TdsLogin::userName},
        {"Passwort", &TKVTADOConnection::SetPassword, &TdsLogin::password},
        {"Datenbank", &TKVTADOConnection::SetDatabase, &TdsLogin::database},
    };
    // The values the other two fields keep while one field gets a hostile value.
    const TdsLogin base{QStringLiteral("sa"), QStringLiteral("x"), QStringLiteral("master"), QString(), 0};
    kvt::test::TdsListener other; // where the exploits try to send the login
    ASSERT_NE(other.port(), 0);
    for (const auto &input : inputs) {
        // Every hostile value gets a fresh listener and a fresh connection, so a login from one
        // case cannot count in another.
        for (const auto &hostile : kvt::test::hostileLoginValues(other.port())) {
            SCOPED_TRACE(std::string(input.label) + ": " + hostile.what);
            kvt::test::TdsListener server;
            ASSERT_NE(server.port(), 0);
            TKVTADOConnection connection;
            setLikeTheDialog(connection, base.database, base.password, server.port(),
                             QStringLiteral("127.0.0.1"), base.userName);
            (connection.*input.set)(hostile.value);
            const QString message = connectMessage(connection);
            // Judges, from the listener's record and the returned message, whether the value
            // arrived unchanged in its own field or the login was refused.
            kvt::test::expectCarriedOrRefused(server, hostile, QString::fromUtf8(input.label), input.slot,
                                              base, message);
            EXPECT_FALSE(connection.Connected());
        }
    }
    // No case may have reached the second listener.
    EXPECT_EQ(other.connectionCount(), 0);
}

TEST(TKVTADOConnection, ServerCannotRedirectTheLogin)
{
    KVT_REQUIRE_TOOL(kvt::test::freeTdsOdbcInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    kvt::test::TdsListener server;
    kvt::test::TdsListener other;
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(other.port(), 0);
    const QString otherPort = QString::number(other.port());

    TKVTADOConnection connection;
    setLikeTheDialog(connection, QStringLiteral("master"), QStringLiteral("x"), server.port(),
                     QStringLiteral("127.0.0.1};PORT=%1;X=").arg(otherPort), QStringLiteral("sa"));
    const QString refused = connectMessage(connection);
    EXPECT_TRUE(refused.contains(QStringLiteral("„Server“"))) << refused.toStdString();
    EXPECT_EQ(server.connectionCount(), 0);

    // "server,port" is the data source's own syntax; the Port property, given after it, wins.
    connection.SetServer(QStringLiteral("127.0.0.1,%1").arg(otherPort));
    connectMessage(connection);
    // Exactly one login, as user sa, reaches the listener on the Port property, and none reaches
    // the port written after the comma.
    ASSERT_EQ(server.logins().size(), 1u);
    EXPECT_EQ(server.logins().front().userName, QStringLiteral("sa"));
    EXPECT_EQ(other.connectionCount(), 0);
}
