// kvt dbf: DBF tables through the library's TKVTApolloTable: structure, records as CSV, the
// read-through check, the date check, pack and reindex, and the five exports.

#include "cli/Command.h"
#include "cli/Console.h"
#include "cli/DbfTableFile.h"
#include "cli/DbfVerify.h"
#include "cli/Progress.h"
#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfIndex.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/TableFiles.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

using namespace kvt::cli;

// Name of the positional table argument, used with call.argument and in tableArgument.
const QString kTable = QStringLiteral("TABELLE");
const QString kDeleted = QStringLiteral("deleted");
const QString kSeparator = QStringLiteral("separator");
const QString kFormat = QStringLiteral("format");
const QString kOutput = QStringLiteral("output");
const QString kAlias = QStringLiteral("alias");
const QString kNoCreate = QStringLiteral("no-create");
const QString kNoHeader = QStringLiteral("no-header");
// Option names of the CSV export's texts for true and false. requireOptionsFit checks them
// together with kSeparator and kNoHeader.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Example: helpCall("dump") gives "kvt dbf dump --help", the help named in each UsageError.
QString helpCall(const char *command)
{
    return QStringLiteral("kvt dbf %1 --help").arg(QLatin1String(command));
}

// Lines of the library end in CR LF (its files are the suite's); a terminal wants LF.
QString withUnixLines(QString text)
{
    // Only the CR LF pair is replaced; a lone CR stays as it is.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("ja") : QStringLiteral("nein");
}

// "," "tab" or any single character.
QChar separatorOption(const Invocation &call, QChar fallback, const QString &help)
{
    if (!call.isSet(kSeparator))
        return fallback;
    const QString value = call.value(kSeparator);
    if (value.compare(QStringLiteral("tab"), Qt::CaseInsensitive) == 0)
        return u'\t';
    if (value.size() != 1 || value == u"\"" || value == u"\r" || value == u"\n")
        throw UsageError(
            QStringLiteral("\"--separator\" verlangt ein Zeichen (oder \"tab\"), nicht \"%1\".").arg(value),
            help);
    return value.front();
}

// ---------------------------------------------------------------------------------------------
// info

QString flavourText(const kvt::dbf::DbfTable &engine)
{
    // Each of the four flavours has a name; a value outside them yields an empty string.
    switch (engine.Flavour()) {
    case kvt::dbf::DbfFlavour::FoxPro:
        return QStringLiteral("FoxPro 2.x");
    case kvt::dbf::DbfFlavour::DBase3:
        return QStringLiteral("dBase III");
    case kvt::dbf::DbfFlavour::DBase4:
        return QStringLiteral("dBase IV");
    case kvt::dbf::DbfFlavour::VisualFoxPro:
        return QStringLiteral("Visual FoxPro");
    }
    return QString();
}

QString memoText(TKVTApolloTable &table, const TableFile &file)
{
    // A table has a memo file only when its header names a memo kind. A memo file that does not
    // exist is reported in the text, not raised. Only an FPT memo adds its block size, taken from
    // the table's creation options.
    const kvt::dbf::MemoKind kind = kvt::dbf::memoKindOf(file.header);
    if (kind == kvt::dbf::MemoKind::None)
        return QStringLiteral("keine");
    const QString name = kvt::dbf::memoFileFor(kvt::dbf::FileSystem::posix(), file.fileName, kind);
    if (!QFileInfo::exists(name))
        return QStringLiteral("%1 fehlt").arg(name);
    if (kind != kvt::dbf::MemoKind::Fpt)
        return name;
    return QStringLiteral("%1 (Blockgröße %2 Bytes)").arg(name).arg(table.CreationOptions().memoBlockSize);
}

QString indexText(TKVTApolloTable &table, const TableFile &file)
{
    // The index file name is derived from the table's file name. Its existence and the tags the
    // open table reports are queried separately, and the tag list follows only when there are
    // tags.
    const QString indexFile = kvt::dbf::indexFileNameFor(file.fileName);
    const std::vector<TIndexDef> tags = table.IndexDefs();
    QString text = QStringLiteral("Indexdatei: %1\n")
                       .arg(QFileInfo::exists(indexFile) ? indexFile : QStringLiteral("keine"));
    if (tags.empty())
        return text;
    text += QStringLiteral("\nIndexmarken (Name, Ausdruck, Reihenfolge):\n");
    for (const TIndexDef &tag : tags)
        text += QStringLiteral("%1\t%2\t%3\n")
                    .arg(tag.Name(), tag.Expression(),
                         tag.Options().testFlag(TIndexOption::ixDescending) ? QStringLiteral("absteigend")
                                                                            : QStringLiteral("aufsteigend"));
    return text;
}

