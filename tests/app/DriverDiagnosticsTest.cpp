// The failures of the real SQL Server driver (FreeTDS) as the dialog reports them: each with its
// class and the line on what to check. test_app registers a stand-in for the driver; this program
// does not.

#include "platform/sql/DriverError.h"
#include "tests/support/RequiredTool.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TdsListener.h"

namespace kvt::test {
namespace {

using kvt::sql::FailureClass;

// The message of the connect's error and the driver's native code in it.
std::pair<QString, int> connectError(const QString &server, quint16 port)
{
    TUniConnection connection;
    connection.setProviderName(QStringLiteral("SQL Server"));
    connection.setServer(server);
    connection.setPort(port);
    connection.setUsername(QStringLiteral("sa"));
    connection.setPassword(QStringLiteral("x"));
    connection.setDatabase(QStringLiteral("master"));
    connection.SpecificOptions().setValues(QStringLiteral("ConnectionTimeout"), QStringLiteral("1"));
    try {
        connection.connectServingEvents();
    } catch (const EUniError &error) {
        return {error.Message(), error.ErrorCode()};
    }
    ADD_FAILURE() << "connected without a SQL Server";
    return {};
}

TEST(FreeTdsDiagnostics, EachConnectFailureNamesItsClassAndWhatToCheck)
{
    KVT_REQUIRE_TOOL(freeTdsOdbcInstalled(), "FreeTDS-ODBC-Treiber", "tdsodbc");
    SilentListener silent;
    TdsListener refusing;
    struct Case
    {
        const char *what;
        QString server;
        quint16 port;
        FailureClass failure;
        int nativeCode;
    };
    std::vector<Case> cases = {
        // A name the resolver refuses itself: no query leaves the machine.
        {"unknown host name", QStringLiteral("nicht!da.invalid"), 1433, FailureClass::HostNotFound, 20013},
        {"closed port", QStringLiteral("127.0.0.1"), closedLoopbackPort(), FailureClass::ConnectionRefused,
         20009},
        {"silent listener", QStringLiteral("127.0.0.1"), silent.port(), FailureClass::Timeout, 0},
        {"login refused", QStringLiteral("127.0.0.1"), refusing.port(), FailureClass::LoginFailed, 18456},
    };
    if (const auto db = mysqlConfig())
        cases.push_back({"a MariaDB port", db->host, quint16(db->port), FailureClass::NoSqlServer, 20002});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [message, code] = connectError(c.server, c.port);
        EXPECT_EQ(code, c.nativeCode);
        EXPECT_TRUE(message.startsWith(kvt::sql::failureClassText(c.failure) + QLatin1String(": [FreeTDS]")))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(QLatin1Char('\n') + kvt::sql::failureCheckHint(c.failure)))
            << message.toStdString();
    }
}

} // namespace
} // namespace kvt::test
