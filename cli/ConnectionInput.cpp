/*
 * Assembles the connection data in three passes whose order sets precedence. First comes stored
 * data from a program or a settings file. Then the options override single values and supply the
 * default provider. The password comes last. configureConnection finally copies the result onto a
 * TUniConnection. A server must be known after the first two passes, and a password read from a
 * settings file survives only when neither a password file nor KVT_PASSWORD is given.
 */
#include "cli/ConnectionInput.h"

#include "cli/Console.h"
#include "cli/SettingsFile.h"
#include "cli/StoredConnection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/UniConnection.h"

#include <memory>

namespace kvt::cli {

namespace {

// Constant-initialised: the command table asks for the options while static objects are made.
constexpr QLatin1String kProvider("provider");
constexpr QLatin1String kServer("server");
constexpr QLatin1String kPort("port");
constexpr QLatin1String kUser("user");
constexpr QLatin1String kDatabase("database");
constexpr QLatin1String kFromExe("from-exe");
constexpr QLatin1String kFromFile("from-file");
constexpr QLatin1String kPasswordFile("password-file");
constexpr QLatin1String kTimeout("timeout");
// A char pointer, as qEnvironmentVariableIsSet and qEnvironmentVariable take it.
constexpr const char *kPasswordVariable = "KVT_PASSWORD";
// The provider the connection dialog starts with when nothing names one.
const QString kDefaultProvider = QStringLiteral("SQL Server");

// The bounds are inclusive, and the message quotes the raw value. A non-numeric value fails toInt
// and is refused like one out of range. Example: "--port 70000" with bounds 0 and 65535 raises
// UsageError.
int numberOption(const Invocation &call, const QString &option, int lowest, int highest,
                 const QString &helpCall)
{
    bool isNumber = false;
    const int value = call.value(option).toInt(&isNumber);
    if (!isNumber || value < lowest || value > highest)
        throw UsageError(QStringLiteral("Die Option \"--%1\" verlangt eine Zahl von %2 bis %3, nicht \"%4\".")
                             .arg(option)
                             .arg(lowest)
                             .arg(highest)
                             .arg(call.value(option)),
                         helpCall);
    return value;
}

// The section "CONNECTION" of a settings store, read as the connection dialog applies it.
void applyStored(const TKVTini &store, ConnectionInput &input, bool withPassword)
{
    // Missing keys read as empty strings, and a missing PORT reads as 0, the driver's default
    // port.
    const auto value = [&store](const char *key) {
        return store.ReadString(kConnectionSection, QString::fromLatin1(key), QString());
    };
    input.provider = value("PROVIDERNAME");
    input.user = value("USERNAME");
    input.server = value("SERVER");
    input.database = value("DATABASE");
    input.port = store.ReadInteger(kConnectionSection, QStringLiteral("PORT"), 0);
    // Only the settings-file source passes true, so data stored in a program never supplies a
    // password.
    if (withPassword)
        input.password = value("PASSWORD");
}

void applySource(const Invocation &call, ConnectionInput &input, const QString &helpCall)
{
    if (call.isSet(kFromExe) && call.isSet(kFromFile))
        throw UsageError(QStringLiteral("\"--from-exe\" und \"--from-file\" schließen einander aus."),
                         helpCall);
    if (call.isSet(kFromExe)) {
        const QString program = call.value(kFromExe);
        applyStored(*readStoredSettings(program), input, false);
        // A source without a server is still accepted when --server is also given, since
        // applyOptions then supplies it.
        if (input.server.isEmpty() && !call.isSet(kServer))
            throw Exception(
                QStringLiteral("Im Programm \"%1\" sind keine Verbindungsdaten gespeichert.").arg(program));
    } else if (call.isSet(kFromFile)) {
        const QString fileName = call.value(kFromFile);
        applyStored(*readSettingsFile(fileName, passphraseOf(call)), input, true);
        if (input.server.isEmpty() && !call.isSet(kServer))
            throw Exception(
                QStringLiteral("Die Datei \"%1\" nennt keinen Server (Abschnitt CONNECTION, Schlüssel "
                               "SERVER).")
                    .arg(fileName));
    }
}

void applyOptions(const Invocation &call, ConnectionInput &input, const QString &helpCall)
{
    if (call.isSet(kProvider))
        input.provider = call.value(kProvider);
    if (call.isSet(kServer))
        input.server = call.value(kServer);
    // 0 is allowed and, like the unset -1, means the driver's default.
    if (call.isSet(kPort))
        input.port = numberOption(call, kPort, 0, 65535, helpCall);
    if (call.isSet(kUser))
        input.user = call.value(kUser);
    if (call.isSet(kDatabase))
        input.database = call.value(kDatabase);
    // Without the option, timeoutSeconds stays 0 and configureConnection leaves the library's
    // time-out alone.
    if (call.isSet(kTimeout))
        input.timeoutSeconds = numberOption(call, kTimeout, 1, 3600, helpCall);
    if (input.provider.isEmpty())
        input.provider = kDefaultProvider;
    if (input.server.isEmpty())
        throw UsageError(
            QStringLiteral("Es fehlt der Server: \"--server\", \"--from-exe\" oder \"--from-file\" "
                           "angeben."),
            helpCall);
}

// An explicit source (file or variable) beats what a lock file holds; the prompt comes last.
void applyPassword(const Invocation &call, ConnectionInput &input, const QString &helpCall)
{
    if (call.isSet(kPasswordFile)) {
        input.password = readSecretFile(call.value(kPasswordFile), QStringLiteral("Passwort-Datei"));
        return;
    }
    // Only whether the variable is set is checked, so an empty KVT_PASSWORD still counts and
    // becomes an empty password.
    if (qEnvironmentVariableIsSet(kPasswordVariable)) {
        input.password = qEnvironmentVariable(kPasswordVariable);
        return;
    }
    // Reached only without a file or a variable; a password from a settings file ends the search
    // here.
    if (!input.password.isEmpty())
        return;
    // Without a terminal there is no one to ask, so a missing password is a usage error rather
    // than a blocking read.
    if (!inputIsTerminal())
        throw UsageError(
            QStringLiteral("Es fehlt das Passwort: die Umgebungsvariable KVT_PASSWORD setzen oder "
                           "\"--password-file PFAD\" angeben (an einem Terminal fragt kvt danach)."),
            helpCall);
    // readInputLine is false only when input ends before any character. An empty line is accepted
    // as an empty password.
    if (!readInputLine(QStringLiteral("Passwort für %1@%2: ").arg(input.user, input.server), input.password))
        throw Exception(QStringLiteral("Die Eingabe endet, bevor ein Passwort kam."));
}

} // namespace

// Called while static objects are built, hence the constexpr names above. passphraseOption adds
// the option that passphraseOf reads for --from-file.
std::vector<OptionSpec> connectionOptions()
{
    return {
        {kProvider, 0, QStringLiteral("NAME"),
         QStringLiteral("der Provider: MySQL, Oracle oder SQL Server (ohne Angabe SQL Server)")},
        {kServer, 0, QStringLiteral("NAME"), QStringLiteral("der Server (Name oder Adresse)")},
        {kPort, 0, QStringLiteral("PORT"), QStringLiteral("der Port; 0 oder ohne Angabe der des Treibers")},
        {kUser, 0, QStringLiteral("NAME"), QStringLiteral("der Anmeldename")},
        {kDatabase, 0, QStringLiteral("NAME"), QStringLiteral("die Datenbank")},
        {kFromExe, 0, QStringLiteral("PROGRAMM"),
         QStringLiteral("nimmt die Verbindungsdaten, die im PROGRAMM gespeichert sind (kvt exe show)")},
        {kFromFile, 0, QStringLiteral("DATEI"),
         QStringLiteral("nimmt die Verbindungsdaten, das Passwort eingeschlossen, aus der Sperrdatei TVX.CON "
                        "oder einer anderen Einstellungsdatei")},
        passphraseOption(),
        {kPasswordFile, 0, QStringLiteral("PFAD"),
         QStringLiteral(
             "liest das Passwort aus der ersten Zeile von PFAD (UTF-8; auch eine Pipe wie <(...))")},
        {kTimeout, 0, QStringLiteral("SEKUNDEN"),
         QStringLiteral("wie lange die Anmeldung höchstens dauern darf (1 bis 3600, ohne Angabe 15)")},
    };
}

// Order matters: source first, then the options overriding it, then the password, whose prompt
// needs the final user and server.
ConnectionInput connectionInput(const Invocation &call, const QString &helpCall)
{
    ConnectionInput input;
    applySource(call, input, helpCall);
    applyOptions(call, input, helpCall);
    applyPassword(call, input, helpCall);
    return input;
}

void configureConnection(TUniConnection &connection, const ConnectionInput &input)
{
    connection.setProviderName(input.provider);
    connection.setServer(input.server);
    // The port is passed on as it stands, -1 included.
    connection.setPort(input.port);
    connection.setUsername(input.user);
    connection.setPassword(input.password);
    connection.setDatabase(input.database);
    // Only a positive time-out is set as the ConnectionTimeout specific option; 0 keeps the
    // library's value.
    if (input.timeoutSeconds > 0)
        connection.SpecificOptions().setValues(QStringLiteral("ConnectionTimeout"),
                                               QString::number(input.timeoutSeconds));
}

} // namespace kvt::cli
