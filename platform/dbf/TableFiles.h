#pragma once

// A table on disk is a set of files: the table, its memo file (NAME.fpt, or NAME.dbt for dBase) and
// its production index (NAME.kvx). The set is renamed, deleted and repaired together here; the
// open lock that tells whether anyone has the table open lives at a fixed offset of the table file.

#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/FileAccess.h"

#include <QString>

#include <memory>

namespace kvt::dbf {

// Lock bytes far beyond any real file end, so that they never hide data from other programs.
constexpr qint64 kOpenLock = qint64(1) << 62;
constexpr qint64 kAppendLock = kOpenLock + 1;
constexpr qint64 kRecordLockBase = kOpenLock + 16;

// The memo file of a table: an existing one in either case of the extension, else the name a new
// one gets (upper case beside an upper-case table extension).
QString memoFileFor(const FileSystem &files, const QString &tableFile, MemoKind kind);

// The memo and index files that exist beside the table.
QStringList companionFilesOf(const FileSystem &files, const QString &tableFile);

// Opens the table file and takes its open lock exclusively; raises EApolloError naming `action`
// while anyone has the table open.
std::unique_ptr<FileAccess> lockWholeTable(FileSystem &files, const QString &tableFile,
                                           const QString &action);
bool tableOpenElsewhere(FileSystem &files, const QString &tableFile);

void renameTableFiles(FileSystem &files, const QString &from, const QString &to);
void deleteTableFiles(FileSystem &files, const QString &tableFile);

// Pack writes the new pair aside (`.pack~`), renames the new table to `.packed` (its commit point),
// then moves memo and table into place. Names of those stages:
QString packTempName(const QString &file);
QString packCommittedName(const QString &tableFile);
// Finishes a pack that passed its commit point, or drops the leftovers of one that did not. Runs
// only while nobody has the table open.
void recoverInterruptedPack(FileSystem &files, const QString &tableFile);

} // namespace kvt::dbf
