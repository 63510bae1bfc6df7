/*
 * Handles a table's files as one set: companionPairs pairs each existing memo file and the index
 * name under one table name with the matching names under another, and listing, renaming and
 * deleting all work from those pairs. Before a rename or delete, lockWholeTable takes the open
 * lock exclusively, or only checks it when the file cannot be written, so the operation is refused
 * while anyone has the table open. recoverInterruptedPack looks for the pack stage files and, only
 * while it can take the open lock, either completes the pack or drops the temporary files.
 * Failures reach the caller as EApolloError.
 */
#include "platform/dbf/TableFiles.h"

#include "platform/dbf/DbfIndex.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <utility>
#include <vector>

namespace kvt::dbf {
namespace {

// Paths in error messages use the platform's separators.
QString native(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// Memo and index files of `from` paired with their names beside `to`.
std::vector<std::pair<QString, QString>> companionPairs(const FileSystem &files, const QString &from,
                                                        const QString &to)
{
    // A memo pair is added only when that memo exists under `from`, but the index pair is always
    // added, so callers check existence themselves: companionFilesOf filters and renameTableFiles
    // skips missing sources.
    std::vector<std::pair<QString, QString>> pairs;
    for (MemoKind kind : {MemoKind::Fpt, MemoKind::Dbt3}) {
        const QString memo = memoFileFor(files, from, kind);
        if (files.exists(memo))
            pairs.emplace_back(memo, memoFileFor(files, to, kind));
    }
    pairs.emplace_back(indexFileNameFor(from), indexFileNameFor(to));
    return pairs;
}

} // namespace

QString memoFileFor(const FileSystem &files, const QString &tableFile, MemoKind kind)
{
    const QFileInfo fi(tableFile);
    // Strips the complete suffix, so "dir/KUNDEN.DBF" gives "dir/KUNDEN"; a name without suffix is
    // kept whole.
    const QString base =
        fi.dir().filePath(fi.completeSuffix().isEmpty() ? fi.fileName() : fi.completeBaseName());
    const QString ext = kind == MemoKind::Fpt ? QStringLiteral("fpt") : QStringLiteral("dbt");
    // The lower-case extension is tried first, so it wins when both exist.
    for (const QString &candidate : {base + u'.' + ext, base + u'.' + ext.toUpper()})
        if (files.exists(candidate))
            return candidate;
    // For a new file the case follows the last suffix: "KUNDEN.DBF" gives "KUNDEN.FPT", while
    // "kunden.dbf" or a name without suffix gives a lower-case extension.
    const bool upper = !fi.suffix().isEmpty() && fi.suffix() == fi.suffix().toUpper();
    return base + u'.' + (upper ? ext.toUpper() : ext);
}

QStringList companionFilesOf(const FileSystem &files, const QString &tableFile)
{
    QStringList found;
    // Pairing the table with itself reuses the companion list; the second names are ignored.
    // Existence is checked again because the index entry is added unconditionally.
    for (const auto &[file, unused] : companionPairs(files, tableFile, tableFile))
        if (files.exists(file))
            found << file;
    return found;
}

std::unique_ptr<FileAccess> lockWholeTable(FileSystem &files, const QString &tableFile, const QString &action)
{
    if (!files.exists(tableFile))
        throw EApolloError(QStringLiteral("Tabelle %1 existiert nicht.").arg(native(tableFile)));
    const bool writable = files.isWritable(tableFile);
    // The file is opened writable only when it may be written; a read-only table still gets the
    // lock check.
    auto file = files.openExisting(tableFile, writable);
    // Without write access to the file only a look at the locks is possible.
    const bool free = writable ? file->tryLock(kOpenLock, 1, true) : !file->lockedElsewhere(kOpenLock, 1);
    // The message names the action, such as "umbenannt" or "gelöscht".
    if (!free)
        throw EApolloError(QStringLiteral("Tabelle %1 ist geöffnet und kann nicht %2 werden.")
                               .arg(native(tableFile), action));
    return file;
}

bool tableOpenElsewhere(FileSystem &files, const QString &tableFile)
{
    if (!files.exists(tableFile))
        return false;
    // Opened read-only; only looks at the open lock and takes none. A missing table counts as not
    // open.
    return files.openExisting(tableFile, false)->lockedElsewhere(kOpenLock, 1);
}

void renameTableFiles(FileSystem &files, const QString &from, const QString &to)
{
    // Only an existing table under the new name stops the rename; stale companions under that name
    // are removed below.
    if (files.exists(to))
        throw EApolloError(
            QStringLiteral("Tabelle %1 kann nicht in %2 umbenannt werden: %2 existiert bereits.")
                .arg(native(from), native(to)));
    // The lock stays held through `table` for the whole rename, and the table is moved through
    // that same open file.
    const auto table = lockWholeTable(files, from, QStringLiteral("umbenannt"));
    // Companions get their new names as second names first and lose the old ones after the table
    // moved, so that at every moment one complete set exists under one of the two names.
    std::vector<QString> linked;
    // Until dismissed, the guard removes every second name already made, so a failure in link or
    // renameOpen leaves only the old set.
    auto undo = qScopeGuard([&] {
        for (const QString &target : linked)
            files.remove(target);
    });
    const auto pairs = companionPairs(files, from, to);
    for (const auto &[source, target] : pairs) {
        // Done even when the source is missing, so that no stale memo or index ends up beside the
        // renamed table.
        files.remove(target); // a stale file of an earlier table of that name
        if (!files.exists(source))
            continue;
        files.link(source, target);
        linked.push_back(target);
    }
    files.renameOpen(*table, to);
    // Once the table has moved, the new set is complete and the second names must stay.
    undo.dismiss();
    // Only a companion whose new name exists loses its old one.
    for (const auto &[source, target] : pairs)
        if (files.exists(target))
            files.remove(source);
}

void deleteTableFiles(FileSystem &files, const QString &tableFile)
{
    const auto table = lockWholeTable(files, tableFile, QStringLiteral("gelöscht"));
    const QStringList companions = companionFilesOf(files, tableFile);
    // The table goes first: a stray memo or index file left by a failure is harmless.
    if (!files.remove(tableFile))
        throw EApolloError(QStringLiteral("Tabelle %1 kann nicht gelöscht werden.").arg(native(tableFile)));
    // Results of removing companions are not checked.
    for (const QString &file : companions)
        files.remove(file);
}

QString packTempName(const QString &file)
{
    // "t.dbf" gives "t.dbf.pack~"; the memo "t.fpt" gives "t.fpt.pack~".
    return file + QStringLiteral(".pack~");
}

QString packCommittedName(const QString &tableFile)
{
    return tableFile + QStringLiteral(".packed");
}

void recoverInterruptedPack(FileSystem &files, const QString &tableFile)
{
    const QString committed = packCommittedName(tableFile);
    const QString tempTable = packTempName(tableFile);
    const QString memoFile = memoFileFor(files, tableFile, MemoKind::Fpt);
    const QString tempMemo = packTempName(memoFile);
    // Without any stage file nothing is opened or locked.
    if (!files.exists(committed) && !files.exists(tempTable) && !files.exists(tempMemo))
        return;
    // A pack still running holds the table: its files are left alone.
    if (!files.isWritable(tableFile))
        return;
    const auto table = files.openExisting(tableFile, true);
    // Refused while anyone has the table open; the leftovers then stay for a later call.
    if (!table->tryLock(kOpenLock, 1, true))
        return;
    // The committed table exists only after the commit point. The memo moves first and the table
    // last, so once "packed" is gone the pack is complete.
    if (files.exists(committed)) {
        try {
            if (files.exists(tempMemo))
                files.rename(tempMemo, memoFile);
            files.rename(committed, tableFile);
        } catch (const EApolloError &e) {
            // The message keeps the failing rename's text behind the table name.
            throw EApolloError(
                QStringLiteral("Unterbrochenes Packen von %1 kann nicht abgeschlossen werden: %2")
                    .arg(native(tableFile), e.Message()));
        }
        return;
    }
    // Before the commit point table and memo are untouched, so the temporary files are just
    // dropped; either may be missing.
    files.remove(tempTable);
    files.remove(tempMemo);
}

} // namespace kvt::dbf
