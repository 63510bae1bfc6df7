#pragma once

// A throwaway PostgreSQL server for one test, started the way scripts/test-db starts MariaDB:
// initdb into a temporary folder, the server bound to 127.0.0.1 on a free port with its own socket
// folder, trust login for the user postgres. The destructor stops it (pg_ctl stop -m immediate, then
// the postmaster's PID), also when the test failed. PostgreSQL refuses to run as root: under root
// (as in CI) the cluster belongs to the system user postgres (or nobody), and only the server runs as
// that user.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kvt::test {

class PostgresServer
{
public:
    // The folder of initdb, pg_ctl and psql of the newest installed PostgreSQL (Debian keeps them
    // under /usr/lib/postgresql/<version>/bin); empty when none is installed.
    static QString binDir();

    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Creates and starts the cluster; false with the reason (and the server's log) in error.
    bool start(QString &error);
    int port() const { return FPort; }

    struct Result
    {
        bool ok = false; // ran and exited with 0
        QByteArray out;
        QByteArray err;
    };
    // psql -X against the database postgres as user postgres, stopping at the first error, with the
    // given client encoding (PGCLIENTENCODING).
    Result psql(const QStringList &arguments, const QString &clientEncoding = QStringLiteral("UTF8")) const;

private:
    bool runAsOwner(const QString &program, const QStringList &arguments, QString &output) const;
    void stop();

    QTemporaryDir FDir;
    QString FBin;
    int FPort = 0;
    bool FRunning = false;
    unsigned FOwnerUid = 0;
    unsigned FOwnerGid = 0;
    bool FSwitchUser = false;
};

} // namespace kvt::test
