// kvt connect: connects through the library as the connection dialog does and tells what it
// reached (the facts of the dialog's lamp hint) or why not, with the failure class as exit code;
// on request the provider's write check.

#include "cli/Command.h"
#include "cli/ConnectionFailure.h"
#include "cli/ConnectionInput.h"
#include "cli/Console.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/ConnectionReport.h"
#include "platform/sql/DriverError.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniQuery.h"
#include "platform/sql/WriteCheck.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

using namespace kvt::cli;

// Option names looked up with call.isSet. connectCommand registers its options under these same
// constants, so renaming one changes both the flag and its lookup.
const QString kWriteCheck = QStringLiteral("write-check");
const QString kJson = QStringLiteral("json");
// Passed to connectionInput, which names it in every UsageError it raises, so the message points
// to this command's help.
const QString kHelpCall = QStringLiteral("kvt connect --help");

// Turns an exit code back into the coarse kind shown as failure.kind in JSON. Only the three
// connect codes have a kind of their own. exitcode::Failure, which exitCodeOf gives for the record
// and value classes and for unmatched text, falls to "other". Example: HostNotFound maps to
// exitcode::Network and so to "network".
QString kindOf(int exitCode)
{
    switch (exitCode) {
    case exitcode::Network:
        return QStringLiteral("network");
    case exitcode::Login:
        return QStringLiteral("login");
    case exitcode::Database:
        return QStringLiteral("database");
    default:
        return QStringLiteral("other");
    }
}

// ---------------------------------------------------------------------------------------------
// Connecting and the write check

struct WriteCheckResult
{
    // Holds the step list and its run side by side. writeCheckJson and writeCheckText pair step i
    // with run.marks at index i.
    std::vector<kvt::sql::WriteCheckStep> steps;
    kvt::sql::WriteCheckRun run;
};

// The steps come from the connection. One query bound to that same connection then executes each
// statement text in turn through the callback. How a failing statement ends the run and is
// recorded is decided inside kvt::sql::runWriteCheck. The callback captures the local query by
// reference, and the query lives for the whole call.
WriteCheckResult runWriteCheck(TUniConnection &connection)
{
    WriteCheckResult result;
    result.steps = kvt::sql::writeCheckSteps(connection);
    TUniQuery query;
    query.setConnection(&connection);
    result.run = kvt::sql::runWriteCheck(result.steps, [&query](const QString &statement) {
        query.SQL().setText(statement);
        query.Execute();
    });
    return result;
}

// ---------------------------------------------------------------------------------------------
// Output

QJsonValue optionalText(const QString &text)
{
    // Empty text becomes JSON null, so consumers test for null rather than for an empty string.
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// What was asked for; the password is never part of it.
QJsonObject requestJson(const ConnectionInput &input)
{
    // A port of -1 or 0 means the driver's default and is written as null, as is an empty
    // database.
    return {{QStringLiteral("provider"), input.provider},
            {QStringLiteral("server"), input.server},
            {QStringLiteral("port"), input.port > 0 ? QJsonValue(input.port) : QJsonValue()},
            {QStringLiteral("user"), input.user},
            {QStringLiteral("database"), optionalText(input.database)}};
}

void printJson(const QJsonObject &object)
{
    writeOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)));
}

// In JSON mode the failure object goes to standard output. In every mode the raw provider text
// goes to standard error, hint line included. The returned exit code comes from the class the text
// was matched to.
int reportFailure(const ConnectionInput &input, const QString &text, bool json)
{
    const ConnectFailure failure = classifyConnectFailure(text);
    const int code = exitCodeOf(failure.failureClass);
    if (json) {
        QJsonObject object = requestJson(input);
        object.insert(QStringLiteral("connected"), false);
        // failureClassInfo gives nullptr for FailureClass::None, that is, for text no table entry
        // matched, hence the class name "other".
        const FailureClassInfo *info = failureClassInfo(failure.failureClass);
        object.insert(QStringLiteral("failure"),
                      QJsonObject{{QStringLiteral("kind"), kindOf(code)},
                                  {QStringLiteral("class"),
                                   info ? QString::fromLatin1(info->name) : QStringLiteral("other")},
                                  {QStringLiteral("message"), failure.message},
                                  {QStringLiteral("hint"), optionalText(failure.hint)}});
        printJson(object);
    }
    writeErr(QStringLiteral("kvt: %1\n").arg(text));
    return code;
}

