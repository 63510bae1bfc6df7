#pragma once

// Whether a file is in use. Linux lets anyone delete or rename an open file; the library expects the
// Windows rule that an open or mapped file (a running program's executable too) cannot be opened
// exclusively, moved or deleted, so the file operations ask this first.

#include <QString>

#include <set>
#include <utility>

namespace kvt::os {

// The files that processes hold open, mapped or locked at one moment, read from /proc/<pid>/fd and
// /proc/<pid>/maps of every process we may inspect, our own included, and from /proc/locks (which
// also names locks of processes of other users).
class OpenFileTable
{
public:
    static OpenFileTable snapshot();

    // True when the file (after following symbolic links) is open, mapped or locked by a process.
    bool isInUse(const QString &path) const;

private:
    using FileId = std::pair<quint64, quint64>; // device, inode
    std::set<FileId> FOpen;
};

// False for a missing path; otherwise whether a process (ours included) has the file open, mapped or
// locked.
bool isFileInUse(const QString &path);

} // namespace kvt::os

namespace kvt::os {

// True for an existing path that may not be written: no write bit in its mode (the counterpart of
// the read-only attribute, which holds for root too) or no write access for this user.
bool isWriteProtected(const QString &path);

} // namespace kvt::os
