/*
 * Recovers the failure class from a connect error's text by matching each table entry's class
 * prefix and, where the class has one, its trailing check hint, and splits the text into message
 * and hint. One fixed table pairs each class with the name JSON output uses and with an exit code.
 * classifyConnectFailure, failureClassInfo and exitCodeOf all read that table, and a class without
 * an entry gets exitcode::Failure.
 */
#include "cli/ConnectionFailure.h"

#include "cli/Command.h"

namespace kvt::cli {

namespace {

using kvt::sql::FailureClass;

// Order matters: classifyConnectFailure takes the first entry whose prefix and hint both fit.
const FailureClassInfo kClasses[] = {
    {FailureClass::Unreachable, "unreachable", exitcode::Network},
    {FailureClass::HostNotFound, "host-not-found", exitcode::Network},
    {FailureClass::ConnectionRefused, "connection-refused", exitcode::Network},
    {FailureClass::NoSqlServer, "no-sql-server", exitcode::Network},
    {FailureClass::Timeout, "timeout", exitcode::Network},
    {FailureClass::TlsFailed, "tls-failed", exitcode::Network},
    {FailureClass::LoginFailed, "login-failed", exitcode::Login},
    {FailureClass::UnknownDatabase, "unknown-database", exitcode::Database},
    {FailureClass::RecordLocked, "record-locked", exitcode::Failure},
    {FailureClass::ValueOutOfRange, "value-out-of-range", exitcode::Failure},
    {FailureClass::ValueTooLong, "value-too-long", exitcode::Failure},
};

} // namespace

// The three network classes share their first words, so the hint line tells them apart.
ConnectFailure classifyConnectFailure(const QString &text)
{
    for (const FailureClassInfo &info : kClasses) {
        const QString prefix = kvt::sql::failureClassText(info.failureClass) + QStringLiteral(": ");
        const QString hint = kvt::sql::failureCheckHint(info.failureClass);
        if (!text.startsWith(prefix))
            continue;
        if (hint.isEmpty())
            return {info.failureClass, text, QString()};
        // When the prefix fits but the hint line does not, the loop moves on to the next entry.
        // Example: for a hint of 20 characters, the message keeps all but the last 21, dropping
        // the hint and the line break before it.
        if (text.endsWith(u'\n' + hint))
            return {info.failureClass, text.left(text.size() - hint.size() - 1), hint};
    }
    return {FailureClass::None, text, QString()};
}

const FailureClassInfo *failureClassInfo(FailureClass failureClass)
{
    for (const FailureClassInfo &info : kClasses)
        if (info.failureClass == failureClass)
            return &info;
    return nullptr;
}

int exitCodeOf(FailureClass failureClass)
{
    const FailureClassInfo *info = failureClassInfo(failureClass);
    return info ? info->exitCode : exitcode::Failure;
}

} // namespace kvt::cli
