// kvt ini: settings files (plain or enciphered) read and written through the library's TKVTini.

#include "cli/Command.h"
#include "cli/Console.h"
#include "cli/SettingsFile.h"
#include "lib/kvtIni.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

#include <memory>

namespace {

using namespace kvt::cli;

const QString kFile = QStringLiteral("DATEI");
const QString kSection = QStringLiteral("ABSCHNITT");
const QString kKey = QStringLiteral("SCHLÜSSEL");
const QString kValue = QStringLiteral("WERT");
const QString kOutput = QStringLiteral("output");
const QString kShowPassword = QStringLiteral("show-password");

// ---------------------------------------------------------------------------------------------
// Reading and writing

bool writesEncrypted(const TKVTini &store, TSaveType type)
{
    // stWithoutChange keeps the form the store was read in, so it counts as encrypted only if the
    // file was enciphered. Example: ini set on a plain file gives stWithoutChange with IsEncrypted
    // false, so the ANSI check runs.
    return type == TSaveType::stEncryptedText || (type == TSaveType::stWithoutChange && store.IsEncrypted());
}

// The library writes aside and renames, so a failure leaves the old file as it was.
void saveStore(TKVTini &store, TSaveType type, const QString &passphrase, const QString &target)
{
    // A plain file is written in the ANSI code page, where other characters would silently become "?".
    if (!writesEncrypted(store, type))
        requireAnsiText(store.SaveText(false, QString()), target);
    store.Save(type, passphrase, target);
}

// ---------------------------------------------------------------------------------------------
// Names and values: a settings line must read back as it was written.

void refuse(const QString &message)
{
    // Every name and value check reports through this function and points the user to the help of
    // ini set. It always throws, so callers never continue past a refusal.
    throw UsageError(message, QStringLiteral("kvt ini set --help"));
}

void requireOneLine(const QString &text, const QString &what)
{
    // Both CR and LF are refused, since either one would end the settings line early.
    if (text.contains(u'\r') || text.contains(u'\n'))
        refuse(QStringLiteral("%1 enthält einen Zeilenumbruch.").arg(what));
    // A text that trimControl leaves unchanged is accepted. " abc" would read back as "abc", so it
    // is refused.
    if (kvt::trimControl(text) != text)
        refuse(QStringLiteral(
                   "%1 beginnt oder endet mit Leer- oder Steuerzeichen, die beim Lesen verloren gingen.")
                   .arg(what));
}

void requireSectionName(const QString &section)
{
    // The empty name is tested first because "" would pass every check in requireOneLine.
    if (section.isEmpty())
        refuse(QStringLiteral("Der Abschnittsname ist leer."));
    requireOneLine(section, QStringLiteral("Der Abschnittsname"));
}

void requireKeyName(const QString &key)
{
    if (key.isEmpty())
        refuse(QStringLiteral("Der Schlüssel ist leer."));
    requireOneLine(key, QStringLiteral("Der Schlüssel"));
    // Example: key "a=b" with value "c" would be written as "a=b=c" and read back as key "a".
    if (key.contains(u'='))
        refuse(QStringLiteral("Der Schlüssel enthält \"=\"; beim Lesen würde die Zeile dort geteilt."));
    // key.front() is safe here because the empty key was already refused above and refuse always
    // throws.
    if (key.startsWith(u'[') || key.startsWith(u';'))
        refuse(
            QStringLiteral("Der Schlüssel beginnt mit \"%1\"; die Zeile würde als Abschnitt oder Kommentar "
                           "gelesen.")
                .arg(key.front()));
}

// ---------------------------------------------------------------------------------------------
// The commands

int showSettings(const Invocation &call)
{
    // The third argument is true only in setSetting, the one command whose help says a missing
    // file is created.
    const std::unique_ptr<TKVTini> store = readSettingsFile(call.argument(kFile), passphraseOf(call), false);
    const QStringList sections = sectionsOf(*store);
    bool masked = false;
    const QString body = settingsListing(*store, call.isSet(kShowPassword), masked);
    // Empty is tested before the form, so a file with no sections is called empty whether or not
    // it is enciphered.
    QString text = sections.isEmpty()     ? QStringLiteral("; leere Einstellungsdatei\n")
                   : store->IsEncrypted() ? QStringLiteral("; verschlüsselte Einstellungsdatei\n")
                                          : QStringLiteral("; unverschlüsselte Einstellungsdatei\n");
    if (masked)
        text += QStringLiteral("; Passwörter verdeckt, --show-password zeigt sie\n");
    writeOut(text + body);
    return exitcode::Ok;
}

int convertSettings(const Invocation &call, bool encrypt)
{
    const QString fileName = call.argument(kFile);
    const bool inPlace = !call.isSet(kOutput);
    // Without --output the file is rewritten in place. An --output with an empty value is a usage
    // error, not a fallback to rewriting in place.
    const QString target = inPlace ? fileName : call.value(kOutput);
    if (target.isEmpty())
        throw UsageError(QStringLiteral("Die Option \"--output\" nennt keine Datei."),
                         QStringLiteral("kvt ini %1 --help").arg(encrypt ? u"encrypt" : u"decrypt"));
    const QString passphrase = passphraseOf(call);
    const std::unique_ptr<TKVTini> store = readSettingsFile(fileName, passphrase, false);
    // Rewriting a file that already has the asked form would only drop its comments.
    if (inPlace && !sectionsOf(*store).isEmpty() && store->IsEncrypted() == encrypt) {
        // The skip applies only in place and only when the file has sections. An empty file, or a
        // copy to --output, is always written in the requested form.
        writeErr(QStringLiteral("kvt: \"%1\" ist bereits %2; nichts geändert.\n")
                     .arg(fileName,
                          encrypt ? QStringLiteral("verschlüsselt") : QStringLiteral("unverschlüsselt")));
        return exitcode::Ok;
    }
    // The explicit save type forces the requested form. The same passphrase serves for reading and
    // for writing.
    saveStore(*store, encrypt ? TSaveType::stEncryptedText : TSaveType::stPlainText, passphrase, target);
    return exitcode::Ok;
}

int getSetting(const Invocation &call)
{
    const QString fileName = call.argument(kFile);
    const QString section = call.argument(kSection);
    const QString key = call.argument(kKey);
    const std::unique_ptr<TKVTini> store = readSettingsFile(fileName, passphraseOf(call), false);
    // Testing ValueExists first makes a missing key end with NotFound and a message, rather than
    // printing an empty line.
    if (!store->ValueExists(section, key)) {
        writeErr(QStringLiteral("kvt: In \"%1\" gibt es den Schlüssel \"%2\" im Abschnitt \"%3\" nicht.\n")
                     .arg(fileName, key, section));
        return exitcode::NotFound;
    }
    writeOut(store->ReadString(section, key, QString()) + u'\n');
    return exitcode::Ok;
}

int setSetting(const Invocation &call)
{
    const QString fileName = call.argument(kFile);
    const QString section = call.argument(kSection);
    const QString key = call.argument(kKey);
    // Names are checked before any value is read or prompted for, so a bad name fails without
    // waiting on the standard input.
    requireSectionName(section);
    requireKeyName(key);
    QString value;
    if (call.hasArgument(kValue)) {
        value = call.argument(kValue);
        // The hint goes to the error output and does not stop the command; the value given on the
        // command line is still stored.
        if (isSecretKey(key))
            writeErr(QStringLiteral("kvt: Hinweis: Der Wert von \"%1\" stand in der Befehlszeile, die andere "
                                    "Benutzer sehen; ohne WERT liest kvt ihn von der Standardeingabe.\n")
                         .arg(key));
    } else if (!readInputLine(QStringLiteral("Wert für %1: ").arg(key), value)) {
        // An input that ends before any line is an error, not an empty value.
        throw Exception(QStringLiteral("Die Standardeingabe endet, bevor ein Wert kam."));
    }
    // Values get only the one-line checks. An empty value passes, and so do "=", a leading "[" and
    // a leading ";", because only keys are split or classified on reading.
    requireOneLine(value, QStringLiteral("Der Wert"));

    const QString passphrase = passphraseOf(call);
    // This is the one read that asks for a missing file to be created, since ini set may start a
    // new file.
    const std::unique_ptr<TKVTini> store = readSettingsFile(fileName, passphrase, true);
    store->WriteString(section, key, value);
    // stWithoutChange writes the file back in the form it was read in. saveStore still applies the
    // ANSI check when that form is plain.
    saveStore(*store, TSaveType::stWithoutChange, passphrase, fileName);
    return exitcode::Ok;
}

// ---------------------------------------------------------------------------------------------
// The table entries

OptionSpec outputOption()
{
    return {kOutput, 'o', QStringLiteral("ZIEL"), QStringLiteral("schreibt nach ZIEL statt in DATEI zurück")};
}

ArgumentSpec fileArgument()
{
    return {kFile, QStringLiteral("die Einstellungsdatei")};
}

GroupSpec iniGroup()
{
    GroupSpec group;
    group.name = QStringLiteral("ini");
    group.order = 10;
    group.description = QStringLiteral(
        "Einstellungsdateien der Suite (etwa die Sperrdatei TVX.CON) sind INI-Text: unverschlüsselt in der "
        "ANSI-Codepage (Windows-1252) oder mit der Chiffre der Bibliothek verschlüsselt (UTF-16). kvt "
        "erkennt die Form beim Lesen.\n"
        "\n"
        "Verschlüsselte Dateien liest und schreibt kvt mit der Standard-Passphrase der Bibliothek (die "
        "Umgebungsvariable KVT_INI_DEFAULT_PASSPHRASE ersetzt sie) oder mit der Passphrase aus der Datei, "
        "die --passphrase-file nennt. Eine Passphrase steht nie in der Befehlszeile selbst: die Argumente "
        "eines Prozesses sehen alle Benutzer.\n"
        "\n"
        "Jede Änderung wird neben die Datei geschrieben und dann an ihre Stelle umbenannt; scheitert das "
        "Schreiben, bleibt die alte Datei, wie sie war. Kommentare und Leerzeilen gehen beim "
        "Zurückschreiben verloren.");
    // This entry is shown in the group help, in the help of each ini command (found through the
    // first word) and in the overview.
    group.environment = {{QStringLiteral("KVT_INI_DEFAULT_PASSPHRASE"),
                          QStringLiteral("Standard-Passphrase verschlüsselter Einstellungsdateien (ohne "
                                         "--passphrase-file); ohne die Variable gilt die der Bibliothek")}};
    return group;
}

// showCommand, and the registration at the end of this file, share their names with those in the
// exe file. Both sit in anonymous namespaces, so each translation unit has its own.
CommandSpec showCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("ini"), QStringLiteral("show")};
    command.summary = QStringLiteral("zeigt eine Einstellungsdatei, verschlüsselt oder nicht");
    command.description = QStringLiteral(
        "Gibt die Einstellungen der DATEI als INI-Text aus. Die erste Zeile ist ein Kommentar, der die "
        "erkannte Form nennt. Werte von Schlüsseln, deren Name PASSWORD oder PASSWORT enthält, erscheinen "
        "als ********, außer mit --show-password.\n"
        "\n"
        "Ergibt eine verschlüsselte Datei mit der Passphrase keine Einstellungen (falsche Passphrase oder "
        "beschädigte Datei), endet kvt mit einem Fehler.");
    command.arguments = {fileArgument()};
    command.options = {passphraseOption(),
                       {kShowPassword, 0, QString(), QStringLiteral("zeigt auch die Werte der Passwörter")}};
    command.run = showSettings;
    return command;
}

