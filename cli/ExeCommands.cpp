// kvt exe: the connection data a program carries at its end, shown, stored and reset as the
// connection dialog does it, through the library's safe store.

#include "cli/Command.h"
#include "cli/Console.h"
#include "cli/SettingsFile.h"
#include "cli/StoredConnection.h"
#include "platform/sql/UniProvider.h"

#include <QStringList>

#include <memory>

namespace {

using namespace kvt::cli;

// kProgram, kFrom and kShowPassword name the argument and options both in the specs below and in
// the Invocation lookups, so a rename must happen here only. kServer, kPort and kProviderName are
// keys of the connection section.
const QString kProgram = QStringLiteral("PROGRAMM");
const QString kFrom = QStringLiteral("from");
const QString kShowPassword = QStringLiteral("show-password");
const QString kServer = QStringLiteral("SERVER");
const QString kPort = QStringLiteral("PORT");
const QString kProviderName = QStringLiteral("PROVIDERNAME");

// Always returns Ok. The three possible states differ only in the first comment line: no text
// stored, text with no server (what resetStored writes), and a stored server.
int showStored(const Invocation &call)
{
    const QString program = call.argument(kProgram);
    const std::optional<QString> text = readStoredText(program);
    if (!text) {
        writeOut(QStringLiteral("; keine Verbindungsdaten gespeichert\n"));
        return exitcode::Ok;
    }
    const std::unique_ptr<TKVTini> store = TKVTini::CreateFromTEXT(*text, QString());
    // A text that parses into no sections is reported like no text at all, but with its own note,
    // so an existing but empty trailer can still be told apart.
    if (sectionsOf(*store).isEmpty()) {
        writeOut(QStringLiteral("; keine Verbindungsdaten gespeichert (der Anhang am Ende der Datei enthält "
                                "keine Einstellungen)\n"));
        return exitcode::Ok;
    }
    bool masked = false;
    // settingsListing sets masked when it hid a value; that alone decides the extra hint line.
    const QString listing = settingsListing(*store, call.isSet(kShowPassword), masked);
    // Only SERVER decides the heading. A reset trailer still has its sections, with an empty
    // server and PORT 0, so it is reported as reset rather than as absent.
    QString head = store->ReadString(kConnectionSection, kServer, QString()).isEmpty()
                       ? QStringLiteral("; zurückgesetzt: kein Server gespeichert\n")
                       : QStringLiteral("; gespeicherte Verbindungsdaten\n");
    if (masked)
        head += QStringLiteral("; Passwörter verdeckt, --show-password zeigt sie\n");
    writeOut(head + listing);
    return exitcode::Ok;
}

// Both store and reset end with this report. backup is the name storeInProgram returned for the
// previous program file.
void reportStored(const QString &program, const QString &backup)
{
    writeOut(QStringLiteral("Gespeichert in \"%1\"; die vorige Fassung liegt unter \"%2\".\n")
                 .arg(program, backup));
}

// The connection data of a settings file, checked as the dialog's connect would have checked them.
StoredConnection connectionFromFile(const QString &fileName, const TKVTini &file)
{
    // A missing key and an empty value both come back as an empty string, so each check below
    // treats them the same.
    const auto value = [&file](const QString &key) {
        return file.ReadString(kConnectionSection, key, QString());
    };
    StoredConnection connection;
    connection.server = value(kServer);
    // An empty server is refused because showStored reads exactly that as a reset; the message
    // sends the user to the reset command instead.
    if (connection.server.isEmpty())
        throw Exception(QStringLiteral("\"%1\" nennt keinen Server (Abschnitt CONNECTION, Schlüssel SERVER); "
                                       "zum Zurücksetzen dient \"kvt exe reset\".")
                            .arg(fileName));
    const QString providerName = value(kProviderName);
    const TUniProvider *provider = TUniProviders::GetProvider(providerName);
    if (!provider) {
        // When the provider name is unknown, the error lists every registered provider name, so
        // the user can correct PROVIDERNAME.
        QStringList known;
        TUniProviders::GetProviderNames(known);
        throw Exception(QStringLiteral("\"%1\" nennt den Provider \"%2\", den es nicht gibt (PROVIDERNAME); "
                                       "bekannt sind: %3.")
                            .arg(fileName, providerName, known.join(QStringLiteral(", "))));
    }
    // The stored name is taken from the provider that was found, not copied from the file's text.
    connection.provider = provider->GetProviderName();
    connection.user = value(QStringLiteral("USERNAME"));
    connection.database = value(QStringLiteral("DATABASE"));
    const QString port = value(kPort);
    bool isNumber = true;
    // An empty PORT becomes 0, the value a reset stores. Text such as "80a" makes toInt clear
    // isNumber, and the range test rejects values such as "-1" or "70000".
    connection.port = port.isEmpty() ? 0 : port.toInt(&isNumber);
    if (!isNumber || connection.port < 0 || connection.port > 65535)
        throw Exception(QStringLiteral("\"%1\" nennt als PORT \"%2\", keine Portnummer (0 bis 65535).")
                            .arg(fileName, port));
    return connection;
}

int storeFromFile(const Invocation &call)
{
    const QString program = call.argument(kProgram);
    const QString fileName = call.value(kFrom);
    const std::unique_ptr<TKVTini> file = readSettingsFile(fileName, passphraseOf(call));
    // Every check runs before storeInProgram, so a refused file throws before anything is written
    // to the program.
    const StoredConnection connection = connectionFromFile(fileName, *file);
    const QString backup = storeInProgram(program, storedSettingsText(connection));
    // connectionFromFile never reads PASSWORD, so a password in the file never reaches the
    // program; this note only tells the user that it was left out.
    if (file->ValueExists(kConnectionSection, QStringLiteral("PASSWORD")))
        writeErr(QStringLiteral("kvt: Hinweis: Das Passwort aus \"%1\" wurde nicht gespeichert; im Programm "
                                "steht nie ein Passwort.\n")
                     .arg(fileName));
    reportStored(program, backup);
    return exitcode::Ok;
}

int resetStored(const Invocation &call)
{
    const QString program = call.argument(kProgram);
    // A default StoredConnection is the reset. Its settings text is stored in the same way as a
    // real connection and does not remove the earlier trailer.
    const QString backup = storeInProgram(program, storedSettingsText(StoredConnection{}));
    reportStored(program, backup);
    return exitcode::Ok;
}

// ---------------------------------------------------------------------------------------------
// The table entries

ArgumentSpec programArgument()
{
    // All three commands share this, so the argument's name and help text stay the same across
    // them.
    return {kProgram,
            QStringLiteral("die Programmdatei (etwa verbinto); ein symbolischer Link wird verfolgt")};
}

GroupSpec exeGroup()
{
    GroupSpec group;
    group.name = QStringLiteral("exe");
    group.order = 20;
    group.description = QStringLiteral(
        "Verbinto speichert die Verbindungsdaten des letzten erfolgreichen Verbindungsaufbaus am Ende seiner "
        "eigenen Programmdatei: als unverschlüsselten Einstellungstext in der ANSI-Codepage (Abschnitt "
        "CONNECTION mit PROVIDERNAME, USERNAME, SERVER, DATABASE und PORT), gefolgt von seiner Länge. Nur "
        "der letzte Anhang gilt; jedes Speichern hängt einen neuen an. Ein Passwort steht dort nie.\n"
        "\n"
        "Gespeichert wird wie im Dialog: das neue Programm entsteht neben dem alten und wird dann an seine "
        "Stelle umbenannt, das alte bleibt unter dem Namen PROGRAMM_old.exe erhalten (eine ältere Sicherung "
        "dieses Namens wird vorher gelöscht). Scheitert ein Schritt, bleibt das Programm unverändert. Ein "
        "laufendes Verbinto liest die neuen Daten erst beim nächsten Start.\n"
        "\n"
        "Liegt neben dem Programm eine Sperrdatei TVX.CON, die einen Server nennt, nimmt Verbinto die "
        "Verbindungsdaten aus ihr (kvt ini show TVX.CON) und nicht aus dem Programm.");
    return group;
}

CommandSpec showCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("exe"), QStringLiteral("show")};
    command.summary = QStringLiteral("zeigt die im Programm gespeicherten Verbindungsdaten");
    command.description = QStringLiteral(
        "Gibt den im PROGRAMM gespeicherten Einstellungstext als INI-Text aus. Die erste Zeile ist ein "
        "Kommentar: \"; gespeicherte Verbindungsdaten\", \"; zurückgesetzt: kein Server gespeichert\" "
        "oder \"; keine Verbindungsdaten gespeichert\". Werte von Schlüsseln, deren Name PASSWORD oder "
        "PASSWORT enthält, erscheinen als ********, außer mit --show-password.");
    command.arguments = {programArgument()};
    command.options = {{kShowPassword, 0, QString(), QStringLiteral("zeigt auch die Werte der Passwörter")}};
    command.run = showStored;
    return command;
}

