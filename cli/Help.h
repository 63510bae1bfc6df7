#pragma once

// The German help texts of kvt, made from the command table. help2man turns the text of
// "kvt --help-all" into the man page, so headings end in ":" and lists are two columns.

#include "cli/Command.h"

#include <QString>

namespace kvt::cli {

QString versionText();
// kvt --help: every command in one line, the shared options, environment and exit codes.
QString overviewHelp();
// kvt GROUP --help
QString groupHelp(const CommandGroup &group);
// kvt GROUP COMMAND --help
QString commandHelp(const CommandSpec &command);
// kvt --help-all: the overview, then the help of every command.
QString completeHelp();

} // namespace kvt::cli
