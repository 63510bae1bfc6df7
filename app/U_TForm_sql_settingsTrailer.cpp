#include "app/U_TForm_sql_settings.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <unistd.h>

namespace {

constexpr qint64 kLengthSize = 4;

// The executable must not be lost: after the rename every failure moves the backup back. Returns
// what the failure message must add: that nothing changed, or where the program file now is.
QString restoreBackup(const QString &executable, const QString &backup, const ExecutableFileSteps &steps)
{
    const bool copyRemoved = !QFileInfo::exists(executable) || steps.remove(executable);
    if (copyRemoved && steps.rename(backup, executable))
        return QStringLiteral("Die Programmdatei ist unverändert.");
    return QStringLiteral(
               "Die Programmdatei konnte nicht zurückbenannt werden: Sie liegt jetzt unter \"%1\"%2.")
        .arg(backup, copyRemoved ? QString()
                                 : QStringLiteral(", die unvollständige Kopie unter \"%1\"").arg(executable));
}

} // namespace

bool LoadTrailer(const QString &FileName, QByteArray &Stream)
{
    QFile file(FileName);
    if (!QFileInfo(FileName).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < kLengthSize || !file.seek(size - kLengthSize))
        return false;
    const QByteArray lengthBytes = file.read(kLengthSize);
    if (lengthBytes.size() != kLengthSize)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(lengthBytes.constData());
    if (length < kLengthSize || qint64(length) > size)
        return false;
    const qint64 textSize = qint64(length) - kLengthSize;
    if (!file.seek(size - qint64(length)))
        return false;
    const QByteArray text = file.read(textSize);
    if (text.size() != textSize)
        return false;
    Stream = text;
    return true;
}

bool AppendTrailer(const QString &FileName, const QByteArray &Stream)
{
    QFile file(FileName);
    if (!QFileInfo(FileName).isFile() || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    char lengthBytes[kLengthSize];
    qToLittleEndian<quint32>(quint32(Stream.size() + kLengthSize), lengthBytes);
    const bool written =
        file.write(Stream) == Stream.size() && file.write(lengthBytes, kLengthSize) == kLengthSize;
    return file.flush() && written && file.error() == QFileDevice::NoError;
}

QString backupExecutableName(const QString &executable)
{
    const QFileInfo info(executable);
    const QString suffix = info.suffix();
    const QString withoutExtension =
        suffix.isEmpty() ? executable : executable.left(executable.size() - suffix.size() - 1);
    return withoutExtension + QStringLiteral("_old.exe");
}

const ExecutableFileSteps &realExecutableFileSteps()
{
    static const ExecutableFileSteps steps{
        [](const QString &fileName) { return QFile::remove(fileName); },
        [](const QString &from, const QString &to) { return QFile::rename(from, to); },
        [](const QString &from, const QString &to) { return QFile::copy(from, to); },
        [](const QString &fileName, const QString &permissionsOf) {
            return QFile::setPermissions(fileName, QFile::permissions(permissionsOf));
        },
        AppendTrailer,
    };
    return steps;
}

void StoreTextInExecutable(const QString &executable, const QByteArray &text,
                           const ExecutableFileSteps &steps)
{
    const QString backup = backupExecutableName(executable);
    if (QFileInfo::exists(backup) && !steps.remove(backup))
        throw Exception(QStringLiteral("Vorherige BAK-Datei konnt nicht gelöscht werden."));

    const QString folder = QFileInfo(executable).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        throw Exception(QStringLiteral("Im Ordner \"%1\" kann nicht geschrieben werden. "
                                       "Die Verbindungsdaten wurden nicht gespeichert.")
                            .arg(folder));

    if (!steps.rename(executable, backup))
        throw Exception(QStringLiteral("Die Programmdatei \"%1\" konnte nicht in \"%2\" umbenannt werden. "
                                       "Die Verbindungsdaten wurden nicht gespeichert.")
                            .arg(executable, backup));

    if (!steps.copy(backup, executable))
        throw Exception(QStringLiteral("Die Programmdatei \"%1\" konnte nicht kopiert werden. "
                                       "Die Verbindungsdaten wurden nicht gespeichert. %2")
                            .arg(executable, restoreBackup(executable, backup, steps)));

    if (!steps.copyPermissions(executable, backup))
        throw Exception(QStringLiteral("Die Rechte der Programmdatei \"%1\" konnten nicht gesetzt werden. "
                                       "Die Verbindungsdaten wurden nicht gespeichert. %2")
                            .arg(executable, restoreBackup(executable, backup, steps)));

    if (!steps.appendTrailer(executable, text))
        throw Exception(QStringLiteral("Die Verbindungsdaten konnten nicht in \"%1\" geschrieben werden. %2")
                            .arg(executable, restoreBackup(executable, backup, steps)));
}
