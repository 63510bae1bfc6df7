#pragma once

// KVTSys: the library's system utilities, a class without state whose static operations wrap files,
// folders, processes, dates, versions and paths of the operating system.
//
// This is the Linux form of a Windows library. Where the Windows rules name a backslash, the code
// uses the path delimiter "/"; drive letters map to mounts, the shell to std::filesystem, xdg and the
// desktop database, shortcuts to .desktop launchers and version resources to the version note of
// platform/os/VersionNote.h (or the resource of a Windows PE file). Each function says how it maps.
// Ordinary failures give false or an empty text, as described per function; the file operations
// report their errors through the platform message function.

#include "platform/rtl/DateTime.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kvt::os {
class OpenFileTable;
}

struct TPID
{
    QString AppPath; // full path of the executable, as GetProcessFilePath gives it
    quint32 PID = 0;
};
using TProcessIDs = std::vector<TPID>;

// The started process. Linux has no process and thread handles; the identifier of the main thread
// equals the process identifier.
struct TProcessInformation
{
    quint32 dwProcessId = 0;
    quint32 dwThreadId = 0;
};

// Called while ExecuteApp waits; setting pTerminate asks for the process to be ended.
using TExecuteWaitEvent = std::function<void(const TProcessInformation &pInfo, bool &pTerminate)>;

// Removes every path delimiter at the end of path ("/a/b//" -> "/a/b", "/" -> "").
void RemoveTrailingBackslashes(QString &path);

// The network name behind a mount point (the counterpart of a network drive such as X:):
// //server/share for CIFS/SMB, server:/export for NFS; the given name itself for anything else.
QString GetUNCNameOfDrive(const QString &Drive);

// A new GUID in the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hex.
QString NewGUIDString();

class KVTSys
{
public:
    KVTSys() = delete;

    // ---- Files and folders ----------------------------------------------------------------------
    // The shell-like operations (platform/os/FileOperation.h): the last path component may hold *
    // and ?; targets are overwritten without asking; deletions are final (no trash); a file that a
    // process (this one too) holds open or mapped is not moved or deleted. With a dialog, a simple
    // progress dialog (no file names) shows while a widget application runs. A failure shows its
    // German text through the platform message function and gives false.

    // With FailIfExist and an existing toFile: false, nothing touched.
    static bool CopyFile(const QString &fromFile, const QString &toFile, bool FailIfExist,
                         bool blnWithDialog);
    static bool MoveFile(const QString &fromFile, const QString &toFile, bool FailIfExist);
    static bool DelFile(const QString &strFile);
    // A folder copied or moved onto an existing folder of another name goes inside it; onto an
    // existing folder of the same name it is merged into it.
    static bool CopyDir(const QString &fromDir, const QString &toDir);
    static bool MoveDir(const QString &fromDir, const QString &toDir, bool blnWithDialog);
    static bool DelDir(const QString &dir);
    // The matching files and folders go into the folder strTo (created when missing).
    static bool CopyWildcard(const QString &strFrom, const QString &strTo, bool blnWithDialog);
    static bool MoveWildcard(const QString &strFrom, const QString &strTo, bool blnWithDialog);
    // Deletes the files and folders matching the pattern.
    static bool DelWilcard(const QString &strDestination);

    // Moves every entry of fromDir (hidden ones included) into toDir, then removes fromDir. Each entry
    // that cannot be moved adds "<path> konnte nicht verschoben werden." + CR LF to ErrorText and
    // keeps fromDir. A missing fromDir changes nothing and gives true.
    static bool MoveAllFiles(const QString &fromDir, const QString &toDir, QString &ErrorText,
                             bool FailIfExist);

    // Listings take the entries in name order (case-insensitive), hidden ones included; masks are
    // matched without regard to case. FindAllFiles appends full paths, the files of subfolders
    // (depth first, every subfolder entered whatever the mask) before those of the folder itself.
    static void FindAllFiles(QStringList &FileList, const QString &RootFolder, const QString &Mask,
                             bool Recurse);
    // Appends root + name + "/" for each subfolder matching Mask, without recursion.
    static void FindAllFolders(QStringList &FolderList, const QString &RootFolder, const QString &Mask);
    // Files (never folders) in dir, with those of all subfolders if asked; 0 for a folder that
    // cannot be read.
    static int GetFilesCountFromDir(const QString &dir, bool blnIncludeSubFolder);

    static bool IsDirectory(const QString &fromFile);
    // Read-only: no write bit in the file's mode, or no write access for this user. False when missing.
    static bool IsReadOnly(const QString &fromFile);
    // A process (this one too) has the file open, mapped (a running program) or locked, so that an
    // exclusive open would fail; false for a missing file.
    static bool IsFileInUse(const QString &fromFile);
    // Last modification as local time, cut to the two-second steps of the file-system date format
    // of the suite's other programs. EConvertError when the file cannot be opened.
    static TDateTime GetFileDate(const QString &fromFile);

