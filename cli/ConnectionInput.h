#pragma once

// The connection data of "kvt connect": from its options, from the data a program stores
// (--from-exe) or from a lock file (--from-file), options given beside a source taking precedence;
// the password from --password-file, KVT_PASSWORD, the lock file, or a prompt without echo on a
// terminal. Never from the arguments, which other users see.

#include "cli/Command.h"

#include <QString>

#include <vector>

class TUniConnection;

namespace kvt::cli {

struct ConnectionInput
{
    QString provider;
    QString server;
    int port = -1; // -1 or 0: the driver's default port
    QString user;
    QString database;
    QString password;
    int timeoutSeconds = 0; // 0: the library's login time-out
};

// The options that give the connection data, with their help.
std::vector<OptionSpec> connectionOptions();

// The connection data the call names; raises UsageError (naming helpCall) for a wrong call.
ConnectionInput connectionInput(const Invocation &call, const QString &helpCall);

// Gives the connection the data, as the connection dialog hands its inputs over.
void configureConnection(TUniConnection &connection, const ConnectionInput &input);

} // namespace kvt::cli
