/*
 * Opens TADOConnection by parsing an OLE DB connection string, checking that its provider is one
 * of the SQL Server ones and that it asks for no Windows authentication, then turning data source,
 * catalog and login into TUniConnectionData. The connection is opened and removed under one Qt
 * connection name, made in the constructor, through the data-access layer's SQL Server provider;
 * its EUniError is raised again as EOleException.
 */
#include "platform/sql/ADOConnection.h"

#include "platform/sql/OleDbConnectionString.h"
#include "platform/sql/ProviderOptions.h"
#include "platform/sql/QtConnection.h"
#include "platform/sql/SqlServerProvider.h"

namespace {

// Only the text before the first dot counts, trimmed and compared without regard to case:
// "SQLNCLI11.1" and "msoledbsql" both match, while an empty Provider matches nothing.
bool isSqlServerOleDbProvider(const QString &provider)
{
    const QString name = provider.section(QLatin1Char('.'), 0, 0).trimmed();
    for (const char *known :
         {"SQLOLEDB", "SQLNCLI", "SQLNCLI10", "SQLNCLI11", "MSOLEDBSQL", "MSOLEDBSQL19"}) {
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "server", "server,port" or "tcp:server,port".
void splitDataSource(const QString &dataSource, QString &server, int &port)
{
    // Example: "tcp:db01,1433" gives server "db01" and port 1433; "db01" gives port -1. The last
    // comma is taken, and a port that is not a number or lies outside 1 to 65535 raises.
    QString text = dataSource.trimmed();
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        text = text.mid(4);
    port = -1;
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    if (comma < 0) {
        server = text;
        return;
    }
    bool ok = false;
    const int number = text.mid(comma + 1).trimmed().toInt(&ok);
    if (!ok || number <= 0 || number > 65535)
        throw EOleException(QStringLiteral("Ungültiger Port in der Datenquelle \"%1\"").arg(dataSource));
    server = text.left(comma).trimmed();
    port = number;
}

} // namespace

TADOConnection::TADOConnection(QObject *owner)
    : QObject(owner), FQtConnectionName(kvt::sql::newQtConnectionName(QStringLiteral("kvt.ado")))
{}

TADOConnection::~TADOConnection()
{
    // Runs even when never connected; removeQtConnection is then called for a name that was never
    // opened.
    closeConnection();
}

void TADOConnection::setConnectionString(const QString &value)
{
    // Closing first keeps Connected from reporting a connection made under the old string.
    if (FConnected)
        closeConnection();
    FConnectionString = value;
}

void TADOConnection::setConnected(bool value)
{
    // An equal state does nothing, so Open on an open connection does not reconnect.
    if (value == FConnected)
        return;
    if (value)
        openConnection();
    else
        closeConnection();
}

void TADOConnection::openConnection()
{
    const kvt::oledb::Attributes attributes = kvt::oledb::parse(FConnectionString);
    const QString provider = kvt::oledb::value(attributes, QStringLiteral("Provider"));
    if (!isSqlServerOleDbProvider(provider))
        throw EOleException(
            QStringLiteral("Der OLE-DB-Provider \"%1\" steht auf diesem System nicht zur Verfügung")
                .arg(provider));
    // Either attribute with any non-empty value rejects the string before a connection is tried.
    if (!kvt::oledb::value(attributes, QStringLiteral("Integrated Security")).isEmpty() ||
        !kvt::oledb::value(attributes, QStringLiteral("Trusted_Connection")).isEmpty())
        throw EOleException(
            QStringLiteral("Windows-Authentifizierung steht auf diesem System nicht zur Verfügung"));

    TUniConnectionData data;
    splitDataSource(kvt::oledb::value(attributes, QStringLiteral("Data Source")), data.server, data.port);
    data.database = kvt::oledb::value(attributes, QStringLiteral("Initial Catalog"));
    data.username = kvt::oledb::value(attributes, QStringLiteral("User ID"));
    data.password = kvt::oledb::value(attributes, QStringLiteral("Password"));
    // A value of 0 or below falls back to DefaultLoginTimeoutSeconds.
    data.loginTimeoutSeconds =
        FConnectionTimeout > 0 ? FConnectionTimeout : kvt::sql::DefaultLoginTimeoutSeconds;

    const kvt::sql::SqlServerProvider sqlServer;
    try {
        kvt::sql::openQtConnection(sqlServer, data, FQtConnectionName);
    } catch (const EUniError &error) {
        // Message and error code are kept; only the exception type changes.
        throw EOleException(error.Message(), error.ErrorCode());
    }
    // Set only after the open succeeded; any exception leaves the connection closed.
    FConnected = true;
}

void TADOConnection::closeConnection()
{
    kvt::sql::removeQtConnection(FQtConnectionName);
    FConnected = false;
}