// Starts from the request and then overwrites its "database" key, because QJsonObject::insert
// replaces an existing key. The result shows the database the connection facts report, or null
// when they have none, not the one that was asked for.
QJsonObject factsJson(const ConnectionInput &input, const kvt::sql::ConnectionFacts &facts)
{
    QJsonObject object = requestJson(input);
    object.insert(QStringLiteral("connected"), true);
    object.insert(QStringLiteral("product"), optionalText(facts.product));
    object.insert(QStringLiteral("loginMilliseconds"), facts.loginMilliseconds);
    object.insert(QStringLiteral("database"), facts.database ? QJsonValue(*facts.database) : QJsonValue());
    object.insert(QStringLiteral("encrypted"), facts.encrypted ? QJsonValue(*facts.encrypted) : QJsonValue());
    return object;
}

// marks.value returns an empty string for an index past the end, so a step without a mark shows an
// empty mark instead of failing.
QJsonObject writeCheckJson(const WriteCheckResult &check)
{
    QJsonArray steps;
    for (size_t i = 0; i < check.steps.size(); ++i)
        steps.append(QJsonObject{{QStringLiteral("routine"), check.steps[i].routine},
                                 {QStringLiteral("statement"), check.steps[i].statement},
                                 {QStringLiteral("mark"), check.run.marks.value(qsizetype(i))}});
    return {{QStringLiteral("passed"), check.run.passed()},
            {QStringLiteral("steps"), steps},
            {QStringLiteral("failure"), optionalText(check.run.failure)}};
}

// The marks as the dialog's support text lists them: "routine: mark".
QString writeCheckText(const WriteCheckResult &check)
{
    // The leading line break separates this heading from the connection report written before it.
    QString text = QStringLiteral("\nRechteprüfung:\n");
    for (size_t i = 0; i < check.steps.size(); ++i)
        text += QStringLiteral("%1: %2\n").arg(check.steps[i].routine, check.run.marks.value(qsizetype(i)));
    return text;
}

// ---------------------------------------------------------------------------------------------

int runConnect(const Invocation &call)
{
    // A wrong call raises UsageError here, before any connection exists, and this function does
    // not catch it.
    const ConnectionInput input = connectionInput(call, kHelpCall);
    const bool json = call.isSet(kJson);
    TUniConnection connection;
    configureConnection(connection, input);
    QElapsedTimer login;
    try {
        // The timer starts just before the connect, so loginMilliseconds measures the login alone,
        // not the reading of the input or the configuration.
        login.start();
        connection.PerformConnect();
    } catch (const std::exception &error) {
        // Any std::exception from the connect ends the command with the exit code of the class its
        // text matches; messageOf supplies that text.
        return reportFailure(input, messageOf(error), json);
    }
    const kvt::sql::ConnectionFacts facts = kvt::sql::connectionFacts(connection, login.elapsed());
    std::optional<WriteCheckResult> check;
    // The write check only runs after a successful connect, and it reuses the same open
    // connection.
    if (call.isSet(kWriteCheck))
        check = runWriteCheck(connection);

    if (json) {
        QJsonObject object = factsJson(input, facts);
        if (check)
            object.insert(QStringLiteral("writeCheck"), writeCheckJson(*check));
        printJson(object);
    } else {
        // Text mode writes the report, a line break, then the write-check listing when one ran.
        writeOut(kvt::sql::connectionReport(facts) + u'\n' + (check ? writeCheckText(*check) : QString()));
    }
    // The output above is already written when a failed write check is reported. JSON callers
    // therefore still get the full object with passed false, and the exit code WriteCheckFailed
    // separates this case from a failed connect.
    if (check && !check->run.passed()) {
        writeErr(QStringLiteral("kvt: Rechteprüfung fehlgeschlagen: %1\n").arg(check->run.failure));
        return exitcode::WriteCheckFailed;
    }
    return exitcode::Ok;
}

