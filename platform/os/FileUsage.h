#pragma once

// Whether other processes use a file. Linux lets anyone delete or rename an open file; the library
// expects the Windows rule that a file another program holds open cannot be moved or deleted, so the
// file operations ask this first.

#include <QString>

#include <set>
#include <utility>

namespace kvt::os {

// The files that other processes hold open or locked at one moment, read from /proc/<pid>/fd of
// every process we may inspect and from /proc/locks (which also names locks of processes of other
// users). Our own process does not count.
class OpenFileTable
{
public:
    static OpenFileTable snapshot();

    // True when the file (after following symbolic links) is open or locked by another process.
    bool isInUse(const QString &path) const;

private:
    using FileId = std::pair<quint64, quint64>; // device, inode
    std::set<FileId> FOpen;
};

// False for a missing path; otherwise whether another process has the file open or locked.
bool isFileInUse(const QString &path);

} // namespace kvt::os

namespace kvt::os {

// True for an existing path that may not be written: no write bit in its mode (the counterpart of
// the read-only attribute, which holds for root too) or no write access for this user.
bool isWriteProtected(const QString &path);

} // namespace kvt::os
