#pragma once

// Provider options of a connection ("SpecificOptions"): lines "Name=Value" or
// "Provider.Name=Value". A line qualified with a provider name applies to that provider only and
// wins over an unqualified line of the same name.

#include <QString>

class TStringList;

namespace kvt::sql {

// The value of option name for providerName; empty when no line sets it. Names compare without
// regard to case.
QString specificOption(const TStringList &options, const QString &providerName, const QString &name);

// "ConnectionTimeout" in whole seconds. Every connect runs with a login time-out, so a missing,
// non-numeric or non-positive value gives the default.
int loginTimeoutSeconds(const TStringList &options, const QString &providerName);

constexpr int DefaultLoginTimeoutSeconds = 15;

} // namespace kvt::sql
