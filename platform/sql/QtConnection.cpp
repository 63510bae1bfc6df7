#include "platform/sql/QtConnection.h"

#include "platform/sql/UniProvider.h"

#include <QSqlDatabase>

#include <atomic>

namespace kvt::sql {

QString newQtConnectionName(const QString &prefix)
{
    static std::atomic<quint64> counter{0};
    return prefix + QLatin1Char('.') + QString::number(++counter);
}

void openQtConnection(const TUniProvider &provider, const TUniConnectionData &data, const QString &name)
{
    QSqlDatabase db = provider.addDatabase(data, name);
    if (db.open())
        return;
    const EUniError error = provider.makeError(db.lastError());
    db = QSqlDatabase(); // Qt removes a connection only when no handle to it is left
    QSqlDatabase::removeDatabase(name);
    throw error;
}

void removeQtConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace kvt::sql