int runInfo(const Invocation &call)
{
    // The header's last update date comes from this inspection of the file; the counts and the
    // format come from the table opened below.
    const TableFile file = inspectTableFile(call.argument(kTable));
    const auto table = openTable(call, file, TableAccess::Read);
    const kvt::dbf::DbfTable &engine = table->Engine();
    QString text;
    text += QStringLiteral("Tabelle: %1\n").arg(file.fileName);
    // The version prints as hexadecimal padded to two digits, so 3 becomes "03".
    text += QStringLiteral("Format: %1 (Kennung 0x%2)\n")
                .arg(flavourText(engine))
                .arg(engine.Version(), 2, 16, QLatin1Char('0'));
    text += QStringLiteral("Datensätze: %1\n").arg(table->QueryRecCount());
    text += QStringLiteral("Datensatzlänge: %1 Bytes\n").arg(table->RecSize());
    text += QStringLiteral("Letzte Änderung: %1\n")
                .arg(file.header.lastUpdate.isValid() ? file.header.lastUpdate.toString(Qt::ISODate)
                                                      : QStringLiteral("unbekannt"));
    text += QStringLiteral("Codepage: %1\n").arg(engine.CodePage());
    text += QStringLiteral("Verschlüsselt: %1\n").arg(yesNo(table->IsEncrypted(0)));
    text += QStringLiteral("Memodatei: %1\n").arg(memoText(*table, file));
    text += indexText(*table, file);
    text += QStringLiteral("\nFelder (Name, Typ, Breite, Dezimalstellen):\n");
    text += withUnixLines(table->getTableStructureText(false));
    writeOut(text);
    return exitcode::Ok;
}

// ---------------------------------------------------------------------------------------------
// dump

