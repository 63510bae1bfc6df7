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
    QString exeName; // file name of the executable (the kernel's short name when it cannot be read)
};

// All processes in ascending order of their identifiers; empty optional when /proc cannot be read.
std::optional<std::vector<ProcessEntry>> processSnapshot();

// Full path of the process's executable.
struct ImagePath
{
    bool opened = false; // the process exists
    QString path;        // empty when it could not be read
    QString error;       // the system's message text when it could not be read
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

// The operating system's text for an errno value.
QString systemErrorMessage(int errorCode);

} // namespace kvt::os
