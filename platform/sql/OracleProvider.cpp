#include "platform/sql/OracleProvider.h"

#include "platform/sql/DriverError.h"
#include "platform/sql/OdbcSupport.h"
#include "platform/sql/ServerDirectory.h"

#include <QSqlQuery>

namespace kvt::sql {

namespace {

enum OracleErrorCode
{
    ORA_RESOURCE_BUSY = 54, // NOWAIT met a locked row
    ORA_INVALID_LOGON = 1017,
    ORA_TNS_UNKNOWN_SERVICE = 12514, // the listener knows no such service: the "database" of Oracle
    ORA_TNS_NO_LISTENER = 12541,
    ORA_TNS_UNKNOWN_HOST = 12545,
    ORA_TNS_TIMEOUT = 12170,
    ORA_SSL_FATAL = 28860,
    ORA_CERTIFICATE_VALIDATION = 29024,
};

// host[:port][/service]: the port goes between host and service.
QString connectIdentifier(const TUniConnectionData &data, int defaultPort)
{
    const int port = data.port == -1 ? defaultPort : data.port;
    const qsizetype slash = data.server.indexOf(QLatin1Char('/'));
    const QString host = slash < 0 ? data.server : data.server.left(slash);
    const QString service = slash < 0 ? QString() : data.server.mid(slash);
    return host + QLatin1Char(':') + QString::number(port) + service;
}

} // namespace

QString OracleProvider::odbcDriver()
{
    for (const QString &driver : odbc::installedDrivers()) {
        if (driver.contains(QLatin1String("Oracle"), Qt::CaseInsensitive))
            return driver;
    }
    return QString();
}

QStringList OracleProvider::ServerList() const
{
    return serverList({}, {QStringLiteral("Oracle")});
}

QSqlDatabase OracleProvider::addDatabase(const TUniConnectionData &data, const QString &connectionName) const
{
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QOCI"))) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QOCI"), connectionName);
        db.setDatabaseName(connectIdentifier(data, DefaultPort()));
        db.setUserName(data.username);
        db.setPassword(data.password);
        return db;
    }
    const QString driver = odbcDriver();
    if (driver.isEmpty())
        throw EUniError(QStringLiteral("Für Oracle fehlt der Client: weder der Qt-Treiber QOCI noch ein "
                                       "Oracle-ODBC-Treiber ist installiert"));
    // Oracle's ODBC driver reads braces by the ODBC rule. Built before the Qt connection exists, so
    // that a refused value leaves none behind.
    odbc::ConnectionString text(odbc::BraceRule::Standard);
    text.add(QStringLiteral("DRIVER"), driver, QStringLiteral("ODBC-Treiber"));
    text.add(QStringLiteral("DBQ"), connectIdentifier(data, DefaultPort()), QStringLiteral("Server"));
    text.add(QStringLiteral("UID"), data.username, QStringLiteral("Anmeldename"));
    text.add(QStringLiteral("PWD"), data.password, QStringLiteral("Passwort"));
    const QString connectionText = text.toString();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
    db.setDatabaseName(connectionText);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(data.loginTimeoutSeconds));
    return db;
}

EUniError OracleProvider::makeError(const QSqlError &error) const
{
    FailureClass failure = FailureClass::None;
    switch (nativeErrorCode(error)) {
    case ORA_INVALID_LOGON:
        failure = FailureClass::LoginFailed;
        break;
    case ORA_TNS_NO_LISTENER:
        failure = FailureClass::ConnectionRefused;
        break;
    case ORA_TNS_UNKNOWN_HOST:
        failure = FailureClass::HostNotFound;
        break;
    case ORA_TNS_UNKNOWN_SERVICE:
        failure = FailureClass::UnknownDatabase;
        break;
    case ORA_SSL_FATAL:
    case ORA_CERTIFICATE_VALIDATION:
        failure = FailureClass::TlsFailed;
        break;
    case ORA_TNS_TIMEOUT:
        failure = FailureClass::Timeout;
        break;
    case ORA_RESOURCE_BUSY:
        failure = FailureClass::RecordLocked;
        break;
    default:
        break;
    }
    return classifiedError(failure, error);
}

QString OracleProvider::databaseNamesStatement() const
{
    // Oracle has no databases to choose from; the user's schema is the one name to offer.
    return QStringLiteral("SELECT USER FROM DUAL");
}

TUniServerInfo OracleProvider::serverInfo(const QSqlDatabase &db) const
{
    // PRODUCT_COMPONENT_VERSION is open to every user, unlike V$VERSION.
    TUniServerInfo info;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT product || ' ' || version FROM product_component_version "
                                  "WHERE product LIKE 'Oracle%'")) &&
        query.next())
        info.product = query.value(0).toString().trimmed();
    return info;
}

QStringList OracleProvider::writeCheckStatements(const QSqlDatabase &) const
{
    // Oracle has no DROP TABLE IF EXISTS: the block ignores only ORA-00942 (no such table), so that
    // a missing right still fails. Identity columns need Oracle 12c.
    const QString drop = QStringLiteral("BEGIN EXECUTE IMMEDIATE 'DROP TABLE kvtTestTabelle'; EXCEPTION "
                                        "WHEN OTHERS THEN IF SQLCODE != -942 THEN RAISE; END IF; END;");
    return {drop,
            QStringLiteral("CREATE TABLE kvtTestTabelle (id NUMBER GENERATED BY DEFAULT AS IDENTITY "
                           "PRIMARY KEY, text NVARCHAR2(300) NULL)"),
            QStringLiteral("INSERT INTO kvtTestTabelle (text) VALUES ('Testeintrag')"),
            QStringLiteral("SELECT * FROM kvtTestTabelle"), drop};
}

QString OracleProvider::lockRowStatement(const QString &table, const QString &columns,
                                         const QString &whereClause) const
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 FOR UPDATE NOWAIT").arg(columns, table, whereClause);
}

} // namespace kvt::sql