QString csvValue(const QString &value, QChar separator)
{
    // Quoting happens only when needed. A value holding the separator, a double quote, CR or LF
    // goes into quotes, with each quote inside doubled. Example with ',': a"b,c becomes "a""b,c".
    if (!value.contains(separator) && !value.contains(u'"') && !value.contains(u'\n') &&
        !value.contains(u'\r'))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Each column caches its name, its type letter and its field pointer, so the record loop looks up
// no field and no type per record.
struct DumpColumn
{
    QString name;
    QChar type;
    TField *field;
};

// Values for machines: numbers as stored (point, exact digits), dates ISO, logicals T/F, empty
// fields empty; text and memos as they are.
QString dumpValue(TKVTApolloTable &table, const DumpColumn &column)
{
    // A null field gives an empty value, whatever its type.
    if (column.field->IsNull())
        return QString();
    switch (column.type.unicode()) {
    case 'N':
    case 'F':
        // Numbers come from the table's stored text with the padding trimmed, so the digits are
        // exactly those stored, never reformatted.
        return table.GetString(column.name).trimmed();
    case 'D':
        return column.field->AsVariant().toDate().toString(Qt::ISODate);
    case 'L':
        return column.field->AsBoolean() ? QStringLiteral("T") : QStringLiteral("F");
    default:
        return column.field->AsString();
    }
}

// Writes one line per record as the loop goes, so output starts before the whole table has been
// read.
int runDump(const Invocation &call)
{
    const QChar separator = separatorOption(call, u',', helpCall("dump"));
    const bool withDeleted = call.isSet(kDeleted);
    const TableFile file = inspectTableFile(call.argument(kTable));
    const auto table = openTable(call, file, TableAccess::Read);
    table->setShowDeleted(withDeleted);

    std::vector<DumpColumn> columns;
    QStringList header;
    if (withDeleted)
        header << QStringLiteral("_DELETED");
    for (int i = 1; i <= table->EngineFieldCount(); ++i) {
        const QString name = table->FieldName(i);
        // The type is the first character of FieldType, which dumpValue switches on.
        columns.push_back({name, table->FieldType(name).front(), table->FieldByName(name)});
        header << csvValue(name, separator);
    }
    // The header line goes out before any record, and field names are quoted the same way as
    // values.
    writeOut(header.join(separator) + u'\n');

    ProgressBar bar(QStringLiteral("kvt: Ausgabe"));
    const qint64 total = table->QueryRecCount();
    qint64 done = 0;
    QString line;
    for (table->First(); !table->Eof(); table->Next()) {
        line.clear();
        if (withDeleted)
            line += table->Engine().Deleted() ? QStringLiteral("*") : QString();
        for (size_t i = 0; i < columns.size(); ++i) {
            // With the _DELETED column, a separator precedes every field; without it, every field
            // but the first.
            if (i > 0 || withDeleted)
                line += separator;
            line += csvValue(dumpValue(*table, columns[i]), separator);
        }
        line += u'\n';
        writeOut(line);
        bar.update(++done, total);
    }
    return exitcode::Ok;
}

// ---------------------------------------------------------------------------------------------
// verify

int runVerify(const Invocation &call)
{
    const TableFile file = inspectTableFile(call.argument(kTable));
    // Verification works on the table engine from openTableEngine, not on the TKVTApolloTable the
    // other commands use.
    const auto engine = openTableEngine(call, file);
    ProgressBar bar(QStringLiteral("kvt: Prüfung"));
    const VerifyReport report =
        verifyTable(*engine, file, [&bar](qint64 done, qint64 total) { bar.update(done, total); });
    bar.finish();
    QString text;
    for (const Finding &finding : report.damage)
        text += QStringLiteral("%1: %2\n").arg(finding.where, finding.what);
    for (const Finding &note : report.notes)
        text += QStringLiteral("Hinweis: %1: %2\n").arg(note.where, note.what);
    text += QStringLiteral("Geprüft: %1 Datensätze, %2 Memos, %3 Indexmarken. ")
                .arg(report.records)
                .arg(report.memos)
                .arg(report.tags);
    // Notes are printed, but only damage counts toward this summary and the exit code.
    text += report.damage.empty() ? QStringLiteral("Keine Schäden gefunden.\n")
                                  : QStringLiteral("%1 Schäden gefunden.\n").arg(report.damage.size());
    writeOut(text);
    return report.damage.empty() ? exitcode::Ok : exitcode::Damaged;
}

// ---------------------------------------------------------------------------------------------
// check-dates

int runCheckDates(const Invocation &call)
{
    const TableFile file = inspectTableFile(call.argument(kTable));
    const auto table = openTable(call, file, TableAccess::Read);
    TStringList lines;
    // The library fills lines and reports through its result whether all dates fit; the lines are
    // printed either way.
    const bool compatible = table->CheckSQLDateTimeCompability(&lines);
    QString text;
    for (int i = 0; i < lines.Count(); ++i)
        text += lines[i] + u'\n';
    writeOut(text);
    return compatible ? exitcode::Ok : exitcode::DatesTooEarly;
}

// ---------------------------------------------------------------------------------------------
// pack and reindex

int runPack(const Invocation &call)
{
    const TableFile file = inspectTableFile(call.argument(kTable));
    // Pack and reindex open the table with TableAccess::Exclusive, while the reading commands use
    // TableAccess::Read.
    const auto table = openTable(call, file, TableAccess::Exclusive);
    // The count before packing minus the count after is reported as removed. Example: 120 before
    // and 100 after are reported as 20 removed and 100 remaining.
    const int before = table->QueryRecCount();
    {
        // The bar lives in its own block, so it is destroyed before the closing message is
        // written.
        ProgressBar bar(QStringLiteral("kvt: Packen"));
        bar.busy();
        table->Pack();
    }
    const int after = table->QueryRecCount();
    table->Close();
    writeOut(QStringLiteral("%1: %2 gelöschte Datensätze entfernt, %3 bleiben.\n")
                 .arg(file.fileName)
                 .arg(before - after)
                 .arg(after));
    return exitcode::Ok;
}

int runReindex(const Invocation &call)
{
    const TableFile file = inspectTableFile(call.argument(kTable));
    const auto table = openTable(call, file, TableAccess::Exclusive);
    QStringList tags;
    // The tag names are read before rebuilding, both to skip a table without tags and to name them
    // in the message.
    table->GetIndexNames(tags);
    // Without tags nothing is rebuilt, and the exit code is still Ok.
    if (tags.isEmpty()) {
        writeOut(QStringLiteral("%1 hat keine Indexmarken.\n").arg(file.fileName));
        return exitcode::Ok;
    }
    {
        ProgressBar bar(QStringLiteral("kvt: Neuindizieren"));
        bar.busy();
        table->Reindex();
    }
    table->Close();
    writeOut(QStringLiteral("%1: %2 Indexmarken neu aufgebaut (%3).\n")
                 .arg(file.fileName)
                 .arg(tags.size())
                 .arg(tags.join(QStringLiteral(", "))));
    return exitcode::Ok;
}

// ---------------------------------------------------------------------------------------------
// export

enum class ExportFormat : quint8
{
    Csv,
    Spss,
    Sql,
    MsSql,
    MySql
};

struct FormatInfo
{
    const char *name;
    ExportFormat format;
    const char *extension;
};

// Each name is matched against the lowercased --format value, and the extension names the file
// when --output is a folder. The three SQL dialects share "sql".
const FormatInfo kFormats[] = {
    {"csv", ExportFormat::Csv, "csv"},     {"spss", ExportFormat::Spss, "sps"},
    {"sql", ExportFormat::Sql, "sql"},     {"mssql", ExportFormat::MsSql, "sql"},
    {"mysql", ExportFormat::MySql, "sql"},
};

const FormatInfo &formatOf(const Invocation &call)
{
    // Lowercased, so "--format CSV" matches "csv"; the error message quotes the value as given.
    const QString name = call.value(kFormat).toLower();
    for (const FormatInfo &info : kFormats)
        if (name == QLatin1String(info.name))
            return info;
    throw UsageError(QStringLiteral("Unbekanntes Format \"%1\": csv, spss, sql, mssql oder mysql.")
                         .arg(call.value(kFormat)),
                     helpCall("export"));
}

// Options that only one kind of export takes are refused with the others, so that a script
// does not believe in an effect it does not get.
void requireOptionsFit(const Invocation &call, ExportFormat format)
{
    // spss counts as neither, so it takes none of these options.
    const bool csv = format == ExportFormat::Csv;
    const bool sql =
        format == ExportFormat::Sql || format == ExportFormat::MsSql || format == ExportFormat::MySql;
    for (const QString &option : {kSeparator, kNoHeader, kTrue, kFalse})
        if (call.isSet(option) && !csv)
            throw UsageError(QStringLiteral("\"--%1\" gilt nur für --format csv.").arg(option),
                             helpCall("export"));
    for (const QString &option : {kAlias, kNoCreate})
        if (call.isSet(option) && !sql)
            throw UsageError(QStringLiteral("\"--%1\" gilt nur für die SQL-Formate.").arg(option),
                             helpCall("export"));
}

// The table name in the scripts goes into SQL text as it stands (the MySQL dialect does not even
// quote it), so it must be a plain name; a file name may hold anything.
QString aliasOf(const Invocation &call, const TableFile &file)
{
    const QString alias =
        call.isSet(kAlias) ? call.value(kAlias) : QFileInfo(file.fileName).completeBaseName();
    static const QRegularExpression plainName(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_]*$"));
    if (!plainName.match(alias).hasMatch())
        throw UsageError(QStringLiteral("\"%1\" taugt nicht als Tabellenname im SQL-Skript (nur Buchstaben, "
                                        "Ziffern und \"_\", vorn keine Ziffer); mit \"--alias NAME\" einen "
                                        "angeben.")
                             .arg(alias),
                         helpCall("export"));
    return alias;
}

// A folder takes the file named after the table.
QString targetOf(const Invocation &call, const TableFile &file, const FormatInfo &format)
{
    const QString target = call.value(kOutput);
    if (target.isEmpty())
        throw UsageError(QStringLiteral("\"--output\" nennt keine Datei."), helpCall("export"));
    // A path that is not an existing folder, including one that does not exist yet, is used as the
    // file itself.
    if (!QFileInfo(target).isDir())
        return target;
    // Example: "/tmp" with the table "KUNDEN.DBF" and format csv gives "/tmp/KUNDEN.csv".
    return QDir(target).filePath(QFileInfo(file.fileName).completeBaseName() + u'.' +
                                 QLatin1String(format.extension));
}

int runExport(const Invocation &call)
{
    // Every check on the call comes before the table is opened, so a wrong call fails without
    // opening the table.
    const FormatInfo &format = formatOf(call);
    requireOptionsFit(call, format.format);
    // For formats other than csv this is always the fallback, since requireOptionsFit has already
    // refused --separator for them.
    const QChar separator = separatorOption(call, u';', helpCall("export"));
    const TableFile file = inspectTableFile(call.argument(kTable));
    // True for the three SQL formats, the only ones that need an alias.
    const bool sql = format.format != ExportFormat::Csv && format.format != ExportFormat::Spss;
    const QString alias = sql ? aliasOf(call, file) : QString();
    const QString target = targetOf(call, file, format);
    const auto table = openTable(call, file, TableAccess::Read);

    ProgressBar bar(QStringLiteral("kvt: Export"));
    // The library reports export progress through this callback, which only updates the bar.
    table->setOnExportProgress([&bar](int done, int total) { bar.update(done, total); });
    const bool create = !call.isSet(kNoCreate);
    // Starts with the target; each case adds any further file it writes, and the list goes to
    // standard output at the end.
    QStringList written{target};
    switch (format.format) {
    case ExportFormat::Csv:
        // The header line is written unless --no-header is given, and logical values are written
        // as "T" and "F" unless --true or --false give other texts.
        table->SaveAsCSV(target, separator, !call.isSet(kNoHeader),
                         call.isSet(kTrue) ? call.value(kTrue) : QStringLiteral("T"),
                         call.isSet(kFalse) ? call.value(kFalse) : QStringLiteral("F"));
        break;
    case ExportFormat::Spss: {
        table->SaveAsSPSS(target);
        const QFileInfo command(target);
        // The SPSS export also writes a data file next to the command file, with the same base
        // name and ".txt". Its name is derived here only so it can be listed.
        written << command.dir().filePath(command.completeBaseName() + QStringLiteral(".txt"));
        break;
    }
    case ExportFormat::Sql:
        table->SaveAsSQL(target, alias, create);
        break;
    case ExportFormat::MsSql:
        table->SaveAsMSsql(target, alias, create);
        break;
    case ExportFormat::MySql:
        table->SaveAsMYsql(target, alias, create);
        break;
    }
    bar.finish();
    writeOut(written.join(u'\n') + u'\n');
    return exitcode::Ok;
}

// ---------------------------------------------------------------------------------------------
// The table entries

ArgumentSpec tableArgument()
{
    // The one argument shared by all seven commands.
    return {kTable, QStringLiteral("die DBF-Tabelle (mit ihrer Memo- und Indexdatei daneben)")};
}

GroupSpec dbfGroup()
{
    GroupSpec group;
    group.name = QStringLiteral("dbf");
    group.order = 40;
    group.description = QStringLiteral(
        "DBF-Tabellen der Suite (FoxPro-Format mit Memodatei .fpt und Indexdatei .kvx) lesen, prüfen, "
        "reorganisieren und exportieren, so wie es die Bibliothek tut. Gelesen wird ohne die Tabelle zu "
        "sperren: andere Programme dürfen sie dabei offen haben. Packen und Neuindizieren brauchen die "
        "Tabelle für sich allein und lehnen ab, solange ein anderes Programm sie geöffnet hat (Exit-Status "
        "8).\n"
        "\n"
        "Verschlüsselte Tabellen öffnet kvt mit dem Tabellenpasswort der Suite; ein anderes nennt "
        "--passphrase-file oder die Umgebungsvariable KVT_PASSWORD, nie die Befehlszeile, deren Argumente "
        "alle Benutzer sehen.\n"
        "\n"
        "Lange Arbeiten zeigen auf der Standardfehlerausgabe einen Fortschrittsbalken, wenn sie ein "
        "Terminal ist.");
    group.environment = {{QStringLiteral("KVT_PASSWORD"),
                          QStringLiteral("das Passwort verschlüsselter Tabellen für kvt dbf (ohne "
                                         "--passphrase-file)")}};
    return group;
}

CommandSpec infoCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("dbf"), QStringLiteral("info")};
    command.summary = QStringLiteral("zeigt den Aufbau einer Tabelle");
    command.description = QStringLiteral(
        "Gibt Format, Zahl der Datensätze, Codepage, Verschlüsselung, Memo- und Indexdatei, die Indexmarken "
        "mit ihren Ausdrücken und die Felder aus. Die Feldzeilen sind die Strukturzeilen der Bibliothek: "
        "Name, Typ, Breite und Dezimalstellen, durch Tabulatoren getrennt.");
    command.arguments = {tableArgument()};
    command.options = {tablePasswordOption()};
    command.run = runInfo;
    return command;
}

