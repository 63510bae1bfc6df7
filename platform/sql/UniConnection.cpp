/*
 * Opens and closes one named Qt SQL connection for a TUniConnection. The login runs either
 * directly in the calling thread or through a kvt::sql::BackgroundOpen that the caller waits on
 * while it serves events. PerformConnect, connectServingEvents and Connect all lead to open(),
 * which looks up the provider by ProviderName, builds a TUniConnectionData snapshot, and on
 * success records the provider and sets FConnected before AfterConnect runs. Disconnect first
 * tells the registered clients to close, then removes the Qt connection. Catalogue, statement and
 * transaction calls go through database(), which raises while the object is not connected, and
 * they turn driver errors into exceptions with provider().makeError.
 */
#include "platform/sql/UniConnection.h"

#include "platform/rtl/Exceptions.h"
#include "platform/sql/ProviderOptions.h"
#include "platform/sql/QtConnection.h"
#include "platform/sql/UniProvider.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// The name is taken at construction, so removeQtConnection() in open() already has a name to
// remove before the first connect.
TUniConnection::TUniConnection(QObject *owner) : QObject(owner), FConnectionName(newConnectionName()) {}

TUniConnection::~TUniConnection()
{
    try {
        Disconnect();
    } catch (...) {
        // A destructor must not throw; the Qt connection is removed below in any case.
    }
    removeQtConnection();
    // The clients are called on a copy of the list, because a client may unregister itself inside
    // connectionDestroyed and so change FClients while it is being iterated.
    const std::vector<TUniConnectionClient *> clients = FClients;
    for (TUniConnectionClient *client : clients)
        client->connectionDestroyed(*this);
    // Logins given up on end within their time-out; they clean up after themselves.
    FAbandoned.clear();
}

QString TUniConnection::newConnectionName()
{
    return kvt::sql::newQtConnectionName(QStringLiteral("kvt.uni"));
}

void TUniConnection::setProviderName(const QString &value)
{
    // Setting the same name again keeps an open connection. A different name closes the connection
    // first, so the next connect uses the new provider.
    if (value == FProviderName)
        return;
    if (FConnected)
        Disconnect();
    FProviderName = value;
}

void TUniConnection::PerformConnect(bool retry)
{
    open(retry, false);
}

void TUniConnection::connectServingEvents(bool retry)
{
    open(retry, true);
}

void TUniConnection::cancelConnect()
{
    // This only has an effect while a connectServingEvents() attempt is being waited for; at any
    // other time FAttempt is null and the call does nothing.
    if (FAttempt)
        FAttempt->cancel();
}

TUniConnectionData TUniConnection::connectionData(const TUniProvider &provider) const
{
    TUniConnectionData data;
    data.username = FUsername;
    data.password = FPassword;
    data.server = FServer;
    // A provider without databases gets an empty database name, even when Database is set.
    data.database = provider.IsDatabaseSupported() ? FDatabase : QString();
    // Zero and negative ports become -1, the driver's default: Port 3306 passes through unchanged,
    // Port 0 becomes -1.
    data.port = FPort > 0 ? FPort : -1;
    // The login time-out is read from SpecificOptions, looked up under this provider's name.
    data.loginTimeoutSeconds = kvt::sql::loginTimeoutSeconds(FSpecificOptions, provider.GetProviderName());
    // This points into this object's own options, so the data is only good while the connection
    // object lives.
    data.specificOptions = &FSpecificOptions;
    return data;
}

void TUniConnection::open(bool retry, bool servingEvents)
{
    // A call on an open connection, or a call made while an attempt runs (for example from an
    // event served during a background login), returns without effect.
    if (FConnected || FAttempt)
        return;
    // Abandoned logins that have finished are destroyed here, so FAbandoned keeps only those still
    // running.
    std::erase_if(FAbandoned, [](const auto &attempt) { return attempt->finished(); });
    if (retry) {
        // A fresh Qt connection under a new name: nothing of an earlier attempt is reused.
        removeQtConnection();
        FConnectionName = newConnectionName();
    }
    // The provider is looked up before BeforeConnect, so an unknown provider name raises EUniError
    // without calling the handler.
    const TUniProvider &provider = TUniUtils::GetProvider(*this);
    if (FBeforeConnect)
        FBeforeConnect(this);

    // The data is taken after BeforeConnect, so the handler can still change username, server,
    // port or options for this connect.
    const TUniConnectionData data = connectionData(provider);
    // Any Qt connection left under the current name is removed before a new one is added under
    // that name.
    removeQtConnection();
    if (servingEvents) {
        auto attempt = std::make_unique<kvt::sql::BackgroundOpen>(provider, data, FConnectionName);
        // FAttempt is set while waiting, so that connecting() is true and cancelConnect() can
        // reach this attempt. Both the normal path and the exception path clear it again.
        FAttempt = attempt.get();
        bool opened = false;
        try {
            opened = attempt->wait();
        } catch (...) {
            FAttempt = nullptr;
            throw;
        }
        FAttempt = nullptr;
        if (!opened) {
            // The abandoned login may still hold this name until its driver returns.
            FConnectionName = newConnectionName();
            // The attempt is kept alive in FAbandoned instead of being destroyed here, so its
            // worker can finish. A later open() prunes it once it has finished, and the destructor
            // drops it.
            FAbandoned.push_back(std::move(attempt));
            throw EUniError(QStringLiteral("Verbindungsaufbau abgebrochen."));
        }
    } else {
        kvt::sql::openQtConnection(provider, data, FConnectionName);
    }
    // provider() returns this pointer while connected. setProviderName disconnects before it
    // changes the name, so the two cannot disagree on an open connection.
    FProvider = &provider;
    FConnected = true;
    // A fresh connection starts outside any transaction.
    FInTransaction = false;
    if (FAfterConnect)
        FAfterConnect(this);
}

