// The unit's file routines for the settings stored at the end of the executable. The trailer and
// the safe store live in platform/os, where other tools of the suite reach them too.

#include "app/U_TForm_sql_settings.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

bool LoadTrailer(const QString &FileName, QByteArray &Stream)
{
    return kvt::os::readTrailer(FileName, Stream);
}

bool AppendTrailer(const QString &FileName, const QByteArray &Stream)
{
    return kvt::os::appendTrailer(FileName, Stream);
}

QString backupExecutableName(const QString &executable)
{
    return kvt::os::backupProgramName(executable);
}

void StoreTextInExecutable(const QString &executable, const QByteArray &text,
                           const kvt::os::TrailerStoreSteps &steps)
{
    const QString backup = backupExecutableName(executable);
    if (QFileInfo::exists(backup) && !steps.remove(backup))
        throw Exception(QStringLiteral("Vorherige BAK-Datei konnt nicht gelöscht werden."));
    try {
        kvt::os::storeTrailer(executable, text, backup, steps);
    } catch (const Exception &error) {
        throw Exception(error.Message() + QStringLiteral(" Die Verbindungsdaten wurden nicht gespeichert."));
    }
}
