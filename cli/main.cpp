// kvt: the suite's library on the command line. Finds the command in the table, runs it, and turns
// every error into a German message on standard error and a documented exit code.

#include "cli/ArgumentParser.h"
#include "cli/BashCompletion.h"
#include "cli/Command.h"
#include "cli/Console.h"
#include "cli/Help.h"

#include <QCoreApplication>
#include <QStringList>

#include <exception>

namespace {

using namespace kvt::cli;

int runToolOption(const QString &option, const QStringList &args)
{
    QString text;
    // Tool options are checked before their arguments are counted, so an unknown option is
    // reported even when more words follow.
    if (option == u"--help" || option == u"-h")
        text = overviewHelp();
    else if (option == u"--help-all")
        text = completeHelp();
    else if (option == u"--version")
        text = versionText();
    else if (option == u"--bash-completion")
        text = bashCompletionScript();
    else
        throw UsageError(QStringLiteral("Unbekannte Option \"%1\".").arg(option),
                         QStringLiteral("kvt --help"));
    // Each tool option must stand alone: "kvt --version x" raises.
    if (args.size() > 1)
        throw UsageError(QStringLiteral("Nach \"%1\" ist \"%2\" überzählig.").arg(option, args[1]),
                         QStringLiteral("kvt --help"));
    writeOut(text);
    return exitcode::Ok;
}

int runCommandLine(const QStringList &args)
{
    if (args.isEmpty())
        throw UsageError(QStringLiteral("Es fehlt der Befehl."), QStringLiteral("kvt --help"));
    // A first word starting with '-' is always treated as a tool option, never as a group name.
    if (args.first().startsWith(u'-'))
        return runToolOption(args.first(), args);

    const CommandGroup *group = findGroup(args.first());
    if (!group)
        throw UsageError(QStringLiteral("Unbekannter Befehl \"kvt %1\".").arg(args.first()),
                         QStringLiteral("kvt --help"));
    // `single` yields a command when the group needs no second word; `consumed` counts the words
    // that named the command, so the parser sees only the rest.
    const CommandSpec *command = group->single();
    qsizetype consumed = 1;
    if (!command) {
        const QString groupHelpCall = QStringLiteral("kvt %1 --help").arg(group->spec.name);
        if (args.size() < 2)
            throw UsageError(QStringLiteral("Zu \"kvt %1\" fehlt der Befehl.").arg(group->spec.name),
                             groupHelpCall);
        // Group help is checked before command lookup, so "kvt log --help" prints the group's
        // help.
        if (args[1] == u"--help" || args[1] == u"-h") {
            writeOut(groupHelp(*group));
            return exitcode::Ok;
        }
        command = group->find(args[1]);
        if (!command)
            throw UsageError(
                QStringLiteral("Unbekannter Befehl \"kvt %1 %2\".").arg(group->spec.name, args[1]),
                groupHelpCall);
        consumed = 2;
    }
    // Options are parsed against the chosen command's spec; a help request is answered before
    // `run`, so it needs no connection data.
    const ParsedCall call = parseArguments(*command, args.mid(consumed));
    if (call.helpRequested) {
        writeOut(commandHelp(*command));
        return exitcode::Ok;
    }
    return command->run(call.invocation);
}

} // namespace

int main(int argc, char **argv)
{
    // No event loop runs; the application object is there for what Qt sets up with it (plugins).
    QCoreApplication application(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    // Failure remains the code if a handler path does not assign another.
    int code = exitcode::Failure;
    try {
        code = runCommandLine(args);
    } catch (const UsageError &error) {
        writeErr(QStringLiteral("kvt: %1\nHilfe: %2\n").arg(error.Message(), error.helpCall()));
        code = exitcode::Usage;
    } catch (const CommandFailure &error) {
        writeErr(QStringLiteral("kvt: %1\n").arg(error.Message()));
        code = error.exitCode();
    } catch (const std::exception &error) {
        writeErr(QStringLiteral("kvt: %1\n").arg(messageOf(error)));
        code = exitcode::Failure;
    }
    // Output is flushed last, and a failed flush overrides even a successful code, so lost output
    // is never reported as success.
    if (!flushOut()) {
        writeErr(QStringLiteral("kvt: Die Standardausgabe kann nicht geschrieben werden.\n"));
        code = exitcode::Failure;
    }
    return code;
}
