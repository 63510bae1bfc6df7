/*
 * Keeps a block of text appended to an executable file, followed by a four-byte little-endian
 * length that counts the text plus those four bytes. storeTrailer writes a new copy with the
 * trailer to a temporary file beside the program, syncs it, keeps the current program as a backup
 * and renames the copy over it. As a result, the program path shows either the old file or the new
 * one. Its steps come from a TrailerStoreSteps table, and realTrailerStoreSteps supplies the
 * file-system ones. readTrailer reads the text back from the end, and appendTrailer adds a trailer
 * in place.
 */
#include "platform/os/ExecutableStore.h"

#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

namespace kvt::os {

namespace {

constexpr qint64 kLengthSize = 4;

QByteArray lengthBytes(const QByteArray &text)
{
    char bytes[kLengthSize];
    // For a 10-byte text the stored length is 14, so the trailer starts 14 bytes before the end of
    // the file.
    qToLittleEndian<quint32>(quint32(text.size() + kLengthSize), bytes);
    return QByteArray(bytes, kLengthSize);
}

bool copyBytes(QFile &from, QFile &to)
{
    char buffer[64 * 1024];
    for (;;) {
        // A read error gives false; reading zero bytes means end of file and gives success.
        const qint64 got = from.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (to.write(buffer, got) != got)
            return false;
    }
}

bool writeProgramWithTrailer(const QString &program, QFile &temporary, const QByteArray &text)
{
    QFile source(program);
    if (!source.open(QIODevice::ReadOnly) || !copyBytes(source, temporary))
        return false;
    const QByteArray length = lengthBytes(text);
    return temporary.write(text) == text.size() && temporary.write(length) == length.size() &&
           temporary.flush();
}

bool syncFile(QFile &file)
{
    return file.flush() && ::fsync(file.handle()) == 0;
}

// A copy flushed to disk, for file systems without hard links.
bool copySynced(const QString &from, const QString &to)
{
    QFile source(from);
    QFile target(to);
    // NewOnly refuses an existing target instead of overwriting it.
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool copied =
        copyBytes(source, target) && syncFile(target) && target.setPermissions(source.permissions());
    target.close();
    // A partial copy is removed so that no truncated backup remains.
    if (!copied)
        QFile::remove(to);
    return copied;
}

// The rename is durable only once the folder's entry is on disk; a failure here changes nothing
// of what the folder shows, so it is not reported.
void syncFolder(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

bool readTrailer(const QString &fileName, QByteArray &text)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // A file shorter than the length field has no trailer.
    if (size < kLengthSize || !file.seek(size - kLengthSize))
        return false;
    const QByteArray length = file.read(kLengthSize);
    if (length.size() != kLengthSize)
        return false;
    const quint32 trailerSize = qFromLittleEndian<quint32>(length.constData());
    // A stored length below 4 or beyond the file size cannot belong to a trailer. For a 100-byte
    // file whose last four bytes hold 14, the text is bytes 86 to 95.
    if (trailerSize < kLengthSize || qint64(trailerSize) > size)
        return false;
    const qint64 textSize = qint64(trailerSize) - kLengthSize;
    if (!file.seek(size - qint64(trailerSize)))
        return false;
    const QByteArray stored = file.read(textSize);
    if (stored.size() != textSize)
        return false;
    text = stored;
    return true;
}

bool appendTrailer(const QString &fileName, const QByteArray &text)
{
    QFile file(fileName);
    // Append mode writes after the existing content. An earlier trailer stays in place and the new
    // one follows it, so readTrailer then returns the new text.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray length = lengthBytes(text);
    const bool written = file.write(text) == text.size() && file.write(length) == length.size();
    // The flush runs even when a write failed, and all three results must hold for success.
    return file.flush() && written && file.error() == QFileDevice::NoError;
}

QString backupProgramName(const QString &program)
{
    const QFileInfo info(program);
    const QString suffix = info.suffix();
    // "/opt/tool/run.bin" gives "/opt/tool/run_old.exe", and "run" gives "run_old.exe"; only the
    // part after the last dot is dropped.
    const QString withoutExtension =
        suffix.isEmpty() ? program : program.left(program.size() - suffix.size() - 1);
    return withoutExtension + QStringLiteral("_old.exe");
}

const TrailerStoreSteps &realTrailerStoreSteps()
{
    static const TrailerStoreSteps steps{
        [](const QString &fileName) { return QFile::remove(fileName); },
        [](QTemporaryFile &temporary) { return temporary.open(); },
        writeProgramWithTrailer,
        [](const QString &fileName, const QString &permissionsOf) {
            return QFile::setPermissions(fileName, QFile::permissions(permissionsOf));
        },
        syncFile,
        [](const QString &program, const QString &backup) {
            // A hard link shares the program's content without copying it. When linking fails, for
            // example across file systems, a synced copy is made instead.
            return ::link(QFile::encodeName(program).constData(), QFile::encodeName(backup).constData()) ==
                       0 ||
                   copySynced(program, backup);
        },
        [](const QString &temporary, const QString &program) {
            // rename(2) replaces the target in one step; QFile::rename would not overwrite it.
            return ::rename(QFile::encodeName(temporary).constData(),
                            QFile::encodeName(program).constData()) == 0;
        },
    };
    return steps;
}

void storeTrailer(const QString &program, const QByteArray &text, const QString &backup,
                  const TrailerStoreSteps &steps)
{
    // An old backup has to go first, because both the hard link and the NewOnly copy fail when the
    // target exists.
    if (QFileInfo::exists(backup) && !steps.remove(backup))
        throw Exception(QStringLiteral("Vorherige BAK-Datei konnt nicht gelöscht werden."));

    const QFileInfo programInfo(program);
    const QString folder = programInfo.absolutePath();
    const QString unchanged = QStringLiteral("Die Programmdatei \"%1\" ist unverändert.").arg(program);
    if (!programInfo.isFile())
        throw Exception(QStringLiteral("Die Programmdatei \"%1\" fehlt.").arg(program));

    // The temporary file lies in the program's folder, so the final rename stays within one file
    // system; the leading dot hides it from plain listings.
    QTemporaryFile temporary(
        QDir(folder).filePath(QLatin1Char('.') + programInfo.fileName() + QStringLiteral(".XXXXXX")));
    // Auto-remove is off because on success the file is renamed into place; on failure, fail
    // removes it.
    temporary.setAutoRemove(false);
    if (!steps.createTemporary(temporary))
        throw Exception(QStringLiteral("Im Ordner \"%1\" kann keine neue Programmdatei angelegt werden. %2")
                            .arg(folder, unchanged));
    const QString temporaryName = temporary.fileName();

    // Every failure from here on leaves the program as it was; the temporary file goes again.
    const auto fail = [&](const QString &what) {
        temporary.close();
        const QString leftOver =
            steps.remove(temporaryName)
                ? QString()
                : QStringLiteral(" Die unvollständige neue Datei \"%1\" konnte nicht gelöscht werden.")
                      .arg(temporaryName);
        return Exception(what + QLatin1Char(' ') + unchanged + leftOver);
    };

    if (!steps.write(program, temporary, text))
        throw fail(QStringLiteral("Die neue Programmdatei \"%1\" konnte nicht geschrieben werden.")
                       .arg(temporaryName));
    if (!steps.copyPermissions(temporaryName, program))
        throw fail(QStringLiteral("Die Rechte der neuen Programmdatei \"%1\" konnten nicht gesetzt werden.")
                       .arg(temporaryName));
    // The new content reaches the disk before any rename can make it visible.
    if (!steps.syncToDisk(temporary))
        throw fail(
            QStringLiteral("Die neue Programmdatei \"%1\" konnte nicht auf den Datenträger geschrieben "
                           "werden.")
                .arg(temporaryName));
    // The file is closed before keepBackup and replace, so the rename acts on a complete file.
    temporary.close();
    // The backup is made after the new file is ready and before replace, so after a successful
    // replace the old content survives under the backup name.
    if (!steps.keepBackup(program, backup))
        throw fail(QStringLiteral("Die Sicherung \"%1\" konnte nicht angelegt werden.").arg(backup));
    if (!steps.replace(temporaryName, program)) {
        // The backup holds the same content as the unchanged program; it is not needed.
        steps.remove(backup);
        throw fail(
            QStringLiteral("Die neue Programmdatei konnte nicht unter \"%1\" abgelegt werden.").arg(program));
    }
    // This is reached only after a successful rename.
    syncFolder(folder);
}

} // namespace kvt::os
