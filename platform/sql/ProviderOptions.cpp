/*
 * Looks up provider options kept as "Name=Value" lines. A line qualified with the provider name
 * wins; otherwise the first unqualified line with that name is used. loginTimeoutSeconds builds on
 * this lookup.
 */
#include "platform/sql/ProviderOptions.h"

#include "platform/rtl/StringList.h"

namespace kvt::sql {

QString specificOption(const TStringList &options, const QString &providerName, const QString &name)
{
    const QString qualified = providerName + QLatin1Char('.') + name;
    QString plain;
    bool plainFound = false;
    for (int i = 0; i < options.Count(); ++i) {
        const QString lineName = options.Names(i).trimmed();
        // A qualified match returns at once, even when an unqualified line came before it.
        if (lineName.compare(qualified, Qt::CaseInsensitive) == 0)
            return options.ValueFromIndex(i).trimmed();
        if (!plainFound && lineName.compare(name, Qt::CaseInsensitive) == 0) {
            plain = options.ValueFromIndex(i).trimmed();
            plainFound = true;
        }
    }
    return plain;
}

int loginTimeoutSeconds(const TStringList &options, const QString &providerName)
{
    bool ok = false;
    const int seconds = specificOption(options, providerName, QStringLiteral("ConnectionTimeout")).toInt(&ok);
    // "0", "-5" or "abc" all give DefaultLoginTimeoutSeconds (15); "30" gives 30.
    return ok && seconds > 0 ? seconds : DefaultLoginTimeoutSeconds;
}

} // namespace kvt::sql
