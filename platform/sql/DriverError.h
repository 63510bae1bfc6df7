#pragma once

// Building blocks of the providers' error helpers: the German classes of failure that go in front
// of the driver's text, and the composition of the message.

#include "platform/rtl/Exceptions.h"

#include <QSqlError>
#include <QString>

namespace kvt::sql {

enum class FailureClass : quint8
{
    None,
    Unreachable, // network unreachable, host unknown, connection refused
    NoSqlServer, // something answered, but not the expected database server
    LoginFailed,
    UnknownDatabase,
    Timeout,
    RecordLocked,
    ValueOutOfRange, // a number the column cannot hold
    ValueTooLong,    // a text or binary value longer than the column
};

QString failureClassText(FailureClass failure);

// The driver's own text: the database's message, else Qt's.
QString driverMessage(const QSqlError &error);

// The driver's native code as a number (0 when it gave none or not a number).
int nativeErrorCode(const QSqlError &error);

// "<class>: <driver text>" (just the driver text for FailureClass::None), code = native code.
EUniError classifiedError(FailureClass failure, const QSqlError &error);

} // namespace kvt::sql