CommandSpec storeCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("exe"), QStringLiteral("store")};
    command.summary = QStringLiteral("speichert Verbindungsdaten aus einer Einstellungsdatei im Programm");
    command.description = QStringLiteral(
        "Nimmt PROVIDERNAME, USERNAME, SERVER, DATABASE und PORT aus dem Abschnitt CONNECTION der DATEI "
        "(unverschlüsselt oder verschlüsselt, etwa eine Sperrdatei TVX.CON) und speichert sie im PROGRAMM, "
        "wie \"Speichern\" im Dialog. Ein Passwort in der DATEI wird nicht übernommen.\n"
        "\n"
        "Die DATEI muss einen Server und einen bekannten Provider (MySQL, Oracle, SQL Server) nennen; PORT "
        "ist leer oder eine Zahl von 0 bis 65535. Werte mit Zeichen, die die ANSI-Codepage nicht kennt, "
        "speichert kvt nicht.\n"
        "\n"
        "Beispiel:\n"
        "  kvt exe store /opt/verbinto/verbinto --from verbindung.ini");
    command.arguments = {programArgument()};
    // The trailing true marks --from as required, so argumentsSynopsis shows it in the command's
    // synopsis. The passphrase option follows, for reading an enciphered settings file.
    command.options = {{kFrom, 0, QStringLiteral("DATEI"),
                        QStringLiteral("die Einstellungsdatei mit den Verbindungsdaten"), true},
                       passphraseOption()};
    command.run = storeFromFile;
    return command;
}

CommandSpec resetCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("exe"), QStringLiteral("reset")};
    command.summary = QStringLiteral("setzt die im Programm gespeicherten Verbindungsdaten zurück");
    command.description = QStringLiteral(
        "Speichert im PROGRAMM leere Verbindungsdaten, wie \"Zurücksetzen\" im Dialog: PROVIDERNAME, "
        "USERNAME, SERVER und DATABASE leer, PORT 0. Verbinto beginnt dann mit leeren Eingaben und dem "
        "Provider \"SQL Server\". Der Anhang wird dabei nicht entfernt, sondern ein neuer angehängt.");
    command.arguments = {programArgument()};
    command.run = resetStored;
    return command;
}

// These are built during static initialisation. The k* constants above are defined earlier in this
// file, so they are initialised before this line runs.
const GroupRegistration registration(exeGroup(), {showCommand(), storeCommand(), resetCommand()});

} // namespace
