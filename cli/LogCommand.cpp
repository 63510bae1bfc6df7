// kvt log show: the rows the change logging wrote into "m0LogQueue", newest first, decoded for a
// person: the kind of change, who made it where, the tables or columns and the changed record.

#include "cli/Command.h"
#include "cli/ConnectionFailure.h"
#include "cli/ConnectionInput.h"
#include "cli/Console.h"
#include "lib/kvtLog.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniQuery.h"

#include <cstring>

namespace {

using namespace kvt::cli;

// The option name serves both `call.isSet` and `call.value` in `limitOf` and the option spec in
// `showCommand`. The query parameter at the `ParamByName` call is a separate literal that must
// match `:limit` in the statements.
const QString kLimit = QStringLiteral("limit");
const QString kHelpCall = QStringLiteral("kvt log show --help");
constexpr int kDefaultLimit = 20;
// The option's help text repeats the range 1 to 1000000 and the default 20 as literal text, so a
// change to either constant must be repeated there.
constexpr int kHighestLimit = 1000000;

// One column list for all three SQL dialects; every field name that `rowText` looks up must appear
// here.
const QString kColumns = QStringLiteral(
    "data, tables, logTVXUserId, logDateTime, logTVXLogInDateTime, logMNr, logPcName, logOsUserName, "
    "logTVXVersion, logAction");

// Without `--limit` the result is `kDefaultLimit`. Otherwise the value must parse as an int within
// 1..`kHighestLimit`: "--limit 5" gives 5, while "0", "abc" or "1000001" raise a `UsageError` that
// quotes the given text and points at `kHelpCall`.
int limitOf(const Invocation &call)
{
    if (!call.isSet(kLimit))
        return kDefaultLimit;
    bool isNumber = false;
    const int limit = call.value(kLimit).toInt(&isNumber);
    if (!isNumber || limit < 1 || limit > kHighestLimit)
        throw UsageError(QStringLiteral("\"--limit\" verlangt eine Zahl von 1 bis %1, nicht \"%2\".")
                             .arg(kHighestLimit)
                             .arg(call.value(kLimit)),
                         kHelpCall);
    return limit;
}

// The newest rows first, at most :limit of them, in the provider's dialect; the number is bound.
QString statementFor(const QString &provider)
{
    // Provider names are compared without regard to case, so "sql server" also gets `TOP`. Any
    // other name, an empty one included, falls through to the `LIMIT` form.
    if (provider.compare(QStringLiteral("SQL Server"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("SELECT TOP (:limit) %1 FROM m0LogQueue ORDER BY logDateTime DESC")
            .arg(kColumns);
    if (provider.compare(QStringLiteral("Oracle"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(
                   "SELECT %1 FROM m0LogQueue ORDER BY logDateTime DESC FETCH FIRST :limit ROWS ONLY")
            .arg(kColumns);
    return QStringLiteral("SELECT %1 FROM m0LogQueue ORDER BY logDateTime DESC LIMIT :limit").arg(kColumns);
}

QString actionText(int action)
{
    // A number outside the listed enumerators leaves the switch without a match and reaches the
    // fallback text below.
    switch (TLogAction(action)) {
    case TLogAction::laNone:
        return QStringLiteral("ohne Aktion");
    case TLogAction::laDelete:
        return QStringLiteral("Löschen");
    case TLogAction::laEdit:
        return QStringLiteral("Änderung");
    case TLogAction::laInsert:
        return QStringLiteral("Neuanlage");
    case TLogAction::laInfo:
        return QStringLiteral("Information");
    case TLogAction::laDebug:
        return QStringLiteral("Debug-Information");
    }
    return QStringLiteral("unbekannte Aktion");
}

// A null time prints a placeholder; otherwise the time is printed with milliseconds, year first.
QString timeText(TField *field)
{
    if (field->IsNull())
        return QStringLiteral("(ohne Zeit)");
    return dateTimeToQDateTime(field->AsDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The 257-byte entries: name and whether it changed.
QString tablesText(const QString &column)
{
    // The column text is turned back into bytes and cut into fixed-size `TLogTable` entries. The
    // loop stops before a partial tail: with entry size S, 2S+5 bytes give two entries and a note
    // of 5 leftover bytes.
    const QByteArray bytes = kvt::rawTextToBytes(column);
    QStringList entries;
    for (qsizetype at = 0; at + qsizetype(sizeof(TLogTable)) <= bytes.size(); at += sizeof(TLogTable)) {
        TLogTable entry;
        // Copying into a local object, rather than reading through a cast pointer, does not depend
        // on the alignment of the byte buffer.
        std::memcpy(&entry, bytes.constData() + at, sizeof(TLogTable));
        entries << (entry.Changed ? QStringLiteral("%1 (geändert)").arg(entry.nameText()) : entry.nameText());
    }
    if (bytes.size() % qsizetype(sizeof(TLogTable)) != 0)
        entries << QStringLiteral("(%1 Bytes ohne ganzen Eintrag)")
                       .arg(bytes.size() % qsizetype(sizeof(TLogTable)));
    // An empty column, or one shorter than one entry with no leftover note, prints "(keine)".
    return entries.isEmpty() ? QStringLiteral("(keine)") : entries.join(QStringLiteral(", "));
}

// The record the job copied, read back through the data packet as the library wrote it.
QString recordText(const QString &column)
{
    // An empty column is answered without building a dataset.
    if (column.isEmpty())
        return QStringLiteral("  Datensatz: (keiner)\n");
    TClientDataSet record;
    // Any `std::exception` from an unreadable packet becomes part of this row's text, so one
    // damaged row does not end the whole listing.
    try {
        record.setData(kvt::rawTextToBytes(column));
        record.First();
    } catch (const std::exception &error) {
        return QStringLiteral("  Datensatz: nicht lesbar (%1)\n").arg(messageOf(error));
    }
    // A packet that decodes but holds no record prints the same text as an empty column.
    if (record.Eof())
        return QStringLiteral("  Datensatz: (keiner)\n");
    QString text = QStringLiteral("  Datensatz:\n");
    // Only the record `First` moved to is printed, one line per field; a null field reads
    // "(leer)".
    for (int i = 0; i < record.FieldCount(); ++i) {
        const TField *field = record.Fields()[i];
        text += QStringLiteral("    %1: %2\n")
                    .arg(field->FieldName(), field->IsNull() ? QStringLiteral("(leer)") : field->AsString());
    }
    return text;
}

QString rowText(const TUniQuery &query)
{
    // Each lookup goes by name, so these names must stay in step with `kColumns`.
    const auto field = [&query](const char *name) { return query.FieldByName(QString::fromLatin1(name)); };
    const int action = field("logAction")->AsInteger();
    // The header line shows the time, the action text and the raw number in parentheses, for
    // example "unbekannte Aktion (n)" for a number outside the enum.
    QString text =
        QStringLiteral("%1  %2 (%3)\n").arg(timeText(field("logDateTime")), actionText(action)).arg(action);
    text += QStringLiteral("  Benutzer: %1, MNr %2, Rechner %3, Betriebssystem-Benutzer %4, Version %5, "
                           "angemeldet %6\n")
                .arg(field("logTVXUserId")->AsString(), field("logMNr")->AsString(),
                     field("logPcName")->AsString(), field("logOsUserName")->AsString(),
                     field("logTVXVersion")->AsString(), timeText(field("logTVXLogInDateTime")));
    text += QStringLiteral("  Tabellen: %1\n").arg(tablesText(field("tables")->AsString()));
    text += recordText(field("data")->AsString());
    return text;
}

int runShow(const Invocation &call)
{
    // The limit is checked before any connection is made, so a bad `--limit` fails without
    // reaching the server.
    const int limit = limitOf(call);
    const ConnectionInput input = connectionInput(call, kHelpCall);
    TUniConnection connection;
    configureConnection(connection, input);
    try {
        // A connect error's message is classified and mapped to an exit code, and a
        // `CommandFailure` carries that code to `main`.
        connection.PerformConnect();
    } catch (const std::exception &error) {
        const QString message = messageOf(error);
        throw CommandFailure(message, exitCodeOf(classifyConnectFailure(message).failureClass));
    }
    TUniQuery query;
    query.setConnection(&connection);
    query.SQL().setText(statementFor(input.provider));
    // The limit is bound as a parameter instead of being pasted into the SQL text; the name must
    // match `:limit` in every dialect `statementFor` returns.
    query.ParamByName(QStringLiteral("limit"))->setAsInteger(limit);
    query.Open();
    int shown = 0;
    // The counter caps the output at `limit` rows independently of the statement's own row limit.
    for (query.First(); !query.Eof() && shown < limit; query.Next()) {
        // Rows after the first are separated by a blank line.
        writeOut((shown > 0 ? QStringLiteral("\n") : QString()) + rowText(query));
        ++shown;
    }
    // An empty table is reported on standard error, yet the command still ends with
    // `exitcode::Ok`.
    if (shown == 0)
        writeErr(QStringLiteral("kvt: \"m0LogQueue\" enthält keine Zeilen.\n"));
    return exitcode::Ok;
}

GroupSpec logGroup()
{
    GroupSpec group;
    group.name = QStringLiteral("log");
    group.order = 50;
    group.description = QStringLiteral(
        "Das Änderungsprotokoll der Suite: jede protokollierte Änderung ist eine Zeile der Tabelle "
        "\"m0LogQueue\" in der Datenbank.");
    // Documents the environment variable the connection options read for the password.
    group.environment = {{QStringLiteral("KVT_PASSWORD"),
                          QStringLiteral("das Passwort für kvt log show (ohne --password-file)")}};
    return group;
}

CommandSpec showCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("log"), QStringLiteral("show")};
    command.summary = QStringLiteral("zeigt die letzten Einträge des Änderungsprotokolls");
    command.description = QStringLiteral(
        "Meldet sich wie kvt connect am Datenbankserver an und gibt die neuesten Zeilen von \"m0LogQueue\" "
        "aus, die neueste zuerst: Zeit und Art der Änderung (Löschen, Änderung, Neuanlage, Information), "
        "Benutzer, Rechner und Programmversion, die betroffenen Tabellen oder Spalten (geänderte markiert) "
        "und den protokollierten Datensatz Feld für Feld.\n"
        "\n"
        "Verbindungsdaten und Passwort kommen wie bei kvt connect aus den Optionen, --from-exe, "
        "--from-file, --password-file oder KVT_PASSWORD, nie aus der Befehlszeile.\n"
        "\n"
        "Beispiel:\n"
        "  kvt log show --from-file /opt/verbinto/TVX.CON --limit 5");
    // The shared connection options come first, then `--limit`.
    command.options = connectionOptions();
    command.options.push_back({kLimit, 0, QStringLiteral("N"),
                               QStringLiteral("höchstens N Einträge (1 bis 1000000, ohne Angabe 20)")});
    // The exit codes listed in the help; `runShow` reaches them only through `exitCodeOf` on a
    // classified connect failure.
    command.exitCodes = {
        {exitcode::Network, QStringLiteral("Server nicht erreichbar")},
        {exitcode::Login, QStringLiteral("Anmeldung abgelehnt: Anmeldename oder Passwort falsch")},
        {exitcode::Database, QStringLiteral("Datenbank unbekannt oder für den Benutzer nicht freigegeben")},
    };
    command.run = runShow;
    return command;
}

// Constructed during static initialisation, so `logGroup` and `showCommand` run before `main`
// starts.
const GroupRegistration registration(logGroup(), {showCommand()});

} // namespace
