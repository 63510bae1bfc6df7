#pragma once

// Unit KVTADODatabase: an ADO connection to Microsoft SQL Server built from six connection values
// instead of a hand-written connection string.

#include "platform/sql/ADOConnection.h"

#include <QString>

// The connection string for SQL Server through the SQL Server OLE DB provider over TCP/IP. Values
// that could end their attribute (";", "=", quotes, leading/trailing blanks) are quoted by the OLE DB
// rule, so that no value adds a keyword; ordinary values stand as they are. On the way to the driver
// a value it cannot take unchanged is refused (EOleException naming the input, see
// platform/sql/OdbcSupport.h).
class TKVTADOConnection : public TADOConnection
{
public:
    explicit TKVTADOConnection(QObject *AOwner = nullptr);

    void Connect();
    void DisConnect();

    const QString &ProviderName() const { return fProviderName; }
    void SetProviderName(const QString &Value);
    const QString &Username() const { return fUsername; }
    void SetUsername(const QString &Value);
    const QString &Password() const { return fPassword; }
    void SetPassword(const QString &Value);
    const QString &Server() const { return fServer; }
    void SetServer(const QString &Value);
    const QString &Database() const { return fDatabase; }
    void SetDatabase(const QString &Value);
    int Port() const { return fPort; }
    void SetPort(int Value);

private:
    void RefreshConnectionString();

    QString fProviderName; // stored, not part of the connection string
    int fPort = 0;         // 0: no port given
    QString fDatabase;
    QString fPassword;
    QString fUsername;
    QString fServer;
};