    // A path below RootFolder that does not exist yet, named by the last intLen digits of
    // GetDateTimeStampString; the folder is not created.
    static QString CreateNewTMPfolder(const QString &RootFolder, int intLen, bool blnWithLastBackSlash);
    // The day number (days since 1 Jan 0001, plus one) followed by the milliseconds since midnight
    // in eight digits; the time is read before the date.
    static QString GetDateTimeStampString();

    // Writes a freedesktop launcher (.desktop, in place of a Windows shortcut) for Target with Args,
    // working folder WorkDir and Icon at ShortCutName, ".lnk" replaced by ".desktop". The launcher
    // has no "start minimised" and no icon index; IconNo is ignored. Saving is not checked.
    static void CreateLink(const QString &Target, const QString &Args, const QString &WorkDir,
                           const QString &ShortCutName, const QString &Icon, int IconNo);

    // ---- Processes ------------------------------------------------------------------------------
    // Runs an executable file, or opens a document or URL with the desktop's default application.
    // Failures are not reported.
    static void ExecuteFile(const QString &pFile);
    // Starts pFilename with the arguments of pParameter (split the way a shell splits it) in
    // pCurrentDir, or in the program's own folder when that is empty. With pWait it polls every
    // 50 ms, calls pOnWaitProc, kills the process (SIGKILL) once pTerminate is set and processes the
    // application's pending events, until the process has ended. Failures to start are not reported.
    static void ExecuteApp(const QString &pFilename, const QString &pParameter, const QString &pCurrentDir,
                           bool pWait, const TExecuteWaitEvent &pOnWaitProc = {});
    // The command line ExecuteApp stands for: the quoted program, a blank and pParameter without
    // trailing blanks.
    static QString ExecuteAppCommandLine(const QString &pFilename, const QString &pParameter);
    // Runs an executable with Params, or opens a document with its default application from the
    // desktop database (started directly, so that it can be awaited), in the file's folder, and
    // waits until it ends. False when the file does not exist or nothing can open it. WindowState
    // has no counterpart here.
    static bool ExecAndWait(const QString &Filename, const QString &Params, quint16 WindowState);
    // The processes (ascending identifiers) whose executable file name contains pExe (case-sensitive).
    // Where the executable cannot be read, its name is the command name /proc gives (the kernel's
    // 15-character name completed from the command line).
    static TProcessIDs GetProcessIDs(const QString &pExe);
    // The executable of the process: empty for 0, a process that does not exist, or one whose
    // executable cannot be read (no right, a zombie, a kernel thread).
    static QString GetProcessFilePath(quint32 pPID);
    // Ends the process (SIGKILL) and waits for it. The process list is visited in ascending order:
    // each child met on the way is ended with its whole subtree; without pKillStructure the visit
    // stops after the target, so only children with lower identifiers go. False when the process list cannot
    // be read or ending one fails; a process we may not signal, or one that does not exist, leaves the result
    // true.
    static bool KillTask(quint32 pPID, bool pKillStructure);

    // ---- Dates, versions and paths ----------------------------------------------------------------
    static QString DateToIsoDate(TDateTime Datum);             // yyyy-mm-dd
    static QString DateTimeToIsoDateTime(TDateTime DatumZeit); // yyyy-mm-ddThh:mm:ss
    static QString DateTimeToZeitstempel(TDateTime DatumZeit); // ddmmyyyyhhmmss
    // ALength random digits (at most ten significant); EConvertError for a length below 1.
    static QString GetRandomNumberString(int ALength);

    // "a.b.c.d" with " debug", " beta", " private", " special" for the file flags, from the version
    // note of an ELF file or the version resource of a Windows PE file; otherwise "NoVersionInfo".
    static QString GetFileVersion(const QString &strFileName);
    static bool GetFileVersion(const QString &strFileName, quint16 &V1, quint16 &V2, quint16 &V3,
                               quint16 &V4);

    // The parent folder with a trailing "/": "/a/b/" -> "/a/", "/a" -> "/", "/" -> "/".
    static QString GetParentFolder(const QString &strFolder);
    // The XDG desktop folder with a trailing "/", created when missing; "/" when there is none.
    static QString GetDesktopPath();
    // A path on a CIFS/SMB mount becomes //server/share/rest, on NFS server:/export/rest; any other
    // path is returned unchanged. blnFailIfDoesNotExist has no effect.
    static QString ConvertPathToUNC(const QString &FileName, bool blnFailIfDoesNotExist);
    // True for an absolute path on a local fixed-disk file system; network, FUSE-remote, removable
    // and optical file systems, relative paths and //server/share names are not local.
    static bool isPathOnLocalDrive(const QString &FilePath);
    // The description of the file's MIME type from the shared MIME database, German where the database
    // has it; empty for a missing file. Switches the default locale for a moment: GUI thread only.
    static QString GetAssociatedProgramName(const QString &fromFile);

private:
    static bool moveFileUsing(const QString &fromFile, const QString &toFile, bool FailIfExist,
                              const kvt::os::OpenFileTable *openFiles);
};
