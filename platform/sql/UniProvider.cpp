/*
 * Holds the fixed registry of providers and the lookups on it, plus the default quoting of
 * identifiers. The registry is built once, on first use, as a function-local static holding a
 * MySQL, an Oracle and a SQL Server provider. Lookups by name trim the requested name and compare
 * without regard to case, and TUniUtils resolves a connection's ProviderName through them.
 */
#include "platform/sql/UniProvider.h"

#include "platform/rtl/StringList.h"
#include "platform/sql/MySqlProvider.h"
#include "platform/sql/OracleProvider.h"
#include "platform/sql/SqlServerProvider.h"
#include "platform/sql/UniConnection.h"

#include <memory>

QString TUniProvider::quoteIdentifier(const QString &name) const
{
    QString escaped = name;
    // Embedded double quotes are doubled: a"b becomes "a""b".
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

namespace {

const std::vector<std::unique_ptr<TUniProvider>> &providers()
{
    // The static is initialised once, even when the first calls come from several threads. The
    // providers live until the program ends, so pointers returned by GetProvider stay valid.
    static const std::vector<std::unique_ptr<TUniProvider>> registered = [] {
        std::vector<std::unique_ptr<TUniProvider>> list;
        list.push_back(std::make_unique<kvt::sql::MySqlProvider>());
        list.push_back(std::make_unique<kvt::sql::OracleProvider>());
        list.push_back(std::make_unique<kvt::sql::SqlServerProvider>());
        // This order is also the order in which GetProviderNames lists the names.
        return list;
    }();
    return registered;
}

} // namespace

void TUniProviders::GetProviderNames(QStringList &list)
{
    list.clear();
    for (const auto &provider : providers())
        list << provider->GetProviderName();
}

void TUniProviders::GetProviderNames(TStringList &list)
{
    QStringList names;
    GetProviderNames(names);
    list.Assign(names);
}

const TUniProvider *TUniProviders::GetProvider(const QString &providerName)
{
    for (const auto &provider : providers()) {
        // Only the requested name is trimmed, so ' mysql ' finds the provider named "MySQL".
        if (provider->GetProviderName().compare(providerName.trimmed(), Qt::CaseInsensitive) == 0)
            return provider.get();
    }
    return nullptr;
}

bool TUniUtils::CanGetProvider(const TUniConnection &connection)
{
    return TUniProviders::GetProvider(connection.ProviderName()) != nullptr;
}

const TUniProvider &TUniUtils::GetProvider(const TUniConnection &connection)
{
    // A null result means no provider is registered under that name; GetProvider turns it into
    // EUniError, while CanGetProvider only reports it.
    const TUniProvider *provider = TUniProviders::GetProvider(connection.ProviderName());
    if (!provider)
        throw EUniError(
            QStringLiteral("Der Provider \"%1\" ist nicht registriert").arg(connection.ProviderName()));
    return *provider;
}