CommandSpec dumpCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("dbf"), QStringLiteral("dump")};
    command.summary = QStringLiteral("gibt die Datensätze als CSV aus");
    command.description = QStringLiteral(
        "Schreibt die Datensätze in UTF-8 als CSV (RFC 4180, Zeilenende LF) auf die Standardausgabe, die "
        "erste Zeile mit den Feldnamen. Werte mit Trennzeichen, Anführungszeichen oder Zeilenumbruch "
        "stehen in Anführungszeichen. Zahlen erscheinen, wie sie gespeichert sind (Dezimalpunkt), Daten als "
        "JJJJ-MM-TT, logische Werte als T oder F, leere Felder leer.\n"
        "\n"
        "Gelöschte Datensätze fehlen; mit --deleted erscheinen sie auch, und die erste Spalte _DELETED "
        "trägt bei ihnen \"*\".");
    command.arguments = {tableArgument()};
    command.options = {
        {kDeleted, 0, QString(), QStringLiteral("gibt auch gelöschte Datensätze aus, markiert mit \"*\"")},
        {kSeparator, 0, QStringLiteral("ZEICHEN"),
         QStringLiteral("trennt die Werte mit ZEICHEN statt mit \",\" (\"tab\" für den Tabulator)")},
        tablePasswordOption()};
    command.run = runDump;
    return command;
}

