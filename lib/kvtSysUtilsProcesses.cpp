// KVTSys: processes.

#include "lib/kvtSysUtils.h"
#include "platform/os/DirListing.h"
#include "platform/os/Processes.h"
#include "platform/os/Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {

// Removes only trailing ' ' characters; tabs and other whitespace stay.
QString withoutTrailingBlanks(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.left(end);
}

// Keeps the trailing '/', e.g. "/opt/app/run" gives "/opt/app/"; a bare name gives an empty
// string.
QString folderOf(const QString &file)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : file.left(slash + 1);
}

// Visits the process list in ascending order; children met on the way go with their subtrees. The
// one list serves the whole tree: reading /proc anew for every child would cost a scan each.
bool killProcessTree(const std::vector<kvt::os::ProcessEntry> &processes, quint32 pid, bool wholeList)
{
    bool result = true;
    bool found = false;
    for (const kvt::os::ProcessEntry &entry : processes) {
        if (entry.pid == pid) {
            found = true;
            // A process we may not signal is left alone and does not change the result.
            if (kvt::os::terminateProcess(pid) == kvt::os::TerminateResult::Failed)
                result = false;
        } else if (entry.parentPid == pid) {
            if (!killProcessTree(processes, entry.pid, true))
                result = false;
        }
        // With wholeList false the loop stops at pid's own entry, so only children listed before
        // it are reached; recursive calls pass true and see every child. A pid absent from the
        // list gives true.
        if (found && !wholeList)
            break;
    }
    return result;
}

} // namespace

// Executables start detached from their absolute path with no arguments; anything else is handed
// to the desktop's opener.
void KVTSys::ExecuteFile(const QString &pFile)
{
    if (kvt::os::isExecutableFile(pFile))
        kvt::os::startDetached(QFileInfo(pFile).absoluteFilePath(), {});
    else
        kvt::os::openWithDesktop(pFile);
}

// Quotes only the file name: "/bin/x" with "-a  " gives "\"/bin/x\" -a".
QString KVTSys::ExecuteAppCommandLine(const QString &pFilename, const QString &pParameter)
{
    return QLatin1Char('"') + pFilename + QStringLiteral("\" ") + withoutTrailingBlanks(pParameter);
}

void KVTSys::ExecuteApp(const QString &pFilename, const QString &pParameter, const QString &pCurrentDir,
                        bool pWait, const TExecuteWaitEvent &pOnWaitProc)
{
    // With no pCurrentDir the program's own folder is used; a trailing '/' is dropped unless the
    // folder is just "/".
    QString workDir = pCurrentDir.isEmpty() ? folderOf(pFilename) : pCurrentDir;
    if (workDir.size() > 1 && workDir.endsWith(QLatin1Char('/')))
        workDir.chop(1);
    // The command line is "program" plus the parameter text; the arguments are that text split as a
    // shell splits it (quotes group, no variables or globbing).
    const QStringList arguments = kvt::os::splitShellWords(withoutTrailingBlanks(pParameter));
    if (!pWait) {
        kvt::os::startDetached(pFilename, arguments, workDir);
        return;
    }
    QProcess process;
    process.setProgram(pFilename);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    // A failed start returns without calling pOnWaitProc.
    if (!process.waitForStarted())
        return;
    const auto pid = quint32(process.processId());
    const TProcessInformation info{pid, pid};
    bool terminate = false;
    // Polls every 50 ms; each round lets pOnWaitProc set terminate to kill the process, then runs
    // pending events so the caller's UI keeps working.
    while (!process.waitForFinished(50) && process.state() != QProcess::NotRunning) {
        if (pOnWaitProc) {
            pOnWaitProc(info, terminate);
            if (terminate)
                process.kill();
        }
        QCoreApplication::processEvents();
    }
}

// WindowState is ignored; the file runs with the command commandToOpen picks, in the file's own
// folder, and true means it started and ended, whatever its exit code.
bool KVTSys::ExecAndWait(const QString &Filename, const QString &Params, quint16 WindowState)
{
    Q_UNUSED(WindowState);
    if (Filename.isEmpty() || !QFileInfo(Filename).isFile())
        return false;
    const auto command = kvt::os::commandToOpen(Filename, kvt::os::splitShellWords(Params));
    if (!command)
        return false;
    QProcess process;
    process.setProgram(command->first());
    process.setArguments(command->mid(1));
    process.setWorkingDirectory(QFileInfo(Filename).absolutePath());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(-1))
        return false;
    process.waitForFinished(-1);
    return true;
}

// Matches by case-sensitive substring of the executable name, so "app" also matches "myapp2"; an
// empty pExe gives an empty list, and each match costs one image-path lookup.
TProcessIDs KVTSys::GetProcessIDs(const QString &pExe)
{
    TProcessIDs result;
    const auto snapshot = kvt::os::processSnapshot();
    if (!snapshot || pExe.isEmpty())
        return result;
    for (const kvt::os::ProcessEntry &entry : *snapshot) {
        if (entry.exeName.contains(pExe, Qt::CaseSensitive))
            result.push_back({GetProcessFilePath(entry.pid), entry.pid});
    }
    return result;
}

QString KVTSys::GetProcessFilePath(quint32 pPID)
{
    return kvt::os::processImagePath(pPID).path;
}

// An unreadable or empty process list gives false; with pKillStructure false the search stops at
// pPID's own entry.
bool KVTSys::KillTask(quint32 pPID, bool pKillStructure)
{
    const auto snapshot = kvt::os::processSnapshot();
    if (!snapshot || snapshot->empty())
        return false;
    return killProcessTree(*snapshot, pPID, pKillStructure);
}
