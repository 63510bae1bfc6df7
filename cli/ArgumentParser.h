#pragma once

// GNU-style arguments of one command: options anywhere ("--name VALUE", "--name=VALUE", "-o VALUE",
// "-oVALUE"), "--" ends the options, a lone "-" is an argument. Every fault raises UsageError.

#include "cli/Command.h"

#include <QStringList>

namespace kvt::cli {

struct ParsedCall
{
    bool helpRequested = false; // "--help" or "-h" was given; nothing else was checked
    Invocation invocation;
};

// args: the words after the command's own words.
ParsedCall parseArguments(const CommandSpec &command, const QStringList &args);

// "kvt ini show --help": the call that explains a command.
QString helpCallFor(const CommandSpec &command);

} // namespace kvt::cli
