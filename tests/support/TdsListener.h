#pragma once

// A SQL Server stand-in for login tests: on 127.0.0.1 it answers the client's PRELOGIN (no
// encryption), records the LOGIN7 packet and refuses the login with SQL Server's error 18456, so
// that a connect through the real FreeTDS driver ends at once. It serves in a thread of its own,
// because the connect under test blocks the test's thread.

#include <QString>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt::test {

// One login as the listener received it.
struct TdsLogin
{
    QString userName;
    QString password; // the packet's obfuscation undone
    QString database;
    QString serverName;
    quint16 port = 0; // the listener's port the client reached
};

class TdsListener
{
public:
    TdsListener();
    ~TdsListener();
    TdsListener(const TdsListener &) = delete;
    TdsListener &operator=(const TdsListener &) = delete;

    // 0 when listening failed.
    quint16 port() const { return FPort; }
    std::vector<TdsLogin> logins() const;
    // Every connection accepted, also one that never sent a login.
    int connectionCount() const { return FConnections; }

private:
    void serve(std::promise<quint16> &listening);
    void record(const TdsLogin &login);

    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    mutable std::mutex FMutex;
    std::vector<TdsLogin> FLogins;
    quint16 FPort = 0;
    std::thread FThread;
};

// True when the FreeTDS ODBC driver, the driver the listener answers, is installed.
bool freeTdsOdbcInstalled();

// Values that try to end their attribute in an ODBC connection string, and whether FreeTDS can be
// given them unchanged (carried) or the connect must be refused. otherPort is where the exploits
// try to send the login.
struct HostileLoginValue
{
    const char *what;
    QString value;
    bool carried;
};
std::vector<HostileLoginValue> hostileLoginValues(quint16 otherPort);

// Checks one connect made with hostile in the input labelled field, the other inputs as in expected
// (hostile's value not yet in it): a carried value reached server in exactly one login equal to
// expected with the value in place; a refused one raised errorMessage naming the field before
// anything reached server.
void expectCarriedOrRefused(const TdsListener &server, const HostileLoginValue &hostile, const QString &field,
                            QString TdsLogin::*slot, TdsLogin expected, const QString &errorMessage);

} // namespace kvt::test
