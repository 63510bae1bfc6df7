/*
 * Builds the German help and version texts from the registered command groups: the overview for
 * kvt --help, the help of one group, the help of one command, and the combined text for
 * --help-all. All layout goes through fill, paragraphs and item, which wrap words at kWidth and
 * set lists in two columns whose right side starts at kColumn. overviewParts walks every group
 * once, collecting the command lines, each group's environment entries and each command's own exit
 * codes. It returns these in parts so that completeHelp can put every command's help between the
 * exit codes and the options. The exit codes shared by all commands are merged with the extra ones
 * and sorted by number.
 */
#include "cli/Help.h"

#include "cli/ArgumentParser.h"

#include <map>

namespace kvt::cli {

namespace {

// The wrapping width. fill goes past it only when a single word is longer than the room left after
// the indent.
constexpr qsizetype kWidth = 80;
constexpr qsizetype kColumn = 28; // where the second column of a list begins

// Fills words into lines no wider than kWidth, every line after the first indented by `indent`.
QString fill(const QString &text, qsizetype firstIndent, qsizetype indent)
{
    QString result;
    qsizetype column = firstIndent;
    bool lineEmpty = true;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The break is skipped while the line is still empty. A word longer than the room is
        // therefore set alone on its line rather than breaking again and again.
        if (!lineEmpty && column + 1 + word.size() > kWidth) {
            result += u'\n' + QString(indent, u' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            result += u' ';
            ++column;
        }
        result += word;
        column += word.size();
        lineEmpty = false;
    }
    return result;
}

// Paragraphs are filled; lines that begin with a blank (examples) stay as they are. Every line
// is indented by `indent`.
QString paragraphs(const QString &text, qsizetype indent = 0)
{
    const QString margin(indent, u' ');
    QString result;
    QString paragraph;
    const auto flush = [&] {
        if (!paragraph.isEmpty())
            result += margin + fill(paragraph, indent, indent) + u'\n';
        paragraph.clear();
    };
    for (const QString &line : text.split(u'\n')) {
        if (line.isEmpty()) {
            flush();
            result += u'\n';
        } else if (line.startsWith(u' ')) {
            flush();
            // Example lines keep their own leading blanks and are never wrapped; the margin is
            // added in front of them.
            result += margin + line + u'\n';
        } else {
            paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + line;
        }
    }
    flush();
    return result;
}

// The left side starts at column 2. If fewer than two blanks would remain before kColumn (line
// longer than 26), the right side moves to the next line at column 28. Example: "  -h, --help" is
// 12 wide and gets 16 blanks of padding.
QString item(const QString &left, const QString &right)
{
    QString line = QStringLiteral("  ") + left;
    if (line.size() + 2 > kColumn)
        line += u'\n' + QString(kColumn, u' ');
    else
        line += QString(kColumn - line.size(), u' ');
    return line + fill(right, kColumn, kColumn) + u'\n';
}

// Options without a short letter (shortName 0) get four blanks in place of "-x, ", so every long
// name starts in the same column. Example: {output, 'o', ZIEL} gives "-o, --output ZIEL".
QString optionLabel(const OptionSpec &option)
{
    QString label = option.shortName ? QStringLiteral("-%1, ").arg(QLatin1Char(option.shortName))
                                     : QStringLiteral("    ");
    label += QStringLiteral("--") + option.name;
    if (!option.valueName.isEmpty())
        label += u' ' + option.valueName;
    return label;
}

// Optional arguments are shown in brackets. Required options follow the arguments together with
// their value name. All other options are left to the "[OPTIONEN]" the callers add. Example for
// ini get: " DATEI ABSCHNITT SCHLÜSSEL".
QString argumentsSynopsis(const CommandSpec &command)
{
    QString synopsis;
    for (const ArgumentSpec &argument : command.arguments)
        synopsis += argument.optional ? QStringLiteral(" [%1]").arg(argument.name) : u' ' + argument.name;
    for (const OptionSpec &option : command.options)
        if (option.required)
            synopsis += QStringLiteral(" --%1 %2").arg(option.name, option.valueName);
    return synopsis;
}

// The overview needs the group word in front of each command. A group's own help drops it with
// mid(1), because its synopsis already names the group.
QString commandList(const CommandGroup &group, bool withGroupName)
{
    QString text;
    for (const CommandSpec &command : group.commands) {
        const QStringList shown = withGroupName ? command.words : command.words.mid(1);
        text += item(shown.join(u' ') + argumentsSynopsis(command), command.summary);
    }
    return text;
}

// A function-local static, built once at first use and shared by every exit-code list.
const std::vector<ExitCodeSpec> &sharedExitCodes()
{
    static const std::vector<ExitCodeSpec> codes{
        {exitcode::Ok, QStringLiteral("Erfolg")},
        {exitcode::Failure,
         QStringLiteral("Fehler: eine Datei fehlt, ist unlesbar, beschädigt oder nicht schreibbar, oder ein "
                        "Wert ist nicht verwendbar")},
        {exitcode::Usage,
         QStringLiteral("falscher Aufruf: unbekannter Befehl oder unbekannte Option, fehlendes, überzähliges "
                        "oder ungültiges Argument")},
    };
    return codes;
}

QString exitCodeList(const std::vector<ExitCodeSpec> &extra)
{
    // A multimap sorts by code and keeps equal codes. If several commands declare the same extra
    // code, each gets its own line under that number.
    std::multimap<int, QString> lines;
    for (const ExitCodeSpec &code : sharedExitCodes())
        lines.emplace(code.code, code.meaning);
    for (const ExitCodeSpec &code : extra)
        lines.emplace(code.code, code.meaning);
    QString text = QStringLiteral("Exit-Status:\n");
    for (const auto &[code, meaning] : lines)
        text += item(QString::number(code), meaning);
    return text;
}

QString environmentList(const std::vector<EnvironmentSpec> &entries)
{
    // An empty string, not a bare heading, so callers can test isEmpty and leave out both the
    // heading and the blank line before it.
    if (entries.empty())
        return QString();
    QString text = QStringLiteral("Umgebung:\n");
    for (const EnvironmentSpec &entry : entries)
        text += item(entry.name, entry.meaning);
    return text;
}

QString helpOption()
{
    return item(QStringLiteral("-h, --help"), QStringLiteral("zeigt diese Hilfe"));
}

// The overview in parts, so that --help-all can put the commands' own help in between. help2man
// files everything after "Optionen:" and "Umgebung:" under those sections, so they come last.
struct Overview
{
    QString head; // synopsis, description and the list of commands
    QString exitStatus;
    QString tail; // options and environment
};

Overview overviewParts()
{
    Overview parts;
    parts.head = QStringLiteral("Aufruf: kvt BEFEHL [ARGUMENTE] [OPTIONEN]\n"
                                "  oder: kvt [--help | --help-all | --version | --bash-completion]\n\n");
    parts.head += paragraphs(QStringLiteral(
        "kvt bringt die Bibliothek der Verwaltungssuite auf die Kommandozeile: was Administratoren sonst "
        "mit Verbinto und den Dateien der Suite von Hand erledigen, geht damit aus der Shell und aus "
        "Skripten. Meldungen und Fehler stehen auf der Standardfehlerausgabe, Ergebnisse auf der "
        "Standardausgabe."));
    parts.head += QStringLiteral("\nBefehle:\n");
    std::vector<EnvironmentSpec> environment;
    std::vector<ExitCodeSpec> exitCodes;
    // Environment entries are appended group by group, and entries that repeat across groups are
    // not merged. Each command's extra exit codes are labelled with "kvt" and the command's path,
    // so the merged list shows which command uses that code.
    for (const CommandGroup &group : commandGroups()) {
        parts.head += commandList(group, true);
        environment.insert(environment.end(), group.spec.environment.begin(), group.spec.environment.end());
        for (const CommandSpec &command : group.commands)
            for (const ExitCodeSpec &code : command.exitCodes)
                exitCodes.push_back(
                    {code.code, QStringLiteral("%1 (kvt %2)").arg(code.meaning, command.path())});
    }
    parts.head += QStringLiteral("\nHilfe zu einem Befehl: kvt BEFEHL --help, etwa kvt ini set --help.\n");
    parts.exitStatus = exitCodeList(exitCodes);

    parts.tail = QStringLiteral("Optionen:\n");
    parts.tail += helpOption();
    parts.tail +=
        item(QStringLiteral("    --help-all"), QStringLiteral("zeigt die Hilfe aller Befehle auf einmal"));
    parts.tail += item(QStringLiteral("    --version"), QStringLiteral("zeigt die Version"));
    parts.tail +=
        item(QStringLiteral("    --bash-completion"),
             QStringLiteral("gibt das Skript aus, mit dem die bash Befehle und Optionen von kvt ergänzt"));
    const QString environmentText = environmentList(environment);
    if (!environmentText.isEmpty())
        parts.tail += u'\n' + environmentText;
    return parts;
}

QString commandSynopsis(const CommandSpec &command)
{
    // Only required options appear here; "[OPTIONEN]" stands for the rest.
    return QStringLiteral("kvt %1%2 [OPTIONEN]").arg(command.path(), argumentsSynopsis(command));
}

// Arguments and options of a command, one line (or two) each.
QString commandItems(const CommandSpec &command)
{
    // The same lists as commandHelp gives, but without the "Argumente:"/"Optionen:" headings, for
    // the sections of completeHelp.
    QString text;
    for (const ArgumentSpec &argument : command.arguments)
        text += item(argument.name, argument.help);
    for (const OptionSpec &option : command.options)
        text += item(optionLabel(option), option.help);
    return text;
}

} // namespace

QString versionText()
{
    // KVT_VERSION must expand to a string literal, because QStringLiteral accepts only a literal.
    return QStringLiteral("kvt (Verbinto) %1\n").arg(QStringLiteral(KVT_VERSION));
}

QString overviewHelp()
{
    const Overview parts = overviewParts();
    // Each part already ends in a newline, so each added u'\n' yields exactly one empty line
    // between the parts.
    return parts.head + u'\n' + parts.exitStatus + u'\n' + parts.tail;
}

QString groupHelp(const CommandGroup &group)
{
    // Unlike the overview and the command help, a group's help has no exit-code list.
    QString text = QStringLiteral("Aufruf: kvt %1 BEFEHL [ARGUMENTE] [OPTIONEN]\n\n").arg(group.spec.name);
    text += paragraphs(group.spec.description);
    text += QStringLiteral("\nBefehle:\n") + commandList(group, false);
    text += QStringLiteral("\nHilfe zu einem Befehl: kvt %1 BEFEHL --help.\n").arg(group.spec.name);
    const QString environmentText = environmentList(group.spec.environment);
    if (!environmentText.isEmpty())
        text += u'\n' + environmentText;
    return text;
}

QString commandHelp(const CommandSpec &command)
{
    QString text = QStringLiteral("Aufruf: ") + commandSynopsis(command) + QStringLiteral("\n\n");
    text += paragraphs(command.description);
    if (!command.arguments.empty()) {
        text += QStringLiteral("\nArgumente:\n");
        for (const ArgumentSpec &argument : command.arguments)
            text += item(argument.name, argument.help);
    }
    // The options heading is always written, because -h/--help is listed under every command even
    // when command.options is empty.
    text += QStringLiteral("\nOptionen:\n");
    for (const OptionSpec &option : command.options)
        text += item(optionLabel(option), option.help);
    text += helpOption();
    // Only the shared codes and this command's own extras appear here, without the "(kvt …)" label
    // used in the overview.
    text += u'\n' + exitCodeList(command.exitCodes);
    // The environment comes from the group named by the command's first word. If findGroup finds
    // none, the section is left out.
    if (const CommandGroup *group = findGroup(command.words.first())) {
        const QString environmentText = environmentList(group->spec.environment);
        if (!environmentText.isEmpty())
            text += u'\n' + environmentText;
    }
    return text;
}

QString completeHelp()
{
    const Overview parts = overviewParts();
    QString text = parts.head + u'\n' + parts.exitStatus;
    // A heading whose next line is indented is a subsection to help2man.
    for (const CommandGroup &group : commandGroups())
        for (const CommandSpec &command : group.commands)
            text += u'\n' + commandSynopsis(command) + QStringLiteral(":\n") +
                    paragraphs(command.description, 2) + u'\n' + commandItems(command);
    // The tail goes after the last command section, so the options and environment stay the final
    // sections of the whole text.
    return text + u'\n' + parts.tail;
}

} // namespace kvt::cli
