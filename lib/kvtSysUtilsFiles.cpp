// KVTSys: files and folders.

#include "lib/kvtSysUtils.h"
#include "platform/gui/MessageDialog.h"
#include "platform/gui/ProgressDialog.h"
#include "platform/os/DesktopEntry.h"
#include "platform/os/DirListing.h"
#include "platform/os/FileOperation.h"
#include "platform/os/FileUsage.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

#include <memory>

using kvt::os::FileOperationKind;

namespace {

// Path separator used by every helper here; RemoveTrailingBackslashes strips repeated copies of
// this character, so "a//" becomes "a".
const QChar kDelimiter = QLatin1Char('/');

// Works on its own copy, so callers keep their string; every trailing '/' goes, e.g. "/tmp/x//"
// gives "/tmp/x", and "/" gives an empty string.
QString withoutDelimiter(QString path)
{
    RemoveTrailingBackslashes(path);
    return path;
}

// Guarantees exactly one trailing '/' so names can be appended directly: "/tmp/x//" and "/tmp/x"
// both give "/tmp/x/".
QString withDelimiter(const QString &path)
{
    return withoutDelimiter(path) + kDelimiter;
}

// Delete, and any value outside the three cases, falls through to the delete text after the
// switch.
QString progressText(FileOperationKind kind)
{
    switch (kind) {
    case FileOperationKind::Copy:
        return QStringLiteral("Dateien werden kopiert …");
    case FileOperationKind::Move:
        return QStringLiteral("Dateien werden verschoben …");
    case FileOperationKind::Delete:
        break;
    }
    return QStringLiteral("Dateien werden gelöscht …");
}

// The shell-like file operation; its error goes to the message function, as the shell shows its own.
bool shellOperation(FileOperationKind kind, const QString &from, const QString &to, bool filesOnly,
                    bool withProgress, const kvt::os::OpenFileTable *openFiles = nullptr)
{
    // A dialog exists only when the caller asks for progress and ProgressDialog::available()
    // allows one; without it request.progress stays unset.
    std::unique_ptr<kvt::ProgressDialog> dialog;
    if (withProgress && kvt::ProgressDialog::available())
        dialog = std::make_unique<kvt::ProgressDialog>(progressText(kind));
    kvt::os::FileOperationRequest request;
    request.kind = kind;
    request.from = from;
    request.to = to;
    request.filesOnly = filesOnly;
    request.openFiles = openFiles;
    // The callback captures the local dialog by reference, so it is only valid until
    // dialog.reset() below.
    if (dialog)
        request.progress = [&dialog](int done, int total) { dialog->setProgress(done, total); };
    const kvt::os::FileOperationResult result = kvt::os::runFileOperation(request);
    // The progress dialog is closed before any error message is shown.
    dialog.reset();
    if (!result.ok)
        kvt::showError(result.error);
    return result.ok;
}

} // namespace

void RemoveTrailingBackslashes(QString &path)
{
    while (path.endsWith(kDelimiter))
        path.chop(1);
}

// With FailIfExist set and toFile present, the call returns false without any message; other
// failures are reported by shellOperation.
bool KVTSys::CopyFile(const QString &fromFile, const QString &toFile, bool FailIfExist, bool blnWithDialog)
{
    if (FailIfExist && QFileInfo::exists(toFile))
        return false;
    return shellOperation(FileOperationKind::Copy, fromFile, toFile, false, blnWithDialog);
}

bool KVTSys::MoveFile(const QString &fromFile, const QString &toFile, bool FailIfExist)
{
    return moveFileUsing(fromFile, toFile, FailIfExist, nullptr);
}

// Shared by MoveFile and MoveAllFiles; openFiles, when not null, is an existing snapshot handed
// through, so a batch does not need one per file.
bool KVTSys::moveFileUsing(const QString &fromFile, const QString &toFile, bool FailIfExist,
                           const kvt::os::OpenFileTable *openFiles)
{
    if (FailIfExist && QFileInfo::exists(toFile))
        return false;
    return shellOperation(FileOperationKind::Move, fromFile, toFile, false, false, openFiles);
}

bool KVTSys::DelFile(const QString &strFile)
{
    return shellOperation(FileOperationKind::Delete, strFile, QString(), false, false);
}