CommandSpec verifyCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("dbf"), QStringLiteral("verify")};
    command.summary = QStringLiteral("prüft Datensätze, Memos und Indexmarken auf Schäden");
    command.description = QStringLiteral(
        "Liest die ganze Tabelle und meldet jede Stelle, die nicht in Ordnung ist, eine Zeile je Fund: "
        "eine Datei, die kürzer ist, als ihr Kopf sagt (etwa nach einem abgebrochenen Kopieren), "
        "Datensätze ohne gültige Löschmarke, Werte, die ihr Typ nicht zulässt (\"*****\" in einer Zahl), "
        "Memos, die nicht gelesen werden können (ein Verweis hinter das Ende der Memodatei, ein Memo, das "
        "über sie hinausläuft, eine fehlende Memodatei), und Indexmarken, die nicht zu den Datensätzen "
        "passen (eine Indexdatei, die älter ist als die Tabelle, eine falsche Prüfsumme, falsche "
        "Einträge). Die letzte Zeile zählt das Geprüfte und die Funde.\n"
        "\n"
        "kvt verändert dabei nichts. Indexmarken baut \"kvt dbf reindex\" neu auf; beschädigte Datensätze "
        "und Memos muss jemand ansehen.");
    command.arguments = {tableArgument()};
    command.options = {tablePasswordOption()};
    // Documents in help the code runVerify returns when damage is found.
    command.exitCodes = {{exitcode::Damaged, QStringLiteral("die Prüfung hat Schäden gefunden")}};
    command.run = runVerify;
    return command;
}

