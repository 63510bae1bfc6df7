#pragma once

// TADOConnection: a connection opened from an OLE DB connection string. Only the SQL Server OLE DB
// providers (SQLOLEDB, SQLNCLI, MSOLEDBSQL) exist here; they are reached through the same ODBC path
// as the "SQL Server" provider of the data-access layer.
//
// Read from the string: "Provider", "Data Source" (server, optionally ",port"; a "tcp:" prefix is
// dropped), "Initial Catalog", "User ID", "Password". "Network Library" (TCP/IP is the only one
// here) and "Persist Security Info" change nothing. Errors raise EOleException, not EUniError: they
// are the ADO layer's errors.

#include "platform/rtl/Exceptions.h"

#include <QObject>
#include <QString>

class EOleException : public Exception
{
public:
    explicit EOleException(const QString &message, int errorCode = 0)
        : Exception(message), FErrorCode(errorCode)
    {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

enum class TCursorLocation : quint8
{
    clUseServer = 0,
    clUseClient = 1,
};

class TADOConnection : public QObject
{
public:
    explicit TADOConnection(QObject *owner = nullptr);
    ~TADOConnection() override;

    TADOConnection(const TADOConnection &) = delete;
    TADOConnection &operator=(const TADOConnection &) = delete;

    QString Name() const { return objectName(); }
    void setName(const QString &value) { setObjectName(value); }

    const QString &ConnectionString() const { return FConnectionString; }
    // An open connection is closed first: the new string applies to the next open.
    void setConnectionString(const QString &value);
    // Login time-out in seconds; 0 (wait without end) is taken as 15.
    int ConnectionTimeout() const { return FConnectionTimeout; }
    void setConnectionTimeout(int value) { FConnectionTimeout = value; }
    TCursorLocation CursorLocation() const { return FCursorLocation; }
    void setCursorLocation(TCursorLocation value) { FCursorLocation = value; }
    bool LoginPrompt() const { return FLoginPrompt; }
    void setLoginPrompt(bool value) { FLoginPrompt = value; }

    bool Connected() const { return FConnected; }
    void setConnected(bool value);
    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

private:
    void openConnection();
    void closeConnection();

    QString FConnectionString;
    int FConnectionTimeout = 15;
    TCursorLocation FCursorLocation = TCursorLocation::clUseClient;
    bool FLoginPrompt = true;
    bool FConnected = false;
    QString FQtConnectionName;
};