void TUniConnection::Connect()
{
    PerformConnect(false);
}

void TUniConnection::Disconnect()
{
    // Disconnecting a closed connection does nothing and fires no events.
    if (!FConnected)
        return;
    if (FBeforeDisconnect)
        FBeforeDisconnect(this);
    // Clients close their queries while the Qt connection still exists, so they can still release
    // what they hold on it.
    closeClients();
    // An open transaction ends with the connection; the server rolls it back.
    FInTransaction = false;
    removeQtConnection();
    FConnected = false;
    if (FAfterDisconnect)
        FAfterDisconnect(this);
}

void TUniConnection::setConnected(bool value)
{
    if (value)
        Connect();
    else
        Disconnect();
}

void TUniConnection::removeQtConnection()
{
    kvt::sql::removeQtConnection(FConnectionName);
}

void TUniConnection::closeClients()
{
    const std::vector<TUniConnectionClient *> clients = FClients;
    for (TUniConnectionClient *client : clients)
        client->connectionClosing(*this);
}

QSqlDatabase TUniConnection::database() const
{
    if (!FConnected)
        throw EUniError(QStringLiteral("Die Verbindung zur Datenbank ist nicht geöffnet"));
    // Passing false fetches the existing connection without trying to open it again.
    return QSqlDatabase::database(FConnectionName, false);
}

const TUniProvider &TUniConnection::provider() const
{
    // When the connection is closed, this falls back to the registry lookup, which raises
    // EUniError for an unregistered ProviderName.
    if (FConnected && FProvider)
        return *FProvider;
    return TUniUtils::GetProvider(*this);
}

void TUniConnection::registerClient(TUniConnectionClient *client)
{
    // Registering the same client twice keeps one entry, so each client is notified once per
    // event.
    if (std::find(FClients.begin(), FClients.end(), client) == FClients.end())
        FClients.push_back(client);
}

void TUniConnection::unregisterClient(TUniConnectionClient *client)
{
    // This removes every entry of the client; a client that was never registered is ignored.
    FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
}

void TUniConnection::GetDatabaseNames(QStringList &list)
{
    list.clear();
    // The connection is opened implicitly and stays open afterwards.
    if (!FConnected)
        Connect();
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(provider().databaseNamesStatement()))
        throw provider().makeError(query.lastError());
    while (query.next())
        list << query.value(0).toString();
}

void TUniConnection::GetDatabaseNames(TStringList &list)
{
    QStringList names;
    GetDatabaseNames(names);
    list.Assign(names);
}

void TUniConnection::GetTableNames(QStringList &list, bool allTables, bool onlyTables)
{
    list.clear();
    if (!FConnected)
        Connect();
    // By default both tables and views are listed; onlyTables drops the views and allTables adds
    // the system tables. For example, allTables=true with onlyTables=true gives tables plus system
    // tables.
    QSql::TableType types = onlyTables ? QSql::Tables : QSql::TableType(QSql::Tables | QSql::Views);
    if (allTables)
        types = QSql::TableType(types | QSql::SystemTables);
    const QSqlDatabase db = database();
    list = db.tables(types);
    // tables() returns only a list, so the driver's last error is checked afterwards to detect a
    // failure.
    if (db.lastError().isValid())
        throw provider().makeError(db.lastError());
}

void TUniConnection::GetTableNames(TStringList &list, bool allTables, bool onlyTables)
{
    QStringList names;
    GetTableNames(names, allTables, onlyTables);
    list.Assign(names);
}

int TUniConnection::ExecSQL(const QString &sql)
{
    // Unlike the catalogue calls, ExecSQL does not connect implicitly: database() raises when the
    // connection is closed.
    QSqlQuery query(database());
    if (!query.exec(sql))
        throw provider().makeError(query.lastError());
    // Qt reports -1 here when the driver cannot determine the count.
    return query.numRowsAffected();
}

void TUniConnection::StartTransaction()
{
    QSqlDatabase db = database();
    if (!db.transaction())
        throw provider().makeError(db.lastError());
    FInTransaction = true;
}

void TUniConnection::Commit()
{
    QSqlDatabase db = database();
    if (!db.commit())
        throw provider().makeError(db.lastError());
    FInTransaction = false;
}

void TUniConnection::Rollback()
{
    QSqlDatabase db = database();
    const bool ok = db.rollback();
    // The flag is cleared before the error is raised, so after a failed rollback InTransaction()
    // is false. A failed Commit, by contrast, leaves the flag set.
    FInTransaction = false;
    if (!ok)
        throw provider().makeError(db.lastError());
}
