/*
 * Reads the test server's connection data from KVT_TEST_MYSQL_* variables and says whether a
 * missing server must fail the test rather than skip it.
 */
#include "tests/support/TestDatabase.h"

namespace kvt::test {

std::optional<MySqlConfig> mysqlConfig()
{
    const QString host = qEnvironmentVariable("KVT_TEST_MYSQL_HOST");
    const QString port = qEnvironmentVariable("KVT_TEST_MYSQL_PORT");
    // Host and port alone decide whether a server exists; the other variables may stay empty.
    if (host.isEmpty() || port.isEmpty())
        return std::nullopt;
    MySqlConfig config;
    config.host = host;
    // A non-numeric port becomes 0.
    config.port = port.toInt();
    config.user = qEnvironmentVariable("KVT_TEST_MYSQL_USER");
    config.password = qEnvironmentVariable("KVT_TEST_MYSQL_PASSWORD");
    config.database = qEnvironmentVariable("KVT_TEST_MYSQL_DATABASE");
    config.socket = qEnvironmentVariable("KVT_TEST_MYSQL_SOCKET");
    return config;
}

bool databaseRequired()
{
    // Only exactly "1" requires the server.
    return qEnvironmentVariable("KVT_TEST_REQUIRE_DB") == QLatin1String("1");
}

} // namespace kvt::test
