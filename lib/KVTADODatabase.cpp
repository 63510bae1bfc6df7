/*
 * A SQL Server connection is kept in step with six stored values. Each setter stores its value and
 * rebuilds the connection string only when the value changed; the rebuild closes an open
 * connection first, so new values take effect at the next Connect. The provider name is stored but
 * does not enter the string. The constructor sets a server-side cursor, a 5-second timeout and no
 * login prompt.
 */
#include "lib/KVTADODatabase.h"

#include "platform/sql/OleDbConnectionString.h"

namespace {

// Stores value in field; false when it held that value already.
template <typename T> bool assignChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

TKVTADOConnection::TKVTADOConnection(QObject *AOwner) : TADOConnection(AOwner)
{
    setCursorLocation(TCursorLocation::clUseServer);
    setConnectionTimeout(5);
    setLoginPrompt(false);
}

void TKVTADOConnection::Connect()
{
    setConnected(true);
}

void TKVTADOConnection::DisConnect()
{
    setConnected(false);
}

void TKVTADOConnection::SetProviderName(const QString &Value)
{
    if (assignChanged(fProviderName, Value))
        RefreshConnectionString();
}

void TKVTADOConnection::SetUsername(const QString &Value)
{
    if (assignChanged(fUsername, Value))
        RefreshConnectionString();
}

void TKVTADOConnection::SetPassword(const QString &Value)
{
    if (assignChanged(fPassword, Value))
        RefreshConnectionString();
}

void TKVTADOConnection::SetServer(const QString &Value)
{
    if (assignChanged(fServer, Value))
        RefreshConnectionString();
}

void TKVTADOConnection::SetDatabase(const QString &Value)
{
    if (assignChanged(fDatabase, Value))
        RefreshConnectionString();
}

void TKVTADOConnection::SetPort(int Value)
{
    if (assignChanged(fPort, Value))
        RefreshConnectionString();
}

void TKVTADOConnection::RefreshConnectionString()
{
    using kvt::oledb::quoteValue;
    // A connection opened with the old values is closed before the string changes.
    if (Connected())
        setConnected(false);
    // Server "db01" and port 1433 give "db01,1433"; port 0 leaves the server name alone.
    const QString dataSource = fPort != 0 ? fServer + QLatin1Char(',') + QString::number(fPort) : fServer;
    setConnectionString(QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;Password=") +
                        quoteValue(fPassword) + QLatin1String(";User ID=") + quoteValue(fUsername) +
                        QLatin1String(";Initial Catalog=") + quoteValue(fDatabase) +
                        QLatin1String(";Network Library=DBMSSOCN;Data Source=") + quoteValue(dataSource) +
                        QLatin1Char(';'));
}
