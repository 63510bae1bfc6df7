#include "platform/sql/SqlServerProvider.h"

#include "platform/sql/DriverError.h"
#include "platform/sql/OdbcSupport.h"
#include "platform/sql/ProviderOptions.h"
#include "platform/sql/ServerDirectory.h"

#include <utility>

namespace kvt::sql {

namespace {

// Native codes: FreeTDS's own client errors (200xx) and SQL Server's messages.
enum SqlServerErrorCode
{
    TDS_CONNECTION_FAILED = 20002, // something answered, but did not speak TDS
    TDS_CONNECTION_TIMED_OUT = 20003,
    TDS_UNABLE_TO_CONNECT = 20009, // refused, unreachable, unknown host
    TDS_UNKNOWN_HOST = 20012,
    MSSQL_LOCK_TIMEOUT = 1222,
    MSSQL_ARITHMETIC_OVERFLOW = 8115,
    MSSQL_STRING_TRUNCATED = 8152,
    MSSQL_STRING_TRUNCATED_IN_COLUMN = 2628,
    MSSQL_LOGIN_FAILED = 18456,
    MSSQL_CANNOT_OPEN_DATABASE = 4060,
    MSSQL_DATABASE_DOES_NOT_EXIST = 911,
};

// The longest user name, password or database the TDS login carries (in UTF-16 units).
constexpr int FreeTdsMaxLoginValueLength = 128;

bool isFreeTds(const QString &driver)
{
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

} // namespace

void checkNoCompactEdition(const TStringList *specificOptions)
{
    if (!specificOptions)
        return;
    const QString oledbProvider =
        specificOption(*specificOptions, QStringLiteral("SQL Server"), QStringLiteral("OLEDBProvider"));
    if (oledbProvider.compare(QLatin1String("prCompact"), Qt::CaseInsensitive) == 0)
        throw EUniError(QStringLiteral("SQL Server Compact (OLEDBProvider=prCompact) steht auf diesem System "
                                       "nicht zur Verfügung"));
}

QString SqlServerProvider::odbcDriver()
{
    const QStringList drivers = odbc::installedDrivers();
    for (const QString &preferred :
         {QStringLiteral("ODBC Driver 18 for SQL Server"), QStringLiteral("ODBC Driver 17 for SQL Server")}) {
        if (drivers.contains(preferred, Qt::CaseInsensitive))
            return preferred;
    }
    for (const QString &driver : drivers) {
        if (isFreeTds(driver))
            return driver;
    }
    return QString();
}

QStringList SqlServerProvider::ServerList() const
{
    return serverList(freeTdsServerNames(freeTdsConfigFiles()),
                      {QStringLiteral("FreeTDS"), QStringLiteral("SQL Server")});
}

QString SqlServerProvider::connectionString(const TUniConnectionData &data, const QString &odbcDriver)
{
    const bool freeTds = isFreeTds(odbcDriver);
    if (freeTds) {
        // FreeTDS cuts longer login values without a word (the login packet holds 128 units each).
        for (const auto &[value, field] :
             {std::pair{&data.username, "Anmeldename"}, std::pair{&data.password, "Passwort"},
              std::pair{&data.database, "Datenbank"}}) {
            if (value->size() > FreeTdsMaxLoginValueLength)
                odbc::refuseValue(QString::fromUtf8(field),
                                  QStringLiteral("er ist länger als %1 Zeichen, FreeTDS würde ihn kürzen")
                                      .arg(FreeTdsMaxLoginValueLength));
        }
    }
    const QString server = QStringLiteral("Server");
    odbc::ConnectionString text(freeTds ? odbc::BraceRule::FreeTds : odbc::BraceRule::Standard);
    text.add(QStringLiteral("DRIVER"), odbcDriver, QStringLiteral("ODBC-Treiber"));
    if (freeTds) {
        // A server taken from the server list may name a freetds.conf section rather than a host.
        const bool configured =
            freeTdsServerNames(freeTdsConfigFiles()).contains(data.server, Qt::CaseInsensitive);
        text.add(configured ? QStringLiteral("SERVERNAME") : QStringLiteral("SERVER"), data.server, server);
        // After the server: FreeTDS takes the last port it reads, and "host,port" in SERVER sets one.
        if (data.port != -1)
            text.add(QStringLiteral("PORT"), QString::number(data.port), QStringLiteral("Port"));
    } else {
        text.add(QStringLiteral("SERVER"),
                 data.port == -1 ? data.server : data.server + QLatin1Char(',') + QString::number(data.port),
                 server);
    }
    if (!data.database.isEmpty())
        text.add(QStringLiteral("DATABASE"), data.database, QStringLiteral("Datenbank"));
    text.add(QStringLiteral("UID"), data.username, QStringLiteral("Anmeldename"));
    text.add(QStringLiteral("PWD"), data.password, QStringLiteral("Passwort"));
    if (freeTds)
        text.addLiteral(QStringLiteral("TDS_Version"), QStringLiteral("7.4"));
    return text.toString();
}

QSqlDatabase SqlServerProvider::addDatabase(const TUniConnectionData &data,
                                            const QString &connectionName) const
{
    checkNoCompactEdition(data.specificOptions);
    const QString driver = odbcDriver();
    if (driver.isEmpty())
        throw EUniError(QStringLiteral("Für SQL Server ist kein ODBC-Treiber installiert (FreeTDS oder "
                                       "Microsoft ODBC Driver 17/18 for SQL Server)"));
    // Built before the Qt connection exists, so that a refused value leaves none behind.
    const QString text = connectionString(data, driver);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
    db.setDatabaseName(text);
    // Without a login time-out FreeTDS can wait minutes for a server that accepts and never answers.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(data.loginTimeoutSeconds));
    return db;
}

EUniError SqlServerProvider::makeError(const QSqlError &error) const
{
    const QString text = driverMessage(error);
    FailureClass failure = FailureClass::None;
    switch (nativeErrorCode(error)) {
    case TDS_UNABLE_TO_CONNECT:
    case TDS_UNKNOWN_HOST:
        failure = FailureClass::Unreachable;
        break;
    case TDS_CONNECTION_FAILED:
        failure = FailureClass::NoSqlServer;
        break;
    case TDS_CONNECTION_TIMED_OUT:
        failure = FailureClass::Timeout;
        break;
    case MSSQL_LOGIN_FAILED:
        failure = FailureClass::LoginFailed;
        break;
    case MSSQL_CANNOT_OPEN_DATABASE:
    case MSSQL_DATABASE_DOES_NOT_EXIST:
        failure = FailureClass::UnknownDatabase;
        break;
    case MSSQL_LOCK_TIMEOUT:
        failure = FailureClass::RecordLocked;
        break;
    case MSSQL_ARITHMETIC_OVERFLOW:
        failure = FailureClass::ValueOutOfRange;
        break;
    case MSSQL_STRING_TRUNCATED:
    case MSSQL_STRING_TRUNCATED_IN_COLUMN:
        failure = FailureClass::ValueTooLong;
        break;
    default:
        // FreeTDS reports its login time-out as SQLSTATE HYT00 without a native code.
        if (text.contains(QLatin1String("Timeout expired"), Qt::CaseInsensitive) ||
            text.contains(QLatin1String("Login timeout"), Qt::CaseInsensitive))
            failure = FailureClass::Timeout;
        else if (text.contains(QLatin1String("Login failed"), Qt::CaseInsensitive))
            failure = FailureClass::LoginFailed;
        break;
    }
    return classifiedError(failure, error);
}

QString SqlServerProvider::quoteIdentifier(const QString &name) const
{
    QString escaped = name;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

QString SqlServerProvider::lockRowStatement(const QString &table, const QString &columns,
                                            const QString &whereClause) const
{
    return QStringLiteral("SELECT %1 FROM %2 WITH (UPDLOCK, ROWLOCK, NOWAIT) WHERE %3")
        .arg(columns, table, whereClause);
}

} // namespace kvt::sql
