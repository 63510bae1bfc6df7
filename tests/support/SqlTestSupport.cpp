/*
 * Supplies loopback endpoints for connection-failure tests, and a MySQL-provider connection built
 * from the test database settings but not yet connected.
 */
#include "tests/support/SqlTestSupport.h"

#include <QHostAddress>

namespace kvt::test {

quint16 closedLoopbackPort()
{
    QTcpServer server;
    // Port 1 is returned when no listener could be opened.
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

SilentListener::SilentListener()
{
    FServer.setMaxPendingConnections(64);
    // Nothing ever takes connections out of the backlog, so clients connect but never get a reply.
    FServer.listen(QHostAddress::LocalHost);
}

std::unique_ptr<TUniConnection> mysqlConnection(const MySqlConfig &config)
{
    auto connection = std::make_unique<TUniConnection>();
    connection->setProviderName(QStringLiteral("MySQL"));
    connection->setServer(config.host);
    connection->setPort(config.port);
    connection->setUsername(config.user);
    connection->setPassword(config.password);
    connection->setDatabase(config.database);
    return connection;
}

} // namespace kvt::test
