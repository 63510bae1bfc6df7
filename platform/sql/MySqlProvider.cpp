#include "platform/sql/MySqlProvider.h"

#include "platform/sql/DriverError.h"
#include "platform/sql/ServerDirectory.h"

namespace kvt::sql {

namespace {

// Client and server error numbers of MySQL/MariaDB that tell the class of a failure.
enum MySqlErrorCode
{
    ER_DBACCESS_DENIED_ERROR = 1044,
    ER_ACCESS_DENIED_ERROR = 1045,
    ER_BAD_DB_ERROR = 1049,
    ER_LOCK_WAIT_TIMEOUT = 1205,
    ER_WARN_DATA_OUT_OF_RANGE = 1264,
    ER_DATA_TOO_LONG = 1406,
    ER_ACCESS_DENIED_NO_PASSWORD_ERROR = 1698,
    ER_LOCK_NOWAIT = 3572, // MySQL 8's answer to NOWAIT
    CR_CONNECTION_ERROR = 2002,
    CR_CONN_HOST_ERROR = 2003,
    CR_UNKNOWN_HOST = 2005,
    CR_SERVER_GONE_ERROR = 2006,
    CR_SERVER_LOST = 2013,
    CR_SERVER_LOST_EXTENDED = 2055,
};

bool mentionsTimeout(const QString &text)
{
    // libmariadb appends the system error: 110 is ETIMEDOUT on Linux.
    return text.contains(QLatin1String("timed out"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("system error: 110")) || text.contains(QLatin1String("(110)"));
}

} // namespace

QString MySqlProvider::driverName()
{
    return QSqlDatabase::isDriverAvailable(QStringLiteral("QMARIADB")) ? QStringLiteral("QMARIADB")
                                                                       : QStringLiteral("QMYSQL");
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
    case ER_DBACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        failure = FailureClass::LoginFailed;
        break;
    case ER_BAD_DB_ERROR:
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
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
        failure = mentionsTimeout(driverMessage(error)) ? FailureClass::Timeout : FailureClass::Unreachable;
        break;
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
        failure = mentionsTimeout(driverMessage(error)) ? FailureClass::Timeout : FailureClass::NoSqlServer;
        break;
    default:
        break;
    }
    return classifiedError(failure, error);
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
