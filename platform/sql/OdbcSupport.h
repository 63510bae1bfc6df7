#pragma once

// ODBC helpers shared by the providers that reach their server through ODBC (Qt's QODBC driver on
// the unixODBC driver manager).

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kvt::odbc {

// Encloses a value in braces with every "}" doubled (the ODBC rule), so that no value - a password
// holding ";" or "=" for instance - can end its attribute and add a keyword of its own. FreeTDS 1.3
// keeps such a value inside its attribute but does not undouble "}}": a "}" in a value reaches a
// FreeTDS server doubled (Microsoft's driver follows the rule).
QString quoteValue(const QString &value);

// Builds a connection string "KEY={value};..." in the order the attributes are added.
class ConnectionString
{
public:
    // A value from outside (user, password, server ...): always brace-quoted.
    void add(const QString &key, const QString &value);
    // A constant of our own that the driver must see unquoted (FreeTDS does not accept a braced
    // TDS_Version and silently falls back to protocol probing).
    void addLiteral(const QString &key, const QString &literalValue);
    QString toString() const;

private:
    std::vector<std::pair<QString, QString>> FParts;
};

// Descriptions of the installed ODBC drivers (odbcinst.ini), as the driver manager lists them.
QStringList installedDrivers();

struct DataSource
{
    QString name;
    QString driver; // the driver's description
};
// The user and system data sources (DSNs) the driver manager knows.
std::vector<DataSource> dataSources();

} // namespace kvt::odbc