// Trailing '/' are stripped from both paths; folder copy and move pass filesOnly as true, folder
// delete passes false, and CopyDir always asks for progress.
bool KVTSys::CopyDir(const QString &fromDir, const QString &toDir)
{
    return shellOperation(FileOperationKind::Copy, withoutDelimiter(fromDir), withoutDelimiter(toDir), true,
                          true);
}

bool KVTSys::MoveDir(const QString &fromDir, const QString &toDir, bool blnWithDialog)
{
    return shellOperation(FileOperationKind::Move, withoutDelimiter(fromDir), withoutDelimiter(toDir), true,
                          blnWithDialog);
}

bool KVTSys::DelDir(const QString &dir)
{
    return shellOperation(FileOperationKind::Delete, withoutDelimiter(dir), QString(), false, false);
}

// Unlike the folder calls, strFrom and strTo are passed on unchanged, with no trailing '/'
// stripped.
bool KVTSys::CopyWildcard(const QString &strFrom, const QString &strTo, bool blnWithDialog)
{
    return shellOperation(FileOperationKind::Copy, strFrom, strTo, false, blnWithDialog);
}

bool KVTSys::MoveWildcard(const QString &strFrom, const QString &strTo, bool blnWithDialog)
{
    return shellOperation(FileOperationKind::Move, strFrom, strTo, false, blnWithDialog);
}

bool KVTSys::DelWilcard(const QString &strDestination)
{
    return shellOperation(FileOperationKind::Delete, strDestination, QString(), false, false);
}

// Moves each entry of fromDir into toDir, then deletes fromDir only if every move succeeded. The
// result is false on any failed move or on a failed delete, and ErrorText holds one line per
// failed entry. A missing or unreadable fromDir gives true with an empty ErrorText.
bool KVTSys::MoveAllFiles(const QString &fromDir, const QString &toDir, QString &ErrorText, bool FailIfExist)
{
    bool result = true;
    const QString from = withDelimiter(fromDir);
    const QString to = withDelimiter(toDir);
    // Each line is added as it happens, so the caller has them also when an exception leaves.
    ErrorText.clear();
    const auto entries = kvt::os::listDirectory(from);
    if (!entries)
        return result;
    // Creates toDir with all missing parents when it is not already a folder.
    if (!QFileInfo(to).isDir())
        QDir().mkpath(to);
    // One look at the open files serves the whole batch, the removal of the emptied folder included.
    const kvt::os::OpenFileTable openFiles = kvt::os::OpenFileTable::snapshot();
    for (const kvt::os::DirEntry &entry : *entries) {
        // A failed entry does not stop the loop, so the remaining entries are still tried.
        if (!moveFileUsing(from + entry.name, to + entry.name, FailIfExist, &openFiles)) {
            result = false;
            ErrorText += from + entry.name + QStringLiteral(" konnte nicht verschoben werden.\r\n");
        }
    }
    // The source folder is removed only when every move worked, so leftovers after a partial
    // failure stay in place.
    if (result)
        result = shellOperation(FileOperationKind::Delete, withoutDelimiter(from), QString(), false, false,
                                &openFiles);
    return result;
}

// Subfolders are walked before this folder's own files are added, so with Recurse the deeper files
// come first, e.g. root/a/x.txt before root/y.txt. FileList is only appended to, never cleared.
void KVTSys::FindAllFiles(QStringList &FileList, const QString &RootFolder, const QString &Mask, bool Recurse)
{
    QString root = RootFolder;
    if (!root.endsWith(kDelimiter))
        root += kDelimiter;
    // One listing serves both the walk into every subfolder and the files matching the mask.
    const auto entries = kvt::os::listDirectory(root);
    if (!entries)
        return;
    if (Recurse) {
        for (const kvt::os::DirEntry &entry : *entries) {
            if (entry.isDir && !entry.isLink) // a linked folder could lead back here
                FindAllFiles(FileList, root + entry.name, Mask, Recurse);
        }
    }
    for (const kvt::os::DirEntry &entry : *entries) {
        // Folders are never added, even when their name matches Mask.
        if (!entry.isDir && kvt::os::matchesMask(entry.name, Mask))
            FileList << root + entry.name;
    }
}

// Searches only the top level; the listing applies the mask, and each match that is a folder is
// added with a trailing '/'.
void KVTSys::FindAllFolders(QStringList &FolderList, const QString &RootFolder, const QString &Mask)
{
    QString root = RootFolder;
    if (!root.endsWith(kDelimiter))
        root += kDelimiter;
    if (const auto matching = kvt::os::listDirectory(root, Mask)) {
        for (const kvt::os::DirEntry &entry : *matching) {
            if (entry.isDir)
                FolderList << root + entry.name + kDelimiter;
        }
    }
}

