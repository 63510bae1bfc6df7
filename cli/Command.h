#pragma once

// The command table of kvt. Each command group lives in a source file of its own and registers
// itself there at start-up with one GroupRegistration; nothing else needs to know it. Help texts,
// argument parsing, the man page and the bash completion are all made from this table.

#include "platform/rtl/Exceptions.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kvt::cli {

// Exit codes shared by all commands. The connection check reserves 2 to 5 for its failure
// classes, so codes of other commands begin at 6.
namespace exitcode {
inline constexpr int Ok = 0;
inline constexpr int Failure = 1;
inline constexpr int Network = 2;
inline constexpr int Login = 3;
inline constexpr int Database = 4;
inline constexpr int WriteCheckFailed = 5;
inline constexpr int NotFound = 6;
inline constexpr int Damaged = 7;       // kvt dbf verify found damage
inline constexpr int InUse = 8;         // a table another program holds open
inline constexpr int DatesTooEarly = 9; // kvt dbf check-dates found dates SQL Server cannot hold
inline constexpr int Usage = 64;
} // namespace exitcode

struct OptionSpec
{
    QString name;      // long name without "--"
    char shortName{};  // 0: none
    QString valueName; // empty: a switch without value
    QString help;
    bool required = false; // shown in the synopsis; the parser refuses a call without it
};

struct ArgumentSpec
{
    QString name; // shown in upper case; also the key under which Invocation returns it
    QString help;
    bool optional = false;
};

struct ExitCodeSpec
{
    int code;
    QString meaning;
};

struct EnvironmentSpec
{
    QString name;
    QString meaning;
};

// What the parser found for one command.
class Invocation
{
public:
    bool hasArgument(const QString &name) const { return FArguments.contains(name); }
    QString argument(const QString &name) const { return FArguments.value(name); }
    bool isSet(const QString &option) const { return FOptions.contains(option); }
    QString value(const QString &option) const { return FOptions.value(option); }

    void setArgument(const QString &name, const QString &value) { FArguments.insert(name, value); }
    void setOption(const QString &option, const QString &value) { FOptions.insert(option, value); }

private:
    QHash<QString, QString> FArguments;
    QHash<QString, QString> FOptions;
};

struct CommandSpec
{
    QStringList words; // {"ini", "show"}, or {"connect"} for a group that is one command
    QString summary;   // one line for the overview
    QString description;
    std::vector<ArgumentSpec> arguments; // required ones first
    std::vector<OptionSpec> options;
    std::vector<ExitCodeSpec> exitCodes; // besides the shared ones
    std::function<int(const Invocation &)> run;

    QString path() const { return words.join(u' '); }
};

struct GroupSpec
{
    QString name;
    QString description;
    int order = 0; // position in the overview
    std::vector<EnvironmentSpec> environment;
};

struct CommandGroup
{
    GroupSpec spec;
    std::vector<CommandSpec> commands;

    // The command of a group that is one command (its words are just the group's name).
    const CommandSpec *single() const;
    const CommandSpec *find(const QString &word) const;
};

// The registered groups in their order.
const std::vector<CommandGroup> &commandGroups();
const CommandGroup *findGroup(const QString &name);

class GroupRegistration
{
public:
    GroupRegistration(GroupSpec group, std::vector<CommandSpec> commands);
};

// A call the command line does not allow; `helpCall` names the help that explains it.
class UsageError : public Exception
{
public:
    UsageError(const QString &message, const QString &helpCall) : Exception(message), FHelpCall(helpCall) {}
    const QString &helpCall() const { return FHelpCall; }

private:
    QString FHelpCall;
};

// A failure that ends the command with a documented exit code of its own (a table another program
// holds open, for instance); main prints the message like any other.
class CommandFailure : public Exception
{
public:
    CommandFailure(const QString &message, int exitCode) : Exception(message), FExitCode(exitCode) {}
    int exitCode() const { return FExitCode; }

private:
    int FExitCode;
};

} // namespace kvt::cli
