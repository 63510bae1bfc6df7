#pragma once

// The running processes as /proc shows them: the Windows process snapshot, image names and
// termination of the library map to these.

#include <QString>

#include <optional>
#include <vector>

namespace kvt::os {

struct ProcessEntry
{
    quint32 pid = 0;
    quint32 parentPid = 0;
    QString exeName; // file name of the executable; see processImageName
};

// The file name of a process's executable: that of exeTarget (the /proc/<pid>/exe link) when it
// could be read; else the kernel's name comm, which the kernel cuts to 15 characters - a cut name is
// completed from the program name in the command line (cmdline, arguments separated by NUL) when
// that begins with it.
QString processImageName(const QString &exeTarget, const QString &comm, const QByteArray &cmdline);

// All processes in ascending order of their identifiers; empty optional when /proc cannot be read.
std::optional<std::vector<ProcessEntry>> processSnapshot();

// Full path of the process's executable.
struct ImagePath
{
    bool opened = false; // the process exists
    QString path;        // empty when it could not be read (no right, a zombie, a kernel thread)
};
ImagePath processImagePath(quint32 pid);

enum class TerminateResult : quint8
{
    NotOpened, // no such process, or no right to signal it
    Ended,
    Failed
};

// Ends the process at once (SIGKILL) and waits without time limit until it is gone (a zombie
// left for its parent to reap counts as gone).
TerminateResult terminateProcess(quint32 pid);

} // namespace kvt::os
