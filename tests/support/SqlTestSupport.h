#pragma once

// Helpers of the data-access tests: loopback peers and a connection to the test MariaDB.

#include "platform/rtl/Exceptions.h"
#include "platform/sql/UniConnection.h"
#include "tests/support/TestDatabase.h"

#include <QTcpServer>

#include <memory>

namespace kvt::test {

// A TCP port on 127.0.0.1 on which nothing listens (bound once, then released).
quint16 closedLoopbackPort();

// A listener on 127.0.0.1 that takes every connection into its backlog and never says a word:
// a server that hangs during the login.
class SilentListener
{
public:
    SilentListener();
    quint16 port() const { return FServer.serverPort(); }

private:
    QTcpServer FServer;
};

// A connection with the test database's data (provider "MySQL"), not yet connected.
std::unique_ptr<TUniConnection> mysqlConnection(const MySqlConfig &config);

} // namespace kvt::test
