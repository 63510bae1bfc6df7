#pragma once

// The providers of the data-access layer and their registry. A provider knows which connection
// data its server needs, how Qt SQL reaches that server, and how to turn the driver's errors into
// EUniError with a German class of failure in front of the driver's own text.
//
// Registered here: "MySQL" (QMARIADB/QMYSQL), "Oracle" (QOCI, or ODBC with an Oracle driver) and
// "SQL Server" (QODBC with Microsoft's ODBC driver 18/17 when installed, else FreeTDS).

#include "platform/rtl/Exceptions.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TStringList;
class TUniConnection;

// Everything a provider needs to open a connection.
struct TUniConnectionData
{
    QString username;
    QString password;
    QString server;
    QString database;
    int port = -1; // -1: the driver's default port
    int loginTimeoutSeconds = 15;
    const TStringList *specificOptions = nullptr;
};

// What a server tells about itself on an open connection.
struct TUniServerInfo
{
    QString product; // product and version as the server reports them; empty when it does not say
    std::optional<bool> encrypted; // whether the link is encrypted (TLS); empty when the driver does not tell
};

class TUniProvider
{
public:
    virtual ~TUniProvider() = default;

    virtual QString GetProviderName() const = 0;
    virtual bool IsDatabaseSupported() const = 0;
    virtual bool IsPortSupported() const = 0;
    virtual int DefaultPort() const = 0;

    // --- what the connect dialog offers for this provider
    virtual bool UsernameEnabled() const { return true; }
    virtual bool PasswordEnabled() const { return true; }
    virtual bool ServerEnabled() const { return true; }
    virtual bool DatabaseEnabled() const { return IsDatabaseSupported(); }
    virtual bool PortEnabled() const { return IsPortSupported(); }
    // The database to open when a connection is made only to list the databases.
    virtual QString DefaultDatabase() const { return QString(); }
    // Servers the local configuration knows, plus "localhost"; never a network scan.
    virtual QStringList ServerList() const = 0;

    // --- driver access (used by TUniConnection and TUniQuery)
    // Adds and configures (does not open) a Qt SQL connection named connectionName in the calling
    // thread. Raises EUniError when this provider cannot connect on this machine.
    virtual QSqlDatabase addDatabase(const TUniConnectionData &data, const QString &connectionName) const = 0;
    // The one place where this provider's driver errors become EUniError.
    virtual EUniError makeError(const QSqlError &error) const = 0;
    // A statement whose first column lists the server's databases.
    virtual QString databaseNamesStatement() const = 0;
    // Quotes a table or column name for statements the layer generates.
    virtual QString quoteIdentifier(const QString &name) const;
    // A SELECT of the given columns of one row of table that locks the row on the server and fails
    // at once when another connection holds it.
    virtual QString lockRowStatement(const QString &table, const QString &columns,
                                     const QString &whereClause) const = 0;

    // --- what the connection dialog shows and checks (used in the thread that owns db)
    // The server's own description of itself; best effort, never raises.
    virtual TUniServerInfo serverInfo(const QSqlDatabase &db) const = 0;
    // The write-access check in this provider's dialect, five statements: drop the test table
    // kvtTestTabelle if it exists, create it with an auto-numbered id and a text column of 300
    // characters, insert 'Testeintrag', select it, drop it again. Dropping asks for no right when
    // there is nothing to drop, so that a user who may only read fails at the create.
    virtual QStringList writeCheckStatements(const QSqlDatabase &db) const = 0;
};

// The registry of providers.
class TUniProviders
{
public:
    static void GetProviderNames(QStringList &list);
    static void GetProviderNames(TStringList &list);
    // The provider of that name (compared without regard to case); nullptr when none is registered.
    static const TUniProvider *GetProvider(const QString &providerName);
};

class TUniUtils
{
public:
    static bool CanGetProvider(const TUniConnection &connection);
    // Raises EUniError when the connection's provider name names no registered provider.
    static const TUniProvider &GetProvider(const TUniConnection &connection);
};
