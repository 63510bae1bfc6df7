/*
 * Turns outside values into braced ODBC connection-string values that Qt, the unixODBC driver
 * manager and the driver all read as one and the same value, and raises EUniError through
 * refuseValue for anything else. ConnectionString passes each added value through quoteValue, or
 * keeps a literal as given, and joins the parts in the order they were added. installedDrivers and
 * dataSources walk the driver manager's lists, each under its own scoped ODBC 3 environment
 * handle.
 */
#include "platform/sql/OdbcSupport.h"

#include "platform/rtl/Exceptions.h"

#include <sql.h>
#include <sqlext.h>

namespace kvt::odbc {

void refuseValue(const QString &field, const QString &reason)
{
    throw EUniError(QStringLiteral("Der Wert im Feld „%1“ lässt sich nicht unverfälscht an den "
                                   "ODBC-Treiber übergeben: %2.")
                        .arg(field, reason));
}

namespace {

// The driver manager sees the low byte of each unit: an odd run of units it reads as "}" would end
// the braced value inside it and let the rest be read as keywords.
void checkDriverManagerReadsWhole(const QString &inBraces, const QString &field)
{
    // Only the low byte counts, so "}" itself and look-alikes such as U+017D both match.
    const auto readsAsBrace = [](QChar ch) { return (ch.unicode() & 0xFF) == '}'; };
    for (qsizetype i = 0; i < inBraces.size();) {
        if (!readsAsBrace(inBraces[i])) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        QChar lookAlike;
        // Consumes the whole run and keeps the first unit in it that is not a real "}", so that
        // the refusal can name it.
        for (; i < inBraces.size() && readsAsBrace(inBraces[i]); ++i) {
            if (inBraces[i] != QLatin1Char('}') && lookAlike.isNull())
                lookAlike = inBraces[i];
        }
        // An even run reads as doubled pairs, one "}" each. With the Standard rule, "a}b" has
        // become "a}}b" (a run of 2) and passes. Under FreeTds nothing is doubled, so "a}b" has a
        // run of 1 and is refused.
        if ((i - start) % 2 == 0)
            continue;
        // A run made only of real "}" gets the "single brace" reason; a run holding a look-alike
        // gets the reason that names it.
        if (lookAlike.isNull())
            refuseValue(field, QStringLiteral("er enthält „}“ einzeln, wo der ODBC-Treiber-Manager den "
                                              "Wert beenden würde"));
        refuseValue(
            field,
            QStringLiteral("er enthält „%1“, das der ODBC-Treiber-Manager als „}“ liest").arg(lookAlike));
    }
}

} // namespace

QString quoteValue(const QString &value, BraceRule rule, const QString &field)
{
    // An unpaired surrogate is refused here, before any of the readers sees it.
    if (!value.isValidUtf16())
        refuseValue(field,
                    QStringLiteral("er enthält ein ungültiges Zeichen (ein einzelnes UTF-16-Ersatzzeichen)"));
    // The check covers the whole value, not only its end, and ignores case, matching how Qt
    // detects a file DSN.
    if (value.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
        refuseValue(field, QStringLiteral("er enthält „.dsn“, woran Qt eine Datei-DSN erkennt"));
    QString inBraces = value;
    // Standard doubles every "}". FreeTDS undoubles nothing, so the value stays as it is and only
    // "};", where FreeTDS would end it, is refused.
    if (rule == BraceRule::Standard)
        inBraces.replace(QLatin1Char('}'), QLatin1String("}}"));
    else if (value.contains(QLatin1String("};")))
        refuseValue(field, QStringLiteral("er enthält „};“, womit FreeTDS den Wert beendet"));
    // Runs on the text as it will stand between the braces, that is, after any doubling.
    checkDriverManagerReadsWhole(inBraces, field);
    return QLatin1Char('{') + inBraces + QLatin1Char('}');
}

void ConnectionString::add(const QString &key, const QString &value, const QString &field)
{
    // The value is quoted before it is stored, so a refused value throws and leaves no part
    // behind.
    FParts.emplace_back(key, quoteValue(value, FRule, field));
}

void ConnectionString::addLiteral(const QString &key, const QString &literalValue)
{
    FParts.emplace_back(key, literalValue);
}

QString ConnectionString::toString() const
{
    QString result;
    // Every part, the last one included, ends with ";".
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
        // On failure the handle stays null; callers test for it and return an empty list.
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FHandle))) {
            FHandle = SQL_NULL_HENV;
            return;
        }
        // Requests ODBC 3 behaviour before the first listing call uses the handle.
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
    // The driver manager's narrow text is decoded with the local 8-bit codec, using the length it
    // reported.
    return QString::fromLocal8Bit(reinterpret_cast<const char *>(text), length);
}

} // namespace

QStringList installedDrivers()
{
    QStringList result;
    Environment env;
    // Without an environment there is nothing to list, so the result is empty.
    if (env.handle() == SQL_NULL_HENV)
        return result;
    SQLCHAR description[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // Starts with SQL_FETCH_FIRST and then steps with SQL_FETCH_NEXT until a call no longer
    // succeeds, which ends the list.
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
