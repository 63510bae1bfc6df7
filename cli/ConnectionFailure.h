#pragma once

// Why a connect failed, read from the message the provider composed ("<class>: <driver text>" and,
// after a failed connect, the class's line on what to check, platform/sql/DriverError.h), and the
// exit code of each class. Shared by every command that connects.

#include "platform/sql/DriverError.h"

#include <QString>

namespace kvt::cli {

struct ConnectFailure
{
    kvt::sql::FailureClass failureClass = kvt::sql::FailureClass::None;
    QString message; // the class and the driver's text
    QString hint;    // "Bitte prüfen: ...", or empty
};

struct FailureClassInfo
{
    kvt::sql::FailureClass failureClass;
    const char *name; // for machines (--json)
    int exitCode;
};

ConnectFailure classifyConnectFailure(const QString &text);
// nullptr for a class without an entry (FailureClass::None).
const FailureClassInfo *failureClassInfo(kvt::sql::FailureClass failureClass);
// 2 network, 3 login, 4 database, 1 anything else.
int exitCodeOf(kvt::sql::FailureClass failureClass);

} // namespace kvt::cli
