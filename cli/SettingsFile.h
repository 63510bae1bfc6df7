#pragma once

// Settings files as every kvt command reads and shows them: through the library's TKVTini, with
// the faults the library takes quietly (a missing file, a wrong pass phrase) caught, and with
// passwords masked when shown.

#include "cli/Command.h"
#include "lib/kvtIni.h"

#include <QString>

#include <memory>

namespace kvt::cli {

inline const QString kPasswordMask = QStringLiteral("********");

// "--passphrase-file PFAD": the pass phrase of enciphered settings files, read from a file.
OptionSpec passphraseOption();
// The pass phrase the call names; empty (the library's default pass phrase) without the option.
QString passphraseOf(const Invocation &call);

// The library takes a missing file for an empty store and a wrong pass phrase for other text;
// both raise here. mayBeMissing: a missing file gives an empty store (for a file about to be made).
std::unique_ptr<TKVTini> readSettingsFile(const QString &fileName, const QString &passphrase,
                                          bool mayBeMissing = false);

QStringList sectionsOf(const TKVTini &store);

// A key whose value is a secret: its name holds PASSWORD or PASSWORT, in any case of letters.
bool isSecretKey(const QString &key);

// The store's sections and values as INI text for a person, each section followed by an empty
// line. Values of secret keys read kPasswordMask unless reveal; masked tells whether any did.
QString settingsListing(const TKVTini &store, bool reveal, bool &masked);

// Raises when text holds characters the ANSI code page cannot hold (they would become "?");
// target names what would have been written.
void requireAnsiText(const QString &text, const QString &target);

} // namespace kvt::cli