CommandSpec checkDatesCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("dbf"), QStringLiteral("check-dates")};
    command.summary = QStringLiteral("findet Daten, die SQL Server nicht aufnimmt");
    command.description = QStringLiteral(
        "Prüft mit der Datumsprüfung der Bibliothek jedes Datumsfeld jedes Datensatzes (Felder vom Typ D "
        "und Zahlenfelder mit 9 Dezimalstellen und mindestens 16 Stellen) und gibt für jedes Datum vor dem "
        "01.01.1753, dem ersten Tag von SQL Servers datetime, eine Zeile aus:\n"
        "  TABELLE, Recno: N, Feld: NAME, Wert: DATUM");
    command.arguments = {tableArgument()};
    command.options = {tablePasswordOption()};
    // Matches runCheckDates, which returns DatesTooEarly when the library's date check fails.
    command.exitCodes = {{exitcode::DatesTooEarly, QStringLiteral("es gibt Daten vor dem 01.01.1753")}};
    command.run = runCheckDates;
    return command;
}

CommandSpec packCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("dbf"), QStringLiteral("pack")};
    command.summary = QStringLiteral("entfernt gelöschte Datensätze");
    command.description = QStringLiteral(
        "Entfernt die gelöschten Datensätze und ihre Memos und baut die Indexmarken neu auf. Die neue "
        "Tabelle wird neben die alte geschrieben und erst vollständig an ihre Stelle gesetzt; bricht das "
        "Packen ab, bleibt die alte Tabelle oder es gilt die neue, nie ein Gemisch.\n"
        "\n"
        "Solange ein anderes Programm die Tabelle geöffnet hat, lehnt kvt ab (Exit-Status 8).");
    command.arguments = {tableArgument()};
    command.options = {tablePasswordOption()};
    command.exitCodes = {
        {exitcode::InUse, QStringLiteral("die Tabelle ist in einem anderen Programm geöffnet")}};
    command.run = runPack;
    return command;
}

