#pragma once

// TUniConnection: one connection of the data-access layer to an SQL server.
//
// Each object opens its own Qt SQL connection under a name unique to it, for the thread that
// connects it; that thread alone may use and close it (Qt SQL connections belong to their
// thread). connectServingEvents() lets a worker carry the driver's login and hand the open
// connection over before the connecting thread uses it (QtConnection.h). The provider named by
// ProviderName decides how the server is reached (UniProvider.h).
//
// SpecificOptions: lines "Name=Value" or "Provider.Name=Value". "ConnectionTimeout" (seconds) is
// the login time-out of every driver; a connect without it, or with 0, waits at most 15 seconds.
// LoginPrompt is kept for callers; no login window ever appears.
//
// Port -1 (or 0, which is no TCP port) means the driver's default port.

#include "platform/rtl/StringList.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TUniProvider;
struct TUniConnectionData;
namespace kvt::sql {
class BackgroundOpen;
}
class TUniConnection;

// A data set bound to a connection; told when the connection closes or goes away.
class TUniConnectionClient
{
public:
    virtual ~TUniConnectionClient() = default;
    // Before the connection disconnects: close, the Qt SQL connection is about to go.
    virtual void connectionClosing(TUniConnection &connection) = 0;
    // The connection object is being destroyed: forget it.
    virtual void connectionDestroyed(TUniConnection &connection) = 0;
};

class TUniConnection : public QObject
{
public:
    explicit TUniConnection(QObject *owner = nullptr);
    ~TUniConnection() override;

    TUniConnection(const TUniConnection &) = delete;
    TUniConnection &operator=(const TUniConnection &) = delete;

    QString Name() const { return objectName(); }
    void setName(const QString &value) { setObjectName(value); }

    // --- connection data (kept for the next connect)
    const QString &ProviderName() const { return FProviderName; }
    void setProviderName(const QString &value);
    const QString &Username() const { return FUsername; }
    void setUsername(const QString &value) { FUsername = value; }
    const QString &Password() const { return FPassword; }
    void setPassword(const QString &value) { FPassword = value; }
    const QString &Server() const { return FServer; }
    void setServer(const QString &value) { FServer = value; }
    const QString &Database() const { return FDatabase; }
    void setDatabase(const QString &value) { FDatabase = value; }
    int Port() const { return FPort; }
    void setPort(int value) { FPort = value; }
    TStringList &SpecificOptions() { return FSpecificOptions; }
    const TStringList &SpecificOptions() const { return FSpecificOptions; }
    bool LoginPrompt() const { return FLoginPrompt; }
    void setLoginPrompt(bool value) { FLoginPrompt = value; }

    // --- opening and closing
    // Opens the connection; raises EUniError (or another Exception) when it fails. A retry first
    // drops whatever this object kept of the driver from earlier attempts.
    void PerformConnect(bool retry = false);
    // PerformConnect with the driver's login in a worker thread while the calling thread serves
    // its events (repaints, keys). cancelConnect(), from one of those events, ends the attempt at
    // once with EUniError "Verbindungsaufbau abgebrochen."; the abandoned login finishes in the
    // background (at most its time-out) and leaves nothing behind. A call while an attempt runs
    // does nothing.
    void connectServingEvents(bool retry = false);
    void cancelConnect();
    bool connecting() const { return FAttempt != nullptr; }
    void Connect();
    void Disconnect();
    void Close() { Disconnect(); }
    bool Connected() const { return FConnected; }
    void setConnected(bool value);

    // --- catalogue (opens the connection when needed)
    void GetDatabaseNames(QStringList &list);
    void GetDatabaseNames(TStringList &list);
    // Tables of the current database; allTables adds the system tables, onlyTables leaves out views.
    void GetTableNames(QStringList &list, bool allTables = false, bool onlyTables = false);
    void GetTableNames(TStringList &list, bool allTables = false, bool onlyTables = false);

    // --- statements and transactions on the open connection
    // Runs a statement that returns no rows; returns the number of rows affected.
    int ExecSQL(const QString &sql);
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return FInTransaction; }

    // --- events
    const TNotifyEvent &BeforeConnect() const { return FBeforeConnect; }
    void setBeforeConnect(TNotifyEvent handler) { FBeforeConnect = std::move(handler); }
    const TNotifyEvent &AfterConnect() const { return FAfterConnect; }
    void setAfterConnect(TNotifyEvent handler) { FAfterConnect = std::move(handler); }
    const TNotifyEvent &BeforeDisconnect() const { return FBeforeDisconnect; }
    void setBeforeDisconnect(TNotifyEvent handler) { FBeforeDisconnect = std::move(handler); }
    const TNotifyEvent &AfterDisconnect() const { return FAfterDisconnect; }
    void setAfterDisconnect(TNotifyEvent handler) { FAfterDisconnect = std::move(handler); }

    // --- for the query component
    // The open Qt SQL connection; raises EUniError when not connected.
    QSqlDatabase database() const;
    // The provider of the open connection (the one it was opened with).
    const TUniProvider &provider() const;
    const QString &connectionName() const { return FConnectionName; }
    void registerClient(TUniConnectionClient *client);
    void unregisterClient(TUniConnectionClient *client);

private:
    void open(bool retry, bool servingEvents);
    TUniConnectionData connectionData(const TUniProvider &provider) const;
    void closeClients();
    void removeQtConnection();
    static QString newConnectionName();

    QString FProviderName;
    QString FUsername;
    QString FPassword;
    QString FServer;
    QString FDatabase;
    int FPort = -1;
    TStringList FSpecificOptions;
    bool FLoginPrompt = true;

    QString FConnectionName;
    const TUniProvider *FProvider = nullptr;
    bool FConnected = false;
    bool FInTransaction = false;
    std::vector<TUniConnectionClient *> FClients;
    kvt::sql::BackgroundOpen *FAttempt = nullptr;                      // the login being waited for
    std::vector<std::unique_ptr<kvt::sql::BackgroundOpen>> FAbandoned; // given up, maybe still running

    TNotifyEvent FBeforeConnect;
    TNotifyEvent FAfterConnect;
    TNotifyEvent FBeforeDisconnect;
    TNotifyEvent FAfterDisconnect;
};
