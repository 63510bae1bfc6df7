#pragma once

#include "platform/sql/UniProvider.h"

namespace kvt::sql {

// "Oracle": through Qt's QOCI driver when its plugin is present, else through ODBC when an Oracle
// ODBC driver is installed. Oracle has no database name here: the server is the connect
// identifier (host or host/service).
class OracleProvider : public TUniProvider
{
public:
    QString GetProviderName() const override { return QStringLiteral("Oracle"); }
    bool IsDatabaseSupported() const override { return false; }
    bool IsPortSupported() const override { return true; }
    int DefaultPort() const override { return 1521; }
    QStringList ServerList() const override;

    QSqlDatabase addDatabase(const TUniConnectionData &data, const QString &connectionName) const override;
    EUniError makeError(const QSqlError &error) const override;
    QString databaseNamesStatement() const override;
    QString lockRowStatement(const QString &table, const QString &columns,
                             const QString &whereClause) const override;
    TUniServerInfo serverInfo(const QSqlDatabase &db) const override;
    QStringList writeCheckStatements(const QSqlDatabase &db) const override;

    // The installed Oracle ODBC driver; empty when none is installed.
    static QString odbcDriver();
};

} // namespace kvt::sql
