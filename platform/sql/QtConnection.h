#pragma once

// The Qt SQL connection behind a connection object: named uniquely per object, opened through its
// provider and removed again on every path, so that no failed or closed connection lingers in Qt's
// connection registry.

#include <QString>

class TUniProvider;
struct TUniConnectionData;

namespace kvt::sql {

// A connection name not used before in this process: "<prefix>.<n>".
QString newQtConnectionName(const QString &prefix);

// Adds the connection named name through provider and opens it. When it does not open, the
// connection is removed again and the provider's EUniError raised.
void openQtConnection(const TUniProvider &provider, const TUniConnectionData &data, const QString &name);

// Closes and removes the connection named name; nothing happens when there is none.
void removeQtConnection(const QString &name);

} // namespace kvt::sql