CommandSpec encryptCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("ini"), QStringLiteral("encrypt")};
    command.summary = QStringLiteral("verschlüsselt eine Einstellungsdatei");
    command.description =
        QStringLiteral("Schreibt die DATEI verschlüsselt zurück, mit -o in eine andere Datei. Eine schon "
                       "verschlüsselte DATEI bleibt ohne -o unverändert.");
    command.arguments = {fileArgument()};
    command.options = {outputOption(), passphraseOption()};
    // The lambdas fix the direction, so one function serves both encrypt and decrypt.
    command.run = [](const Invocation &call) { return convertSettings(call, true); };
    return command;
}

CommandSpec decryptCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("ini"), QStringLiteral("decrypt")};
    command.summary = QStringLiteral("entschlüsselt eine Einstellungsdatei");
    command.description = QStringLiteral(
        "Schreibt die DATEI unverschlüsselt in der ANSI-Codepage zurück, mit -o in eine andere Datei. "
        "Enthalten die Einstellungen Zeichen, die die Codepage nicht kennt, schreibt kvt nichts. Eine "
        "schon unverschlüsselte DATEI bleibt ohne -o unverändert.\n"
        "\n"
        "Die entschlüsselte Datei zeigt jedem, der sie lesen darf, alle Werte, auch Passwörter.");
    command.arguments = {fileArgument()};
    command.options = {outputOption(), passphraseOption()};
    command.run = [](const Invocation &call) { return convertSettings(call, false); };
    return command;
}

