#include "platform/dbf/TableFiles.h"

#include "platform/dbf/DbfIndex.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace kvt::dbf {
namespace {

QString native(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// Memo and index files of `from` paired with their names beside `to`.
std::vector<std::pair<QString, QString>> companionPairs(const QString &from, const QString &to)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (MemoKind kind : {MemoKind::Fpt, MemoKind::Dbt3}) {
        const QString memo = memoFileFor(from, kind);
        if (QFileInfo::exists(memo))
            pairs.emplace_back(memo, memoFileFor(to, kind));
    }
    pairs.emplace_back(indexFileNameFor(from), indexFileNameFor(to));
    return pairs;
}

} // namespace

QString memoFileFor(const QString &tableFile, MemoKind kind)
{
    const QFileInfo fi(tableFile);
    const QString base =
        fi.dir().filePath(fi.completeSuffix().isEmpty() ? fi.fileName() : fi.completeBaseName());
    const QString ext = kind == MemoKind::Fpt ? QStringLiteral("fpt") : QStringLiteral("dbt");
    for (const QString &candidate : {base + u'.' + ext, base + u'.' + ext.toUpper()})
        if (QFileInfo::exists(candidate))
            return candidate;
    const bool upper = !fi.suffix().isEmpty() && fi.suffix() == fi.suffix().toUpper();
    return base + u'.' + (upper ? ext.toUpper() : ext);
}

QStringList companionFilesOf(const QString &tableFile)
{
    QStringList files;
    for (const auto &[file, unused] : companionPairs(tableFile, tableFile))
        if (QFileInfo::exists(file))
            files << file;
    return files;
}

FileHandle lockWholeTable(const QString &tableFile, const QString &action)
{
    if (!QFileInfo::exists(tableFile))
        throw EApolloError(QStringLiteral("Tabelle %1 existiert nicht.").arg(native(tableFile)));
    const bool writable = QFileInfo(tableFile).isWritable();
    FileHandle file = FileHandle::openExisting(tableFile, writable);
    // Without write access to the file only a look at the locks is possible.
    const bool free = writable ? file.tryLock(kOpenLock, 1, true) : !file.lockedElsewhere(kOpenLock, 1);
    if (!free)
        throw EApolloError(QStringLiteral("Tabelle %1 ist geöffnet und kann nicht %2 werden.")
                               .arg(native(tableFile), action));
    return file;
}

bool tableOpenElsewhere(const QString &tableFile)
{
    if (!QFileInfo::exists(tableFile))
        return false;
    const FileHandle file = FileHandle::openExisting(tableFile, false);
    return file.lockedElsewhere(kOpenLock, 1);
}

void renameTableFiles(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to))
        throw EApolloError(
            QStringLiteral("Tabelle %1 kann nicht in %2 umbenannt werden: %2 existiert bereits.")
                .arg(native(from), native(to)));
    FileHandle table = lockWholeTable(from, QStringLiteral("umbenannt"));
    // Companions are linked under their new names first and unlinked after the table moved, so
    // that at every moment one complete set exists under one of the two names.
    std::vector<std::pair<QString, QString>> linked;
    auto undo = [&] {
        for (const auto &[unused, target] : linked)
            QFile::remove(target);
    };
    for (const auto &[source, target] : companionPairs(from, to)) {
        if (QFileInfo::exists(target))
            QFile::remove(target); // a stale file of an earlier table of that name
        if (!QFileInfo::exists(source))
            continue;
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
            const int err = errno;
            undo();
            throw EApolloError(
                QStringLiteral("%1 kann nicht nach %2 übernommen werden: %3")
                    .arg(native(source), native(target), QString::fromLocal8Bit(strerror(err))));
        }
        linked.emplace_back(source, target);
    }
    try {
        table.renameTo(to);
    } catch (...) {
        undo();
        throw;
    }
    for (const auto &[source, unused] : linked)
        QFile::remove(source);
}

void deleteTableFiles(const QString &tableFile)
{
    FileHandle table = lockWholeTable(tableFile, QStringLiteral("gelöscht"));
    const QStringList companions = companionFilesOf(tableFile);
    // The table goes first: a stray memo or index file left by a failure is harmless.
    if (!QFile::remove(tableFile))
        throw EApolloError(QStringLiteral("Tabelle %1 kann nicht gelöscht werden.").arg(native(tableFile)));
    for (const QString &file : companions)
        QFile::remove(file);
}

QString packTempName(const QString &file)
{
    return file + QStringLiteral(".pack~");
}

QString packCommittedName(const QString &tableFile)
{
    return tableFile + QStringLiteral(".packed");
}

void recoverInterruptedPack(const QString &tableFile)
{
    const QString committed = packCommittedName(tableFile);
    const QString tempTable = packTempName(tableFile);
    const QString tempMemo = packTempName(memoFileFor(tableFile, MemoKind::Fpt));
    if (!QFileInfo::exists(committed) && !QFileInfo::exists(tempTable) && !QFileInfo::exists(tempMemo))
        return;
    // A pack still running holds the table: leave its files alone.
    if (!QFileInfo(tableFile).isWritable())
        return;
    FileHandle table = FileHandle::openExisting(tableFile, true);
    if (!table.tryLock(kOpenLock, 1, true))
        return;
    if (QFileInfo::exists(committed)) {
        if (QFileInfo::exists(tempMemo) &&
            std::rename(QFile::encodeName(tempMemo).constData(),
                        QFile::encodeName(memoFileFor(tableFile, MemoKind::Fpt)).constData()) != 0)
            throw EApolloError(QStringLiteral("Unterbrochenes Packen von %1 kann nicht abgeschlossen werden.")
                                   .arg(native(tableFile)));
        if (std::rename(QFile::encodeName(committed).constData(), QFile::encodeName(tableFile).constData()) !=
            0)
            throw EApolloError(QStringLiteral("Unterbrochenes Packen von %1 kann nicht abgeschlossen werden.")
                                   .arg(native(tableFile)));
        return;
    }
    QFile::remove(tempTable);
    QFile::remove(tempMemo);
}

} // namespace kvt::dbf
