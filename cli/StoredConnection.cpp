/*
 * Reads and writes connection settings stored as a trailer at the end of a program file.
 * `readStoredText` decodes the trailer, `readStoredSettings` turns it into a `TKVTini` store,
 * `storedSettingsText` builds the text for a `StoredConnection`, and `storeInProgram` checks that
 * text and writes it back. Every path first passes `requireProgramFile`.
 */
#include "cli/StoredConnection.h"

#include "cli/SettingsFile.h"
#include "platform/os/ExecutableStore.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

namespace kvt::cli {

void requireProgramFile(const QString &program)
{
    const QFileInfo info(program);
    if (!info.exists())
        throw Exception(QStringLiteral("Das Programm \"%1\" gibt es nicht.").arg(program));
    if (!info.isFile())
        throw Exception(QStringLiteral("\"%1\" ist keine gewöhnliche Datei.").arg(program));
    if (!info.isReadable())
        throw Exception(QStringLiteral("Das Programm \"%1\" lässt sich nicht lesen.").arg(program));
}

std::optional<QString> readStoredText(const QString &program)
{
    requireProgramFile(program);
    QByteArray stored;
    // A program without a trailer gives `nullopt`, not an error.
    if (!kvt::os::readTrailer(program, stored))
        return std::nullopt;
    return kvt::decodeText(stored).text;
}

std::unique_ptr<TKVTini> readStoredSettings(const QString &program)
{
    // "Nothing stored" becomes empty text and so an empty store.
    return TKVTini::CreateFromTEXT(readStoredText(program).value_or(QString()), QString());
}

QString storedSettingsText(const StoredConnection &connection)
{
    const std::unique_ptr<TKVTini> settings = TKVTini::CreateFromTEXT(QString(), QString());
    // The keys are written in the order the header lists; the port is written as an integer even
    // when it is 0.
    settings->WriteString(kConnectionSection, QStringLiteral("PROVIDERNAME"), connection.provider);
    settings->WriteString(kConnectionSection, QStringLiteral("USERNAME"), connection.user);
    settings->WriteString(kConnectionSection, QStringLiteral("SERVER"), connection.server);
    settings->WriteString(kConnectionSection, QStringLiteral("DATABASE"), connection.database);
    settings->WriteInteger(kConnectionSection, QStringLiteral("PORT"), connection.port);
    return settings->SaveText(false, QString());
}

QString storeInProgram(const QString &program, const QString &text)
{
    requireProgramFile(program);
    // Characters outside the code page would be stored as "?", and the dialog would load other data.
    requireAnsiText(text, program);
    // The canonical path resolves symbolic links, so the file written and its backup name refer to
    // the real program.
    const QString target = QFileInfo(program).canonicalFilePath();
    const QString backup = kvt::os::backupProgramName(target);
    kvt::os::storeTrailer(target, kvt::toAnsi(text), backup);
    return backup;
}

} // namespace kvt::cli
