#pragma once

// OLE DB connection strings ("Key=Value;Key=Value;").
//
// Quoting follows the OLE DB rule: a value that holds ";", "=", a quote or leading/trailing blanks
// is enclosed in double quotes, with each double quote inside doubled. Values read back from a
// quoted form ("..." or '...') lose the quotes and the doubling.

#include <QString>

#include <utility>
#include <vector>

namespace kvt::oledb {

// The value as it may stand in a connection string; ordinary values come back unchanged.
QString quoteValue(const QString &value);

using Attributes = std::vector<std::pair<QString, QString>>;

// Splits a connection string into its attributes in order. Keys are trimmed; unquoted values are
// trimmed. Raises EOleException for an unterminated quote.
Attributes parse(const QString &connectionString);

// The value of key (compared without regard to case; the last one wins); empty when missing.
QString value(const Attributes &attributes, const QString &key);

} // namespace kvt::oledb
