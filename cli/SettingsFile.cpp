/*
 * Reads settings files through `TKVTini` and makes failures that the store would otherwise pass
 * over raise an `Exception`: a missing path, a path that is not a regular file, or an encrypted
 * file that yields no sections with the given passphrase. `passphraseOf` supplies the passphrase
 * from `--passphrase-file` or leaves it empty. `settingsListing` renders a store as INI text with
 * secret values masked, and `requireAnsiText` guards text that will be written unencrypted in the
 * ANSI code page.
 */
#include "cli/SettingsFile.h"

#include "cli/Console.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>
#include <QStringList>

namespace kvt::cli {

namespace {

// Constant-initialised: the command tables ask for the option while static objects are made.
constexpr QLatin1String kPassphraseFile("passphrase-file");

} // namespace

OptionSpec passphraseOption()
{
    return {kPassphraseFile, 0, QStringLiteral("PFAD"),
            QStringLiteral("liest die Passphrase aus der ersten Zeile von PFAD (UTF-8; auch eine Pipe wie "
                           "<(...)); ohne die Option gilt die Standard-Passphrase")};
}

QString passphraseOf(const Invocation &call)
{
    // An empty result selects the store's default passphrase.
    if (!call.isSet(kPassphraseFile))
        return QString();
    return readSecretFile(call.value(kPassphraseFile), QStringLiteral("Passphrase-Datei"));
}

std::unique_ptr<TKVTini> readSettingsFile(const QString &fileName, const QString &passphrase,
                                          bool mayBeMissing)
{
    const QFileInfo info(fileName);
    // A missing file is allowed only with `mayBeMissing`; an existing path must be a regular file,
    // so a directory raises.
    if (!info.exists()) {
        if (!mayBeMissing)
            throw Exception(QStringLiteral("Die Einstellungsdatei \"%1\" gibt es nicht.").arg(fileName));
    } else if (!info.isFile()) {
        throw Exception(QStringLiteral("\"%1\" ist keine gewöhnliche Datei.").arg(fileName));
    }
    std::unique_ptr<TKVTini> store = TKVTini::CreateFromFile(fileName, passphrase);
    // An encrypted non-empty file that yields no sections is taken as a wrong passphrase or a
    // damaged file. An encrypted file that is missing or has zero bytes passes.
    if (store->IsEncrypted() && info.exists() && info.size() > 0 && sectionsOf(*store).isEmpty())
        throw Exception(QStringLiteral("Die Einstellungsdatei \"%1\" lässt sich nicht lesen: sie gilt als "
                                       "verschlüsselt, ergibt mit dieser Passphrase aber keine Einstellungen "
                                       "(falsche Passphrase oder beschädigte Datei).")
                            .arg(fileName));
    return store;
}

QStringList sectionsOf(const TKVTini &store)
{
    QStringList sections;
    store.ReadSections(sections);
    return sections;
}

bool isSecretKey(const QString &key)
{
    const QString upper = key.toUpper();
    return upper.contains(QStringLiteral("PASSWORD")) || upper.contains(QStringLiteral("PASSWORT"));
}

QString settingsListing(const TKVTini &store, bool reveal, bool &masked)
{
    masked = false;
    QString text;
    for (const QString &section : sectionsOf(store)) {
        text += u'[' + section + QStringLiteral("]\n");
        QStringList lines;
        store.ReadSectionValues(section, lines);
        for (const QString &line : lines) {
            const qsizetype equals = line.indexOf(u'=');
            // Masking needs a non-empty key and a non-empty value: "DBPassword=x" becomes
            // "DBPassword=********", while "Password=" and lines without '=' are copied as they
            // are.
            if (!reveal && equals > 0 && equals + 1 < line.size() && isSecretKey(line.left(equals))) {
                text += line.left(equals + 1) + kPasswordMask + u'\n';
                masked = true;
            } else {
                text += line + u'\n';
            }
        }
        text += u'\n';
    }
    return text;
}

void requireAnsiText(const QString &text, const QString &target)
{
    // The round trip through the code page changes any character it cannot hold, so inequality
    // means data would be lost.
    if (kvt::fromAnsi(kvt::toAnsi(text)) != text)
        throw Exception(QStringLiteral("Die Einstellungen enthalten Zeichen, die die Codepage %1 einer "
                                       "unverschlüsselten Datei nicht kennt; \"%2\" wird nicht geschrieben.")
                            .arg(kvt::ansiCodePage())
                            .arg(target));
}

} // namespace kvt::cli
