#pragma once

// Building blocks of the providers' error helpers: the German classes of failure that go in front
// of the driver's text, the line on what to check that follows a failed connect, and the
// composition of the message.

#include "platform/rtl/Exceptions.h"

#include <QSqlError>
#include <QString>

namespace kvt::sql {

enum class FailureClass : quint8
{
    None,
    Unreachable,       // the network does not lead to the server
    HostNotFound,      // the server's name resolves to no address
    ConnectionRefused, // the host answers, but nothing listens on that port
    NoSqlServer,       // something answered, but not the expected database server
    LoginFailed,
    UnknownDatabase, // unknown, or not open to this user
    Timeout,
    TlsFailed, // the server demands an encrypted link, or the encryption failed
    RecordLocked,
    ValueOutOfRange, // a number the column cannot hold
    ValueTooLong,    // a text or binary value longer than the column
};

QString failureClassText(FailureClass failure);

// The German line on what to check after a failed connect of this class ("Bitte prüfen: ...");
// empty for the classes that are not about reaching the server.
QString failureCheckHint(FailureClass failure);

// The driver's own text: the database's message, else Qt's.
QString driverMessage(const QSqlError &error);

// The driver's native code as a number (0 when it gave none or not a number).
int nativeErrorCode(const QSqlError &error);

// The operating system's error number that a client library put into its message as
// "system error: N" or a trailing "(N)"; 0 when there is none.
int systemErrorNumber(const QString &driverText);

// "<class>: <driver text>" (just the driver text for FailureClass::None), then the class's line on
// what to check, if any, on a line of its own; code = native code.
EUniError classifiedError(FailureClass failure, const QSqlError &error);
EUniError classifiedError(FailureClass failure, const QString &driverText, int code = 0);

} // namespace kvt::sql
