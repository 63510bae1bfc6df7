/*
 * Sets up a private PostgreSQL cluster in a temporary folder and runs psql against it. start picks
 * the newest installed binaries, runs initdb, then pg_ctl start on a freshly chosen loopback port,
 * retrying with a new port up to five times. Under root, runAsOwner runs those programs as another
 * user. stop, also called by the destructor, asks pg_ctl for an immediate shutdown and falls back
 * to SIGKILL on the PID read from postmaster.pid.
 */
#include "tests/support/PostgresServer.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvt::test {

namespace {

// Two minutes for each run of initdb, pg_ctl or psql; past that the child is killed and the call
// reports failure.
constexpr int kTimeoutMs = 120000;

// A port of 127.0.0.1 that is free at this moment (the kernel's choice for port 0).
int freeLoopbackPort()
{
    // 0 means no port could be had. The port is only free at this moment, so the server may still
    // lose it to another process, which the retry loop in start covers.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString readText(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

QString PostgresServer::binDir()
{
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Numeric collation orders the version folders by number, 9 before 16, where plain string
    // order would put 16 first.
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), numeric);
    // Going from the newest down, the first folder that holds all three tools wins; a version
    // missing one is skipped.
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() &&
            QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable() &&
            QFileInfo(bin + QStringLiteral("/psql")).isExecutable())
            return bin;
    }
    return QString();
}

PostgresServer::~PostgresServer()
{
    stop();
}

bool PostgresServer::runAsOwner(const QString &program, const QStringList &arguments, QString &output) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(FDir.path());
    if (FSwitchUser) {
        const uid_t uid = FOwnerUid;
        const gid_t gid = FOwnerGid;
        process.setChildProcessModifier([uid, gid] {
            // This runs in the child before exec. Groups are dropped and the gid is set before
            // setuid, because after giving up root the gid could no longer change. Any failure
            // exits with 126 rather than running the program as root.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }
    process.start(FBin + u'/' + program, arguments);
    const bool finished = process.waitForFinished(kTimeoutMs);
    // Output is read before any kill, so on a timeout it still holds whatever the program wrote.
    output = QString::fromUtf8(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PostgresServer::start(QString &error)
{
    FBin = binDir();
    if (FBin.isEmpty() || !FDir.isValid()) {
        error = QStringLiteral("PostgreSQL fehlt oder kein temporärer Ordner");
        return false;
    }
    if (::geteuid() == 0) {
        const passwd *owner = ::getpwnam("postgres");
        if (!owner)
            owner = ::getpwnam("nobody");
        if (!owner) {
            error = QStringLiteral("kein Benutzer postgres oder nobody für den Server");
            return false;
        }
        FSwitchUser = true;
        FOwnerUid = owner->pw_uid;
        FOwnerGid = owner->pw_gid;
        // The process runs as root, so root owns the temporary folder; initdb, running as the
        // owner, must be able to create the data folder inside it.
        if (::chown(QFile::encodeName(FDir.path()).constData(), FOwnerUid, FOwnerGid) != 0) {
            error = QStringLiteral("chown des Serverordners gescheitert");
            return false;
        }
    }
    const QString data = FDir.filePath(QStringLiteral("data"));
    QString output;
    if (!runAsOwner(QStringLiteral("initdb"),
                    {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                     QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                     QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                    output)) {
        error = QStringLiteral("initdb ist gescheitert:\n") + output;
        return false;
    }
    const QString sockets = FDir.filePath(QStringLiteral("sockets"));
    const QString log = FDir.filePath(QStringLiteral("server.log"));
    if (!QDir().mkpath(sockets) ||
        (FSwitchUser && ::chown(QFile::encodeName(sockets).constData(), FOwnerUid, FOwnerGid) != 0)) {
        error = QStringLiteral("Socketordner nicht angelegt: ") + sockets;
        return false;
    }
    // Each attempt takes a new port, and the loop ends at the first successful start.
    for (int attempt = 0; attempt < 5 && !FRunning; ++attempt) {
        FPort = freeLoopbackPort();
        const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off "
                                               "-c full_page_writes=off")
                                    .arg(FPort)
                                    .arg(sockets);
        FRunning = runAsOwner(QStringLiteral("pg_ctl"),
                              {QStringLiteral("-D"), data, QStringLiteral("-l"), log, QStringLiteral("-w"),
                               QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), options,
                               QStringLiteral("start")},
                              output);
        if (!FRunning)
            stop(); // a port taken meanwhile: a server that half came up goes before the next try
    }
    if (!FRunning)
        error = QStringLiteral("PostgreSQL ist nicht gestartet:\n") + output + readText(log);
    return FRunning;
}

void PostgresServer::stop()
{
    if (FBin.isEmpty() || !FDir.isValid())
        return;
    const QString data = FDir.filePath(QStringLiteral("data"));
    const QString pidFile = data + QStringLiteral("/postmaster.pid");
    // Without postmaster.pid there is no server to stop, for example when initdb failed.
    if (!QFileInfo::exists(pidFile))
        return;
    QString output;
    if (!runAsOwner(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("immediate"),
                     QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"),
                     QStringLiteral("stop")},
                    output)) {
        // pg_ctl could not stop it: the postmaster's PID is the first line of its PID file.
        const qint64 pid = readText(pidFile).section(u'\n', 0, 0).trimmed().toLongLong();
        // An empty or unreadable PID file parses as 0, and kill with 0 would signal the whole
        // process group; 1 is init.
        if (pid > 1)
            ::kill(pid_t(pid), SIGKILL);
    }
    FRunning = false;
}

PostgresServer::Result PostgresServer::psql(const QStringList &arguments, const QString &clientEncoding) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // psql gets the system environment plus PGCLIENTENCODING, so the caller's encoding overrides
    // any inherited value.
    environment.insert(QStringLiteral("PGCLIENTENCODING"), clientEncoding);
    process.setProcessEnvironment(environment);
    // Unlike initdb and pg_ctl, psql runs as the test's own user and reaches the server by TCP on
    // FPort. -X skips any psqlrc, and ON_ERROR_STOP makes the first failing statement end psql
    // with a non-zero status.
    process.start(FBin + QStringLiteral("/psql"),
                  QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                              QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(FPort),
                              QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-d"),
                              QStringLiteral("postgres")} +
                      arguments);
    Result result;
    const bool finished = process.waitForFinished(kTimeoutMs);
    // Both outputs are read even on a timeout, so a hung call still shows what it printed; ok then
    // stays false.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

} // namespace kvt::test
