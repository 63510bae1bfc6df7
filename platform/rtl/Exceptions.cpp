/*
 * Keeps each exception's message twice, as a QString for Message() and as UTF-8 bytes returned by
 * what(), so setMessage replaces both. The file errors build a German sentence naming the file and
 * append the operating system's reason when one is given.
 */
#include "platform/rtl/Exceptions.h"

Exception::Exception(const QString &message) : FMessage(message), FUtf8(message.toStdString()) {}

Exception::~Exception() = default;

void Exception::setMessage(const QString &message)
{
    FMessage = message;
    FUtf8 = message.toStdString();
}

namespace {

QString withReason(const QString &text, const QString &reason)
{
    // An empty reason adds nothing, not even the blank.
    return reason.isEmpty() ? text : text + QLatin1Char(' ') + reason;
}

} // namespace

EFOpenError::EFOpenError(const QString &fileName, const QString &reason)
    : EFileStreamError(
          withReason(QStringLiteral("Datei \"%1\" kann nicht geöffnet werden.").arg(fileName), reason),
          fileName)
{}

EFCreateError::EFCreateError(const QString &fileName, const QString &reason)
    : EFileStreamError(
          withReason(QStringLiteral("Datei \"%1\" kann nicht erstellt werden.").arg(fileName), reason),
          fileName)
{}

QString messageOf(const std::exception &error)
{
    if (const auto *exception = dynamic_cast<const Exception *>(&error))
        return exception->Message();
    return QString::fromUtf8(error.what());
}