// Counts non-folder entries; a folder that cannot be listed counts as 0, both at the top and in
// any subfolder.
int KVTSys::GetFilesCountFromDir(const QString &dir, bool blnIncludeSubFolder)
{
    const QString folder = withoutDelimiter(dir);
    const auto entries = kvt::os::listDirectory(folder + kDelimiter);
    if (!entries)
        return 0;
    int count = 0;
    for (const kvt::os::DirEntry &entry : *entries) {
        if (!entry.isDir)
            ++count;
        else if (blnIncludeSubFolder && !entry.isLink) // a linked folder could lead back here
            count += GetFilesCountFromDir(folder + kDelimiter + entry.name, true);
    }
    return count;
}

bool KVTSys::IsDirectory(const QString &fromFile)
{
    return QFileInfo(fromFile).isDir();
}

bool KVTSys::IsReadOnly(const QString &fromFile)
{
    return kvt::os::isWriteProtected(fromFile);
}

bool KVTSys::IsFileInUse(const QString &fromFile)
{
    return kvt::os::isFileInUse(fromFile);
}

// Throws EConvertError when the path is not a regular file or cannot be opened for reading.
TDateTime KVTSys::GetFileDate(const QString &fromFile)
{
    QFile file(fromFile);
    const QFileInfo info(fromFile);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw EConvertError(QStringLiteral("Ungültiges Argument für Datumskodierung"));
    QDateTime modified = file.fileTime(QFileDevice::FileModificationTime).toLocalTime();
    const QTime time = modified.time();
    // Seconds are rounded down to an even number and milliseconds dropped, e.g. 14:03:27.500
    // becomes 14:03:26.
    modified.setTime(QTime(time.hour(), time.minute(), time.second() - time.second() % 2));
    return qDateTimeToDateTime(modified);
}

// Joins the day number from ::Date() plus DateDelta with the milliseconds since midnight,
// left-padded to eight digits: msecs 3723004 gives the day followed by "03723004". Two calls
// within the same millisecond give the same text.
QString KVTSys::GetDateTimeStampString()
{
    const int msecs = QTime::currentTime().msecsSinceStartOfDay();
    const qint64 day = qint64(::Date()) + DateDelta;
    return QString::number(day) + QStringLiteral("%1").arg(msecs, 8, 10, QLatin1Char('0'));
}

// Takes the last intLen characters of the stamp as the name and retries while a folder of that
// name exists; the folder itself is not created here.
QString KVTSys::CreateNewTMPfolder(const QString &RootFolder, int intLen, bool blnWithLastBackSlash)
{
    const QString base = withDelimiter(RootFolder);
    // No digits at all would name the root itself, which exists, and never end the search.
    const int length = qMax(intLen, 1);
    QString candidate;
    do {
        const QString stamp = GetDateTimeStampString();
        // A length at or above the stamp's size takes the whole stamp.
        candidate = base + (length < stamp.size() ? stamp.right(length) : stamp);
    } while (QFileInfo(candidate).isDir());
    if (blnWithLastBackSlash)
        candidate += kDelimiter;
    return candidate;
}

// Writes a launcher for Target under the file name derived from ShortCutName; IconNo is ignored.
// QSaveFile writes to a temporary file first, so an existing launcher stays unchanged unless
// commit succeeds.
void KVTSys::CreateLink(const QString &Target, const QString &Args, const QString &WorkDir,
                        const QString &ShortCutName, const QString &Icon, int IconNo)
{
    Q_UNUSED(IconNo);
    const QString fileName = kvt::os::launcherFileName(ShortCutName);
    kvt::os::LauncherEntry launcher;
    launcher.name = QFileInfo(fileName).completeBaseName();
    launcher.target = Target;
    launcher.arguments = Args;
    launcher.workDir = WorkDir;
    launcher.icon = Icon;
    QSaveFile out(fileName);
    // A file that cannot be opened ends the call silently.
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(kvt::os::launcherText(launcher));
    if (out.commit()) // desktops start only launchers marked executable
        QFile::setPermissions(fileName, QFile::permissions(fileName) | QFile::ExeOwner | QFile::ExeGroup |
                                            QFile::ExeOther);
}
