#include "platform/sql/MySqlProvider.h"

#include "platform/sql/DriverError.h"
#include "platform/sql/MySqlCursor.h"
#include "platform/sql/ServerDirectory.h"

#include <mysql.h>

namespace kvt::sql {

namespace {

// Client and server error numbers of MySQL/MariaDB that tell the class of a failure.
enum MySqlErrorCode
{
    ER_DBACCESS_DENIED_ERROR = 1044, // the user may not open that database (or it does not exist)
    ER_ACCESS_DENIED_ERROR = 1045,
    ER_BAD_DB_ERROR = 1049,
    ER_LOCK_WAIT_TIMEOUT = 1205,
    ER_WARN_DATA_OUT_OF_RANGE = 1264,
    ER_DATA_TOO_LONG = 1406,
    ER_ACCESS_DENIED_NO_PASSWORD_ERROR = 1698,
    ER_SECURE_TRANSPORT_REQUIRED = 3159, // MySQL's answer to a plain login under require_secure_transport
    ER_LOCK_NOWAIT = 3572,               // MySQL 8's answer to NOWAIT
    CR_CONNECTION_ERROR = 2002,
    CR_CONN_HOST_ERROR = 2003,
    CR_UNKNOWN_HOST = 2005,
    CR_SERVER_GONE_ERROR = 2006,
    CR_SERVER_LOST = 2013,
    CR_SSL_CONNECTION_ERROR = 2026,
    CR_SERVER_LOST_EXTENDED = 2055,
};

// The system error numbers libmariadb appends to its connect errors.
enum SystemError
{
    SYS_ENETUNREACH = 101,
    SYS_ETIMEDOUT = 110,
    SYS_EHOSTUNREACH = 113,
};

// A TCP connect that failed: by the system's reason where libmariadb gives a telling one. A refused
// connect arrives with varying numbers (111, or 115 from its non-blocking connect).
FailureClass connectFailure(int systemError)
{
    switch (systemError) {
    case SYS_ETIMEDOUT:
        return FailureClass::Timeout;
    case SYS_ENETUNREACH:
    case SYS_EHOSTUNREACH:
        return FailureClass::Unreachable;
    default:
        return FailureClass::ConnectionRefused;
    }
}

const QString kTestTable = QStringLiteral("kvtTestTabelle");

} // namespace

QString MySqlProvider::driverName()
{
    // Asking for the drivers walks Qt's plugin list: once per process is enough.
    static const QString name = QSqlDatabase::isDriverAvailable(QStringLiteral("QMARIADB"))
                                    ? QStringLiteral("QMARIADB")
                                    : QStringLiteral("QMYSQL");
    return name;
}

QStringList MySqlProvider::ServerList() const
{
    return serverList({}, {QStringLiteral("MySQL"), QStringLiteral("MariaDB")});
}

QSqlDatabase MySqlProvider::addDatabase(const TUniConnectionData &data, const QString &connectionName) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName(), connectionName);
    db.setHostName(data.server);
    db.setPort(data.port == -1 ? DefaultPort() : data.port);
    db.setUserName(data.username);
    db.setPassword(data.password);
    db.setDatabaseName(data.database);
    // Without a connect time-out libmariadb waits for the operating system's TCP time-out.
    // CLIENT_FOUND_ROWS: an UPDATE reports the rows it found, not only those whose values changed
    // (as SQL Server does), so that a keyed write can tell "row gone" from "value unchanged".
    db.setConnectOptions(
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;CLIENT_FOUND_ROWS").arg(data.loginTimeoutSeconds));
    return db;
}

EUniError MySqlProvider::makeError(const QSqlError &error) const
{
    FailureClass failure = FailureClass::None;
    switch (nativeErrorCode(error)) {
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        failure = FailureClass::LoginFailed;
        break;
    case ER_BAD_DB_ERROR:
    case ER_DBACCESS_DENIED_ERROR:
        failure = FailureClass::UnknownDatabase;
        break;
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_NOWAIT:
        failure = FailureClass::RecordLocked;
        break;
    case ER_WARN_DATA_OUT_OF_RANGE:
        failure = FailureClass::ValueOutOfRange;
        break;
    case ER_DATA_TOO_LONG:
        failure = FailureClass::ValueTooLong;
        break;
    case CR_UNKNOWN_HOST:
        failure = FailureClass::HostNotFound;
        break;
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
        failure = connectFailure(systemErrorNumber(driverMessage(error)));
        break;
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
        // Lost while connecting, waiting for the server's greeting: a time-out, or a peer that is no
        // MySQL server. Lost later, during a statement, the driver's text says it all.
        if (error.type() == QSqlError::ConnectionError)
            failure = systemErrorNumber(driverMessage(error)) == SYS_ETIMEDOUT ? FailureClass::Timeout
                                                                               : FailureClass::NoSqlServer;
        break;
    case CR_SSL_CONNECTION_ERROR:
    case ER_SECURE_TRANSPORT_REQUIRED:
        failure = FailureClass::TlsFailed;
        break;
    default:
        break;
    }
    return classifiedError(failure, error);
}

TUniServerInfo MySqlProvider::serverInfo(const QSqlDatabase &db) const
{
    TUniServerInfo info;
    MYSQL *handle = mysqlHandle(db);
    if (!handle)
        return info;
    // The version from the server's greeting, as SELECT VERSION() gives it; no round trip.
    const QString version = QString::fromUtf8(mysql_get_server_info(handle));
    const bool mariaDb = version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
    info.product = (mariaDb ? QStringLiteral("MariaDB ") : QStringLiteral("MySQL ")) + version;
    info.encrypted = mysql_get_ssl_cipher(handle) != nullptr;
    return info;
}

QStringList MySqlProvider::writeCheckStatements(const QSqlDatabase &db) const
{
    MYSQL *handle = mysqlHandle(db);
    return writeCheckStatementsFor(
        handle && QString::fromUtf8(mysql_get_server_info(handle)).contains(QLatin1String("MariaDB")));
}

QStringList MySqlProvider::writeCheckStatementsFor(bool mariaDb)
{
    // MariaDB and MySQL ask for the right to drop even when the table does not exist; MariaDB's
    // anonymous block drops only a table that is there.
    const QString drop =
        mariaDb ? QStringLiteral("BEGIN NOT ATOMIC IF EXISTS (SELECT 1 FROM information_schema.TABLES WHERE "
                                 "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%1') THEN DROP TABLE `%1`; "
                                 "END IF; END")
                      .arg(kTestTable)
                : QStringLiteral("DROP TABLE IF EXISTS `%1`").arg(kTestTable);
    return {drop,
            QStringLiteral("CREATE TABLE `%1` (`id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                           "`text` VARCHAR(300) NULL)")
                .arg(kTestTable),
            QStringLiteral("INSERT INTO `%1` (`text`) VALUES ('Testeintrag')").arg(kTestTable),
            QStringLiteral("SELECT * FROM `%1`").arg(kTestTable), drop};
}

QString MySqlProvider::quoteIdentifier(const QString &name) const
{
    QString escaped = name;
    escaped.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + escaped + QLatin1Char('`');
}

QString MySqlProvider::lockRowStatement(const QString &table, const QString &columns,
                                        const QString &whereClause) const
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 FOR UPDATE NOWAIT").arg(columns, table, whereClause);
}

} // namespace kvt::sql