GroupSpec connectGroup()
{
    GroupSpec group;
    group.name = QStringLiteral("connect");
    group.order = 30;
    // KVT_PASSWORD is listed here for the help text; applyPassword reads it only when
    // --password-file is absent.
    group.environment = {{QStringLiteral("KVT_PASSWORD"),
                          QStringLiteral("das Passwort für kvt connect (ohne --password-file)")}};
    return group;
}

CommandSpec connectCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("connect")};
    command.summary = QStringLiteral("prüft Verbindungsdaten mit einer Anmeldung am Datenbankserver");
    command.description = QStringLiteral(
        "Meldet sich wie Verbinto am Datenbankserver an und gibt aus, was erreicht wurde: Server mit Port, "
        "Produkt und Version des Servers, die Dauer der Anmeldung, Datenbank, Benutzer und, wo der Treiber "
        "es sagt, ob die Verbindung verschlüsselt ist (TLS). Scheitert die Anmeldung, stehen die Art des "
        "Fehlers, der Text des Treibers und eine Zeile \"Bitte prüfen: ...\" auf der Standardfehlerausgabe, "
        "und der Exit-Status nennt die Art.\n"
        "\n"
        "Die Verbindungsdaten kommen aus den Optionen, aus einem Programm, in dem Verbinto sie gespeichert "
        "hat (--from-exe), oder aus der Sperrdatei TVX.CON (--from-file, verschlüsselt mit der "
        "Standard-Passphrase oder der aus --passphrase-file). Optionen neben --from-exe oder --from-file "
        "ersetzen einzelne Werte.\n"
        "\n"
        "Das Passwort steht nie in der Befehlszeile, deren Argumente alle Benutzer sehen. kvt nimmt es aus "
        "der Datei, die --password-file nennt, sonst aus der Umgebungsvariablen KVT_PASSWORD, sonst aus der "
        "Sperrdatei (--from-file), sonst fragt es an einem Terminal ohne Echo danach. Ausgegeben wird es "
        "nie.\n"
        "\n"
        "Mit --write-check prüft kvt danach die Rechte im Dialekt des Providers: Testtabelle "
        "kvtTestTabelle löschen, anlegen, beschreiben, lesen und wieder löschen; jede Zeile der Ausgabe "
        "nennt einen Schritt und seine Marke (OK oder FAILED).\n"
        "\n"
        "Beispiele:\n"
        "  kvt connect --provider MySQL --server db01 --user admin --database klinik\n"
        "\n"
        "  kvt connect --from-exe /opt/verbinto/verbinto --password-file ~/.db01\n"
        "\n"
        "  kvt connect --from-file /opt/verbinto/TVX.CON --write-check --json");
    command.options = connectionOptions();
    command.options.push_back({kWriteCheck, 0, QString(),
                               QStringLiteral("prüft nach der Anmeldung, ob der Benutzer Tabellen anlegen, "
                                              "beschreiben, lesen und löschen darf")});
    command.options.push_back(
        {kJson, 0, QString(),
         QStringLiteral("gibt das Ergebnis als JSON-Objekt aus, auch bei einem Fehler")});
    // These entries only document the codes in help. The values themselves come from exitCodeOf
    // and runConnect, so both must change together with this list.
    command.exitCodes = {
        {exitcode::Network,
         QStringLiteral("Server nicht erreichbar: Name unbekannt, kein Netz, Port geschlossen, "
                        "Zeitüberschreitung, kein passender Server oder TLS gescheitert")},
        {exitcode::Login, QStringLiteral("Anmeldung abgelehnt: Anmeldename oder Passwort falsch")},
        {exitcode::Database, QStringLiteral("Datenbank unbekannt oder für den Benutzer nicht freigegeben")},
        {exitcode::WriteCheckFailed,
         QStringLiteral("verbunden, aber die Rechteprüfung ist gescheitert (--write-check)")},
    };
    command.run = runConnect;
    return command;
}

// Built during static initialisation, when connectCommand runs. This is why kWriteCheck and kJson
// are defined above it in this file, and why connectionOptions relies on constexpr names.
const GroupRegistration registration(connectGroup(), {connectCommand()});

} // namespace
