#pragma once

// ODBC helpers shared by the providers that reach their server through ODBC (Qt's QODBC driver on
// the unixODBC driver manager).

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kvt::odbc {

// How a connection string value reaches the driver: Qt's QODBC hands our text to the unixODBC
// driver manager (SQLDriverConnectW), which reads it to find DRIVER/DSN/FILEDSN/SAVEFILE and passes
// it on unchanged to the driver, which reads it again. Each of the three reads it its own way
// (tried out with Qt 6.4, unixODBC 2.3.11 and FreeTDS 1.3.17 against a recording TDS listener):
// - Qt treats the whole text as a file DSN when it contains ".dsn" anywhere (any case).
// - The driver manager reads each UTF-16 unit by its low byte only ("Ž", U+017D, reads as "}").
//   In braces "}}" stands for "}" and a single "}" ends the value; what follows is read as the next
//   keyword at once, and its last DRIVER names the library it loads.
// - FreeTDS ends a braced value at the first "};", undoubles nothing (a "}}" reaches the server as
//   "}}"), lets a later keyword override an earlier one and cuts user name, password and database
//   to 128 UTF-16 units.
// So a value is only passed on when all three read it as the same single value; otherwise the
// connect is refused naming the input, and nothing is sent.

// How the driver reads a value in braces ("KEY={value};").
enum class BraceRule : quint8
{
    Standard, // the ODBC rule (Microsoft's drivers): "}}" stands for "}", a single "}" ends the value
    FreeTds,  // up to the first "};", nothing undoubled
};

// The value in braces as the driver reads it by rule. Raises EUniError naming field (the label of
// the input the value comes from, "Passwort" for instance) when Qt, the driver manager or the
// driver would read anything other than this one value.
QString quoteValue(const QString &value, BraceRule rule, const QString &field);

// Raises the EUniError that refuses a value of the input labelled field; reason says why.
[[noreturn]] void refuseValue(const QString &field, const QString &reason);

// Builds a connection string "KEY={value};..." in the order the attributes are added.
class ConnectionString
{
public:
    explicit ConnectionString(BraceRule rule) : FRule(rule) {}

    // A value from outside (user, password, server ...) or a name from the ODBC configuration:
    // always in braces; field names its input in a refusal.
    void add(const QString &key, const QString &value, const QString &field);
    // A constant of our own that the driver must see unquoted (FreeTDS does not accept a braced
    // TDS_Version and silently falls back to protocol probing).
    void addLiteral(const QString &key, const QString &literalValue);
    QString toString() const;

private:
    BraceRule FRule;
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