CommandSpec getCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("ini"), QStringLiteral("get")};
    command.summary = QStringLiteral("gibt einen Wert aus");
    command.description =
        QStringLiteral("Gibt den Wert des SCHLÜSSELs im ABSCHNITT der DATEI aus. Groß- und Kleinschreibung "
                       "der Namen zählt nicht. Fehlt der Schlüssel, endet kvt mit dem Status 6.");
    command.arguments = {fileArgument(),
                         {kSection, QStringLiteral("der Abschnitt, etwa CONNECTION")},
                         {kKey, QStringLiteral("der Schlüssel, etwa SERVER")}};
    command.options = {passphraseOption()};
    // This code is listed in this command's own help and, labelled with the command, in the
    // overview's exit-status list.
    command.exitCodes = {{exitcode::NotFound, QStringLiteral("der Schlüssel fehlt")}};
    command.run = getSetting;
    return command;
}

CommandSpec setCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("ini"), QStringLiteral("set")};
    command.summary = QStringLiteral("setzt einen Wert");
    command.description = QStringLiteral(
        "Setzt den SCHLÜSSEL im ABSCHNITT der DATEI auf WERT und schreibt die DATEI in ihrer Form zurück: "
        "eine verschlüsselte verschlüsselt, eine unverschlüsselte unverschlüsselt. Eine fehlende DATEI wird "
        "angelegt, verschlüsselt wie jede leere Einstellungsdatei der Bibliothek.\n"
        "\n"
        "Fehlt WERT, liest kvt ihn aus der ersten Zeile der Standardeingabe, an einem Terminal ohne Echo. "
        "So steht ein Passwort nicht in der Befehlszeile:\n"
        "  kvt ini set TVX.CON CONNECTION PASSWORD < passwort.txt\n"
        "\n"
        "Namen und Werte, die beim Lesen anders herauskämen, weist kvt ab: Zeilenumbrüche, ein \"=\" im "
        "Schlüssel, ein Schlüssel, der mit \"[\" oder \";\" beginnt, und Leer- oder Steuerzeichen am "
        "Anfang oder Ende.");
    // The trailing true makes WERT optional, so it is shown as [WERT] in the synopsis; this
    // matches the hasArgument test in setSetting.
    command.arguments = {
        fileArgument(),
        {kSection, QStringLiteral("der Abschnitt; fehlt er, wird er angelegt")},
        {kKey, QStringLiteral("der Schlüssel; fehlt er, wird er am Ende des Abschnitts angelegt")},
        {kValue, QStringLiteral("der neue Wert; ohne ihn liest kvt die Standardeingabe"), true}};
    command.options = {passphraseOption()};
    command.run = setSetting;
    return command;
}

// The specs are built during static initialisation, after the k* constants defined above in this
// file.
const GroupRegistration registration(iniGroup(), {showCommand(), encryptCommand(), decryptCommand(),
                                                  getCommand(), setCommand()});

} // namespace
