/*
 * Counts file operations and stops at the chosen one. announce writes a line straight to the
 * output descriptor, and stop announces the current count and then blocks for good. Three wrappers
 * put a step before each operation: KillPointFileSystem around the engine's file system,
 * KillPointFile around its open files, and killPointSteps around each step of storing into the
 * program file. All three share one KillPoints, so a single count runs across every file in the
 * order the writer calls them. Reads, locks, stamps and syncs pass straight through uncounted.
 */
#include "tests/reliability/KillPoints.h"

#include <QFileInfo>

#include <unistd.h>

namespace kvt::reliability {

using kvt::dbf::FileAccess;

void announce(const QString &line)
{
    // The raw ::write skips stdio buffering, so the line is out before the process blocks. The
    // loop finishes partial writes.
    const QByteArray bytes = line.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        // On an error or a zero-byte write the rest of the line is dropped, not retried.
        if (n <= 0)
            return;
        done += n;
    }
}

void KillPoints::stop(const QString &what)
{
    // FCount already counts this operation, because reached incremented it before stop was called.
    announce(QStringLiteral("point %1 %2").arg(FCount).arg(what));
    // pause returns after any handled signal, so the loop keeps the child parked until SIGKILL
    // ends it.
    for (;;)
        ::pause();
}

namespace {

QString shortName(const QString &fileName)
{
    return QFileInfo(fileName).fileName();
}

class KillPointFile final : public FileAccess
{
public:
    KillPointFile(std::unique_ptr<FileAccess> inner, KillPoints &points)
        : FileAccess(inner->fileName(), inner->writable()), FInner(std::move(inner)), FPoints(points)
    {}

    qint64 readSome(qint64 off, void *buffer, qint64 len) const override
    {
        return FInner->readSome(off, buffer, len);
    }
    void writeAt(qint64 off, const void *data, qint64 len) override
    {
        if (FPoints.reached()) {
            constexpr qint64 page = 4096;
            const qint64 pageEnd = (off / page + 1) * page;
            // Example: off 5000, len 8000 gives pageEnd 8192, so 3192 bytes are written before the
            // stop. Example: off 100, len 200 gives pageEnd 4096, which is not below 300, so part
            // is 0 and nothing is written.
            const qint64 part = pageEnd < off + len ? pageEnd - off : 0;
            FInner->writeAt(off, data, part);
            FPoints.stop(QStringLiteral("write %1 of %2 bytes at %3 in %4")
                             .arg(part)
                             .arg(len)
                             .arg(off)
                             .arg(shortName(fileName())));
        }
        // This is reached only when this write is not the chosen point, because stop never
        // returns.
        FInner->writeAt(off, data, len);
    }
    void truncate(qint64 size) override
    {
        FPoints.step(QStringLiteral("truncate %1").arg(shortName(fileName())));
        FInner->truncate(size);
    }
    // A sync is not counted as a kill point.
    void sync() override { FInner->sync(); }
    Stamp stamp() const override { return FInner->stamp(); }
    bool tryLock(qint64 off, qint64 len, bool exclusive) override
    {
        return FInner->tryLock(off, len, exclusive);
    }
    void lockWait(qint64 off, qint64 len, bool exclusive) override { FInner->lockWait(off, len, exclusive); }
    void unlock(qint64 off, qint64 len) override { FInner->unlock(off, len); }
    bool lockedElsewhere(qint64 off, qint64 len) const override { return FInner->lockedElsewhere(off, len); }
    bool isStill(const QString &fileName) const override { return FInner->isStill(fileName); }

private:
    std::unique_ptr<FileAccess> FInner;
    KillPoints &FPoints;
};

} // namespace

std::unique_ptr<FileAccess> KillPointFileSystem::openExisting(const QString &fileName, bool writable)
{
    // Opening is not counted, but the returned file is wrapped, so its writes and truncations are.
    return std::make_unique<KillPointFile>(FInner.openExisting(fileName, writable), FPoints);
}

std::unique_ptr<FileAccess> KillPointFileSystem::create(const QString &fileName)
{
    // The step comes before the inner create, so a kill here leaves no new file.
    FPoints.step(QStringLiteral("create %1").arg(shortName(fileName)));
    return std::make_unique<KillPointFile>(FInner.create(fileName), FPoints);
}

bool KillPointFileSystem::remove(const QString &fileName)
{
    FPoints.step(QStringLiteral("remove %1").arg(shortName(fileName)));
    return FInner.remove(fileName);
}

void KillPointFileSystem::rename(const QString &from, const QString &to)
{
    FPoints.step(QStringLiteral("rename %1 %2").arg(shortName(from), shortName(to)));
    FInner.rename(from, to);
}

void KillPointFileSystem::link(const QString &from, const QString &to)
{
    FPoints.step(QStringLiteral("link %1 %2").arg(shortName(from), shortName(to)));
    FInner.link(from, to);
}

kvt::os::TrailerStoreSteps killPointSteps(KillPoints &points)
{
    const kvt::os::TrailerStoreSteps &real = kvt::os::realTrailerStoreSteps();
    kvt::os::TrailerStoreSteps steps;
    // Each lambda holds its own copy of real, but points by reference, so points must outlive the
    // returned steps.
    steps.remove = [&points, real](const QString &fileName) {
        points.step(QStringLiteral("remove %1").arg(shortName(fileName)));
        return real.remove(fileName);
    };
    steps.createTemporary = [&points, real](QTemporaryFile &temporary) {
        points.step(QStringLiteral("createTemporary"));
        return real.createTemporary(temporary);
    };
    steps.write = [&points, real](const QString &program, QFile &temporary, const QByteArray &text) {
        points.step(QStringLiteral("write"));
        return real.write(program, temporary, text);
    };
    steps.copyPermissions = [&points, real](const QString &fileName, const QString &permissionsOf) {
        points.step(QStringLiteral("copyPermissions"));
        return real.copyPermissions(fileName, permissionsOf);
    };
    steps.syncToDisk = [&points, real](QFile &file) {
        points.step(QStringLiteral("syncToDisk"));
        return real.syncToDisk(file);
    };
    steps.keepBackup = [&points, real](const QString &program, const QString &backup) {
        points.step(QStringLiteral("keepBackup"));
        return real.keepBackup(program, backup);
    };
    steps.replace = [&points, real](const QString &temporary, const QString &program) {
        points.step(QStringLiteral("replace"));
        const bool replaced = real.replace(temporary, program);
        // A second step after the replace also tries a kill just after the new program is in
        // place.
        points.step(QStringLiteral("after replace"));
        return replaced;
    };
    return steps;
}

} // namespace kvt::reliability
