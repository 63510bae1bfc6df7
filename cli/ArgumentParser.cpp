/*
 * Parses the words that follow a command against its CommandSpec in one pass. Options are stored
 * in the Invocation under their long name. The other words are collected as positional words,
 * which assignArguments maps onto the spec's arguments in order. A help word stops parsing at once
 * and returns helpRequested without any further checks. Each fault throws UsageError together with
 * the helpCallFor text of the command.
 */
#include "cli/ArgumentParser.h"

namespace kvt::cli {

namespace {

bool isHelpWord(const QString &word)
{
    return word == u"--help" || word == u"-h";
}

// The caller only passes words that start with '-' and are not "-" or "--", so word[1] exists. A
// long word is split at its first '=', so "--out=a=b" looks up "out" and carries the value "a=b".
// A short word passes everything after its second character as the value, so "-ofile" carries
// "file". inlineValue is written only when hasInlineValue becomes true.
const OptionSpec *findOption(const CommandSpec &command, const QString &word, QString &inlineValue,
                             bool &hasInlineValue)
{
    hasInlineValue = false;
    if (word.startsWith(u"--")) {
        const qsizetype equals = word.indexOf(u'=');
        const QString name = equals < 0 ? word.mid(2) : word.mid(2, equals - 2);
        if (equals >= 0) {
            inlineValue = word.mid(equals + 1);
            hasInlineValue = true;
        }
        for (const OptionSpec &option : command.options)
            if (option.name == name)
                return &option;
        return nullptr;
    }
    if (word.size() > 2) {
        inlineValue = word.mid(2);
        hasInlineValue = true;
    }
    for (const OptionSpec &option : command.options)
        if (option.shortName != 0 && word[1] == QLatin1Char(option.shortName))
            return &option;
    return nullptr;
}

// The option a word names, without a value given with it: "--password=x" might carry a secret.
QString optionNameOf(const QString &word)
{
    // "--password=x" gives "--password" and "-psecret" gives "-p", so an error message never
    // repeats the value.
    return word.startsWith(u"--") ? word.section(u'=', 0, 0) : word.left(2);
}

void assignArguments(const CommandSpec &command, const QStringList &words, Invocation &invocation)
{
    qsizetype required = 0;
    for (const ArgumentSpec &argument : command.arguments)
        if (!argument.optional)
            ++required;
    const qsizetype allowed = qsizetype(command.arguments.size());
    // This relies on the required arguments coming first. With three arguments, two of them
    // required, and one word given, it names arguments[1] as the missing one.
    if (words.size() < required)
        throw UsageError(QStringLiteral("Zu \"kvt %1\" fehlt das Argument %2.")
                             .arg(command.path(), command.arguments[size_t(words.size())].name),
                         helpCallFor(command));
    // words[allowed] is the first surplus word. With two arguments allowed and three words given,
    // that is words[2].
    if (words.size() > allowed)
        throw UsageError(QStringLiteral("Zu viele Argumente für \"kvt %1\": \"%2\" ist überzählig.")
                             .arg(command.path(), words[allowed]),
                         helpCallFor(command));
    for (qsizetype i = 0; i < words.size(); ++i)
        invocation.setArgument(command.arguments[size_t(i)].name, words[i]);
}

} // namespace

QString helpCallFor(const CommandSpec &command)
{
    return QStringLiteral("kvt %1 --help").arg(command.path());
}

ParsedCall parseArguments(const CommandSpec &command, const QStringList &args)
{
    ParsedCall result;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args[i];
        // A lone "-" and every word after "--" count as positional even if they begin with '-'.
        if (optionsEnded || word == u"-" || !word.startsWith(u'-')) {
            positional.append(word);
            continue;
        }
        if (word == u"--") {
            optionsEnded = true;
            continue;
        }
        // Help is honoured anywhere before "--", but an unknown or repeated option earlier on the
        // line has already thrown.
        if (isHelpWord(word)) {
            result.helpRequested = true;
            return result;
        }
        QString value;
        bool hasInlineValue = false;
        const OptionSpec *option = findOption(command, word, value, hasInlineValue);
        if (!option)
            throw UsageError(QStringLiteral("Unbekannte Option \"%1\" für \"kvt %2\".")
                                 .arg(optionNameOf(word), command.path()),
                             helpCallFor(command));
        // The message always uses the long name, even when the short form was typed.
        const QString shown = QStringLiteral("--") + option->name;
        // Duplicates are found by long name, so "-o a" together with "--out b" is refused when 'o'
        // is the short name of "out".
        if (result.invocation.isSet(option->name))
            throw UsageError(QStringLiteral("Die Option \"%1\" ist mehrfach angegeben.").arg(shown),
                             helpCallFor(command));
        if (option->valueName.isEmpty()) {
            if (hasInlineValue)
                throw UsageError(QStringLiteral("Die Option \"%1\" nimmt keinen Wert.").arg(shown),
                                 helpCallFor(command));
            // A switch is stored with an empty value, so only isSet tells whether it was given.
            value.clear();
        } else if (!hasInlineValue) {
            if (i + 1 >= args.size())
                throw UsageError(
                    QStringLiteral("Zur Option \"%1\" fehlt der Wert %2.").arg(shown, option->valueName),
                    helpCallFor(command));
            // The next word is taken as the value whatever it looks like, so in "--out --x" the
            // value of "--out" is "--x".
            value = args[++i];
        }
        result.invocation.setOption(option->name, value);
    }
    assignArguments(command, positional, result.invocation);
    // Required options are checked after the positional arguments, so a missing argument is
    // reported before a missing option.
    for (const OptionSpec &option : command.options)
        if (option.required && !result.invocation.isSet(option.name))
            throw UsageError(QStringLiteral("Zu \"kvt %1\" fehlt die Option \"--%2 %3\".")
                                 .arg(command.path(), option.name, option.valueName),
                             helpCallFor(command));
    return result;
}

} // namespace kvt::cli
