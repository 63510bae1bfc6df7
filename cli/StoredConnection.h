#pragma once

// The connection data a program carries at its end (platform/os/ExecutableStore.h), read and
// written as the connection dialog does: plain settings text in the ANSI code page, section
// "CONNECTION" with "PROVIDERNAME", "USERNAME", "SERVER", "DATABASE" and "PORT" in this order,
// never a password.

#include "lib/kvtIni.h"

#include <QString>

#include <memory>
#include <optional>

namespace kvt::cli {

inline const QString kConnectionSection = QStringLiteral("CONNECTION");

struct StoredConnection
{
    QString provider;
    QString user;
    QString server;
    QString database;
    int port = 0; // 0: the driver's default port
};

// Raises unless program names a readable regular file.
void requireProgramFile(const QString &program);

// The bytes of the program's last trailer, decoded as the dialog does (a byte-order mark selects
// UTF-8 or UTF-16, otherwise the ANSI code page); nullopt when nothing is stored.
std::optional<QString> readStoredText(const QString &program);

// The store the dialog would load from the program: empty when nothing is stored.
std::unique_ptr<TKVTini> readStoredSettings(const QString &program);

// The settings text the dialog stores for these data: six lines and an empty one, CR LF each.
QString storedSettingsText(const StoredConnection &connection);

// Stores text as the program's new trailer through the safe store: the new program is built
// beside it and renamed over it, the old one keeps the backup name, which is returned. A symbolic
// link is followed, so that the link stays and the program it names gets the data. Raises with a
// German message, the program unchanged, when any step fails.
QString storeInProgram(const QString &program, const QString &text);

} // namespace kvt::cli