CommandSpec reindexCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("dbf"), QStringLiteral("reindex")};
    command.summary = QStringLiteral("baut die Indexmarken neu auf");
    command.description = QStringLiteral(
        "Baut jede Indexmarke der Tabelle aus den Datensätzen neu auf und schreibt die Indexdatei neu "
        "(neben die alte, dann umbenannt).\n"
        "\n"
        "Solange ein anderes Programm die Tabelle geöffnet hat, lehnt kvt ab (Exit-Status 8).");
    command.arguments = {tableArgument()};
    command.options = {tablePasswordOption()};
    command.exitCodes = {
        {exitcode::InUse, QStringLiteral("die Tabelle ist in einem anderen Programm geöffnet")}};
    command.run = runReindex;
    return command;
}

CommandSpec exportCommand()
{
    CommandSpec command;
    command.words = {QStringLiteral("dbf"), QStringLiteral("export")};
    command.summary = QStringLiteral("exportiert eine Tabelle als CSV, SPSS oder SQL-Skript");
    command.description = QStringLiteral(
        "Schreibt die Tabelle mit den Exporten der Bibliothek in der ANSI-Codepage (Windows-1252), "
        "Zeilenende CR LF:\n"
        "  csv    Werte mit Trennzeichen (ohne Angabe \";\"), ohne Anführungszeichen; das Trennzeichen in "
        "einem Wert wird \"_\" (\"|\" beim Trennzeichen \"_\"), Zeilenumbrüche werden \"|\"\n"
        "  spss   die SPSS-Befehlsdatei (GET DATA) und daneben die Datendatei mit der Endung .txt\n"
        "  sql    ein SQL-Skript: CREATE TABLE und je Datensatz ein INSERT\n"
        "  mssql  dasselbe für SQL Server\n"
        "  mysql  dasselbe für MySQL und MariaDB\n"
        "\n"
        "Nennt --output einen Ordner, heißt die Datei wie die Tabelle (.csv, .sps, .sql). Eine bestehende "
        "Datei wird ersetzt, erst wenn der Export vollständig ist. Die geschriebenen Dateien stehen danach "
        "auf der Standardausgabe.\n"
        "\n"
        "Beispiele:\n"
        "  kvt dbf export KUNDEN.DBF --format csv -o /tmp --separator tab\n"
        "\n"
        "  kvt dbf export KUNDEN.DBF --format mysql -o kunden.sql --alias kunden");
    command.arguments = {tableArgument()};
    command.options = {
        {kFormat, 0, QStringLiteral("FORMAT"), QStringLiteral("csv, spss, sql, mssql oder mysql"), true},
        {kOutput, 'o', QStringLiteral("ZIEL"), QStringLiteral("die Zieldatei oder ein Ordner"), true},
        {kSeparator, 0, QStringLiteral("ZEICHEN"),
         QStringLiteral("csv: das Trennzeichen (ohne Angabe \";\", \"tab\" für den Tabulator)")},
        {kNoHeader, 0, QString(), QStringLiteral("csv: ohne die Zeile der Feldnamen")},
        {kTrue, 0, QStringLiteral("TEXT"), QStringLiteral("csv: der Text für wahr (ohne Angabe T)")},
        {kFalse, 0, QStringLiteral("TEXT"), QStringLiteral("csv: der Text für falsch (ohne Angabe F)")},
        {kAlias, 0, QStringLiteral("NAME"),
         QStringLiteral("SQL: der Name der Zieltabelle (ohne Angabe der Dateiname der Tabelle ohne Endung)")},
        {kNoCreate, 0, QString(), QStringLiteral("SQL: ohne CREATE TABLE, nur die INSERTs")},
        tablePasswordOption()};
    command.run = runExport;
    return command;
}

// Built during static initialisation, which runs every command spec function above; each spec's
// run member points to its run function.
const GroupRegistration registration(dbfGroup(),
                                     {infoCommand(), dumpCommand(), verifyCommand(), checkDatesCommand(),
                                      packCommand(), reindexCommand(), exportCommand()});

} // namespace
