#pragma once

// Copy, move and delete of files, folders and wildcard sets with the rules of the Windows shell's
// file operation, which the library was written against:
// - the last path component of the source may hold the wildcards * and ?; with filesOnly a wildcard
//   selects files only, otherwise folders too; a wildcard that matches nothing succeeds;
// - a source copied or moved onto an existing folder goes inside it (folder/<name>), except that a
//   folder onto an existing folder of the same name is merged into it; a wildcard set always goes
//   into the target folder; missing folders on the way to a target are created;
// - existing targets are overwritten without asking, folders merged; deletions are final (no trash);
// - a file that a process holds open or mapped cannot be moved or deleted (see FileUsage.h).
// Overwritten target files are written aside and renamed into place, so a failed copy keeps the old
// content. The operation stops at the first failure and reports it as a German text.

#include "platform/os/FileUsage.h"

#include <QString>

#include <functional>

namespace kvt::os {

enum class FileOperationKind : quint8
{
    Move = 1,
    Copy = 2,
    Delete = 3
};

struct FileOperationRequest
{
    FileOperationKind kind = FileOperationKind::Copy;
    QString from;
    QString to; // unused for Delete
    bool filesOnly = false;
    // Called before each selected source and once at the end (done == total).
    std::function<void(int done, int total)> progress;
    // Files that processes hold open or mapped, taken once by a caller that runs many operations in a row
    // (reading /proc costs milliseconds); null: taken by the operation itself.
    const OpenFileTable *openFiles = nullptr;
};

struct FileOperationResult
{
    bool ok = true;
    QString error; // German, empty on success
};

FileOperationResult runFileOperation(const FileOperationRequest &request);

} // namespace kvt::os
