#pragma once

#include "platform/sql/UniProvider.h"

namespace kvt::sql {

// "SQL Server": Microsoft SQL Server through Qt's QODBC driver, with Microsoft's ODBC driver 18 or
// 17 when installed, else FreeTDS speaking TDS 7.4.
class SqlServerProvider : public TUniProvider
{
public:
    QString GetProviderName() const override { return QStringLiteral("SQL Server"); }
    bool IsDatabaseSupported() const override { return true; }
    bool IsPortSupported() const override { return true; }
    int DefaultPort() const override { return 1433; }
    QString DefaultDatabase() const override { return QStringLiteral("master"); }
    QStringList ServerList() const override;

    QSqlDatabase addDatabase(const TUniConnectionData &data, const QString &connectionName) const override;
    EUniError makeError(const QSqlError &error) const override;
    QString databaseNamesStatement() const override
    {
        return QStringLiteral("SELECT name FROM sys.databases ORDER BY name");
    }
    QString quoteIdentifier(const QString &name) const override;
    QString lockRowStatement(const QString &table, const QString &columns,
                             const QString &whereClause) const override;
    TUniServerInfo serverInfo(const QSqlDatabase &db) const override;
    QStringList writeCheckStatements(const QSqlDatabase &db) const override;

    // The ODBC connection string for these data with the given driver (its odbcinst.ini name).
    static QString connectionString(const TUniConnectionData &data, const QString &odbcDriver);
    // The preferred installed driver; empty when none is installed.
    static QString odbcDriver();
};

// Raised for the SQL Server Compact option, which has no counterpart on this platform.
void checkNoCompactEdition(const TStringList *specificOptions);

} // namespace kvt::sql
