#include "platform/sql/SqlServerProvider.h"

#include "platform/sql/DriverError.h"
#include "platform/sql/OdbcSupport.h"
#include "platform/sql/ProviderOptions.h"
#include "platform/sql/ServerDirectory.h"

#include <QSqlQuery>

#include <utility>

namespace kvt::sql {

namespace {

// Native codes: FreeTDS's own client errors (200xx) and SQL Server's messages.
enum SqlServerErrorCode
{
    TDS_CONNECTION_FAILED = 20002, // something answered, but did not speak TDS
    TDS_CONNECTION_TIMED_OUT = 20003,
    TDS_UNABLE_TO_CONNECT = 20009,   // nothing accepted the connection (refused, or no route)
    TDS_SERVER_NAME_UNKNOWN = 20012, // a server name that freetds.conf does not know
    TDS_UNKNOWN_HOST = 20013,        // "Unknown host machine name."
    TDS_LOGIN_INCORRECT = 20014,
    MSSQL_LOCK_TIMEOUT = 1222,
    MSSQL_ARITHMETIC_OVERFLOW = 8115,
    MSSQL_STRING_TRUNCATED = 8152,
    MSSQL_STRING_TRUNCATED_IN_COLUMN = 2628,
    MSSQL_LOGIN_FAILED = 18456,
    MSSQL_CANNOT_OPEN_DATABASE = 4060,
    MSSQL_DATABASE_DOES_NOT_EXIST = 911,
};

// The texts the ODBC specification gives SQLSTATE HYT00 ("Timeout expired") and HYT01
// ("Connection timeout expired"): FreeTDS reports its login time-out so, without a native code, and
// Qt 6.4 hands on the diagnostic record's text but not its SQLSTATE.
bool isOdbcTimeout(const QString &text)
{
    return text.contains(QLatin1String("Timeout expired")) ||
           text.contains(QLatin1String("Connection timeout expired"));
}

const QString kWriteCheckDrop = QStringLiteral(
    "IF EXISTS (SELECT * FROM sys.objects WHERE object_id = OBJECT_ID(N'[dbo].[kvtTestTabelle]') "
    "AND type in (N'U')) DROP TABLE [dbo].[kvtTestTabelle]");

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
    FailureClass failure = FailureClass::None;
    switch (nativeErrorCode(error)) {
    case TDS_UNABLE_TO_CONNECT:
        failure = FailureClass::ConnectionRefused;
        break;
    case TDS_SERVER_NAME_UNKNOWN:
    case TDS_UNKNOWN_HOST:
        failure = FailureClass::HostNotFound;
        break;
    case TDS_CONNECTION_FAILED:
        failure = FailureClass::NoSqlServer;
        break;
    case TDS_CONNECTION_TIMED_OUT:
        failure = FailureClass::Timeout;
        break;
    case MSSQL_LOGIN_FAILED:
    case TDS_LOGIN_INCORRECT:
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
    case 0:
        if (isOdbcTimeout(driverMessage(error)))
            failure = FailureClass::Timeout;
        break;
    default:
        break;
    }
    return classifiedError(failure, error);
}

TUniServerInfo SqlServerProvider::serverInfo(const QSqlDatabase &db) const
{
    // The first line of @@VERSION: "Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64)". Whether
    // the link is encrypted only the server's own views tell, and those need VIEW SERVER STATE.
    TUniServerInfo info;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT @@VERSION")) && query.next())
        info.product = query.value(0).toString().section(QLatin1Char('\n'), 0, 0).trimmed();
    return info;
}

QStringList SqlServerProvider::writeCheckStatements(const QSqlDatabase &) const
{
    return {kWriteCheckDrop,
            QStringLiteral("CREATE TABLE [kvtTestTabelle]([id] [int] IDENTITY(1,1) NOT NULL,"
                           "[text] [nvarchar](300) NULL) "),
            QStringLiteral("insert into [kvtTestTabelle] (text) values ('Testeintrag');"),
            QStringLiteral("select * from [kvtTesttabelle]"), kWriteCheckDrop};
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
