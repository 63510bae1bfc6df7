#pragma once

#include "platform/sql/UniProvider.h"

namespace kvt::sql {

// "MySQL": MariaDB and MySQL servers through Qt's QMARIADB (or QMYSQL) driver on libmariadb.
class MySqlProvider : public TUniProvider
{
public:
    QString GetProviderName() const override { return QStringLiteral("MySQL"); }
    bool IsDatabaseSupported() const override { return true; }
    bool IsPortSupported() const override { return true; }
    int DefaultPort() const override { return 3306; }
    QStringList ServerList() const override;

    QSqlDatabase addDatabase(const TUniConnectionData &data, const QString &connectionName) const override;
    EUniError makeError(const QSqlError &error) const override;
    QString databaseNamesStatement() const override { return QStringLiteral("SHOW DATABASES"); }
    QString quoteIdentifier(const QString &name) const override;
    QString lockRowStatement(const QString &table, const QString &columns,
                             const QString &whereClause) const override;
    TUniServerInfo serverInfo(const QSqlDatabase &db) const override;
    QStringList writeCheckStatements(const QSqlDatabase &db) const override;

    // The write-access check for a MariaDB server (a block that drops only an existing table) or a
    // MySQL server (DROP TABLE IF EXISTS, which MySQL allows only with the right to drop).
    static QStringList writeCheckStatementsFor(bool mariaDb);

    // The Qt driver used for this provider.
    static QString driverName();
};

} // namespace kvt::sql
