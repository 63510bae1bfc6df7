#include "platform/sql/OdbcSupport.h"

#include <sql.h>
#include <sqlext.h>

namespace kvt::odbc {

QString quoteValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

void ConnectionString::add(const QString &key, const QString &value)
{
    FParts.emplace_back(key, quoteValue(value));
}

void ConnectionString::addLiteral(const QString &key, const QString &literalValue)
{
    FParts.emplace_back(key, literalValue);
}

QString ConnectionString::toString() const
{
    QString result;
    for (const auto &[key, value] : FParts)
        result += key + QLatin1Char('=') + value + QLatin1Char(';');
    return result;
}

namespace {

// An ODBC 3 environment handle for the listing calls, freed on every path.
class Environment
{
public:
    Environment()
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FHandle))) {
            FHandle = SQL_NULL_HENV;
            return;
        }
        SQLSetEnvAttr(FHandle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Environment()
    {
        if (FHandle != SQL_NULL_HENV)
            SQLFreeHandle(SQL_HANDLE_ENV, FHandle);
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    SQLHENV handle() const { return FHandle; }

private:
    SQLHENV FHandle = SQL_NULL_HENV;
};

QString fromOdbc(const SQLCHAR *text, SQLSMALLINT length)
{
    return QString::fromLocal8Bit(reinterpret_cast<const char *>(text), length);
}

} // namespace

QStringList installedDrivers()
{
    QStringList result;
    Environment env;
    if (env.handle() == SQL_NULL_HENV)
        return result;
    SQLCHAR description[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDrivers(env.handle(), direction, description, sizeof description,
                                    &descriptionLength, attributes, sizeof attributes, &attributesLength))) {
        result << fromOdbc(description, descriptionLength);
        direction = SQL_FETCH_NEXT;
    }
    return result;
}

std::vector<DataSource> dataSources()
{
    std::vector<DataSource> result;
    Environment env;
    if (env.handle() == SQL_NULL_HENV)
        return result;
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR driver[512];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT driverLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (SQL_SUCCEEDED(SQLDataSources(env.handle(), direction, name, sizeof name, &nameLength, driver,
                                        sizeof driver, &driverLength))) {
        result.push_back({fromOdbc(name, nameLength), fromOdbc(driver, driverLength)});
        direction = SQL_FETCH_NEXT;
    }
    return result;
}

} // namespace kvt::odbc
