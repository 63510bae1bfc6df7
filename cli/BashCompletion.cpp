/*
 * Builds the bash completion text from the registered command groups. Three generated case
 * functions map a command path (the words joined by spaces, empty at the top level) to the words
 * that may follow it, to its options, and to those of its options that take a value. The fixed
 * _kvt function walks the typed words with these tables to find the current path and then chooses
 * the completions. The tables are filled in one pass over commandGroups(), and the entries for the
 * empty path are prepended afterwards.
 */
#include "cli/BashCompletion.h"

#include "cli/Command.h"

#include <QRegularExpression>

namespace kvt::cli {

namespace {

// Command words and option names go into the script unquoted, so they must stay plain words.
QString checkedWord(const QString &word)
{
    // The pattern allows at most two leading dashes, then lower-case letters, digits and dashes,
    // so nothing needs quoting inside the single quotes. Q_ASSERT checks this only in debug
    // builds.
    static const QRegularExpression plain(QStringLiteral("^-{0,2}[a-z0-9][a-z0-9-]*$"));
    Q_ASSERT(plain.match(word).hasMatch());
    return word;
}

struct CaseTable
{
    QStringList lines;
    void add(const QString &path, const QStringList &words)
    {
        QStringList checked;
        for (const QString &word : words)
            checked.append(checkedWord(word));
        // For example the path "ini" with the word "show" gives the line "        'ini') echo
        // 'show' ;;". The path itself is not passed through checkedWord.
        lines.append(QStringLiteral("        '%1') echo '%2' ;;").arg(path, checked.join(u' ')));
    }
    QString function(const QString &name, const QString &comment) const
    {
        // The placeholders are filled in argument order: %1 the comment, %2 the function name, %3
        // the case lines.
        return QStringLiteral("# %1\n%2()\n{\n    case $1 in\n%3\n    esac\n}\n\n")
            .arg(comment, name, lines.join(u'\n'));
    }
};

// With onlyWithValue set, the list holds just the options that take a value, which the script uses
// to step over values and to leave file-name completion to bash. Without it, "--help" is added as
// well.
QStringList optionWords(const CommandSpec &command, bool onlyWithValue)
{
    QStringList words;
    for (const OptionSpec &option : command.options) {
        if (onlyWithValue && option.valueName.isEmpty())
            continue;
        words.append(QStringLiteral("--") + option.name);
        if (option.shortName)
            words.append(QStringLiteral("-") + QLatin1Char(option.shortName));
    }
    if (!onlyWithValue)
        words.append(QStringLiteral("--help"));
    return words;
}

} // namespace

QString bashCompletionScript()
{
    CaseTable children;
    CaseTable options;
    CaseTable valueOptions;
    QStringList groups;
    for (const CommandGroup &group : commandGroups()) {
        groups.append(group.spec.name);
        // A group that is one command gets no children entry, and its options are filed under
        // command.path(), which equals the group's name.
        if (!group.single()) {
            QStringList names;
            for (const CommandSpec &command : group.commands)
                names.append(command.words.last());
            children.add(group.spec.name, names);
            options.add(group.spec.name, {QStringLiteral("--help")});
        }
        for (const CommandSpec &command : group.commands) {
            options.add(command.path(), optionWords(command, false));
            const QStringList withValue = optionWords(command, true);
            if (!withValue.isEmpty())
                valueOptions.add(command.path(), withValue);
        }
    }
    children.lines.prepend(QStringLiteral("        '') echo '%1' ;;").arg(groups.join(u' ')));
    options.lines.prepend(
        QStringLiteral("        '') echo '--help --help-all --version --bash-completion' ;;"));
    // The catch-all line gives the case at least one entry when no option anywhere takes a value.
    if (valueOptions.lines.isEmpty())
        valueOptions.lines.append(QStringLiteral("        *) ;;"));

    QString script = QStringLiteral("# bash completion for kvt, made by \"kvt --bash-completion\"\n\n");
    script += children.function(QStringLiteral("_kvt_children"),
                                QStringLiteral("the words that follow a command path"));
    script +=
        options.function(QStringLiteral("_kvt_options"), QStringLiteral("the options of a command path"));
    script += valueOptions.function(QStringLiteral("_kvt_value_options"),
                                    QStringLiteral("the options of a command path that take a value"));
    script += QStringLiteral(R"bash(_kvt()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local path='' word i skip=0
    # The command path is made of the leading words that name commands; options, their values
    # and the arguments are stepped over.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((skip)); then
            skip=0
        elif [[ $word == -* ]]; then
            [[ " $(_kvt_value_options "$path") " == *" $word "* ]] && skip=1
        elif [[ " $(_kvt_children "$path") " == *" $word "* ]]; then
            path=${path:+$path }$word
        fi
    done
    COMPREPLY=()
    # After an option that takes a file name, and for arguments, bash completes file names.
    [[ " $(_kvt_value_options "$path") " == *" $prev "* ]] && return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_kvt_options "$path")" -- "$cur"))
        return
    fi
    local next
    next=$(_kvt_children "$path")
    [[ -n $next ]] && COMPREPLY=($(compgen -W "$next" -- "$cur"))
}

complete -o default -F _kvt kvt
)bash");
    return script;
}

} // namespace kvt::cli
