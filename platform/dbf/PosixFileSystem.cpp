// The production file access: POSIX calls with 64-bit offsets and open-file-description locks.

#include "platform/dbf/FileAccess.h"
#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt::dbf {
namespace {

QString osText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void raise(const QString &what, const QString &fileName, int err)
{
    throw EApolloError(QStringLiteral("%1 %2: %3").arg(what, fileName, osText(err)));
}

QByteArray encoded(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

// Builds an absolute range from the file's start; a zero length reaches to the end of the file,
// however far it grows.
struct flock makeLock(short type, qint64 off, qint64 len)
{
    struct flock fl
    {
    };
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(off);
    fl.l_len = off_t(len);
    fl.l_pid = 0; // required for open-file-description locks
    return fl;
}

class PosixFile final : public FileAccess
{
public:
    PosixFile(int fd, const QString &fileName, bool writable) : FileAccess(fileName, writable), FFd(fd) {}
    // Closing the descriptor also releases the open-file-description locks taken through it.
    ~PosixFile() override { ::close(FFd); }

    qint64 readSome(qint64 off, void *buffer, qint64 len) const override
    {
        // Loops over short reads and retries after EINTR; fewer than len bytes come back only when
        // the file ends.
        char *dst = static_cast<char *>(buffer);
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pread(FFd, dst + done, size_t(len - done), off_t(off + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                raise(QStringLiteral("Lesefehler in"), fileName(), errno);
            }
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

    void writeAt(qint64 off, const void *data, qint64 len) override
    {
        // Repeats pwrite until every byte is written, retrying after EINTR; any other error
        // throws.
        const char *src = static_cast<const char *>(data);
        qint64 done = 0;
        while (done < len) {
            const ssize_t n = ::pwrite(FFd, src + done, size_t(len - done), off_t(off + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                raise(QStringLiteral("Schreibfehler in"), fileName(), errno);
            }
            done += n;
        }
    }

    void truncate(qint64 size) override
    {
        if (::ftruncate(FFd, off_t(size)) != 0)
            raise(QStringLiteral("Schreibfehler in"), fileName(), errno);
    }

    void sync() override
    {
        // A read-only descriptor has nothing to flush.
        if (writable())
            ::fdatasync(FFd);
    }

    Stamp stamp() const override
    {
        struct stat st
        {
        };
        if (::fstat(FFd, &st) != 0)
            raise(QStringLiteral("Dateistatus nicht lesbar:"), fileName(), errno);
        // Size plus modification time in nanoseconds, so a change within the same second still
        // gives a new stamp.
        return Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }

    bool tryLock(qint64 off, qint64 len, bool exclusive) override
    {
        // A write lock needs a descriptor opened for writing; a read-only table can only share.
        struct flock fl = makeLock((exclusive && writable()) ? F_WRLCK : F_RDLCK, off, len);
        // F_OFD_SETLK does not wait; a lock of this open file on the same range is converted
        // rather than refused.
        if (::fcntl(FFd, F_OFD_SETLK, &fl) == 0)
            return true;
        // EACCES and EAGAIN mean another holder conflicts; every other error throws.
        if (errno == EACCES || errno == EAGAIN)
            return false;
        raise(QStringLiteral("Sperre nicht möglich auf"), fileName(), errno);
    }

    void lockWait(qint64 off, qint64 len, bool exclusive) override
    {
        struct flock fl = makeLock((exclusive && writable()) ? F_WRLCK : F_RDLCK, off, len);
        // Blocks until the lock is granted, starting over when a signal interrupts the wait.
        while (::fcntl(FFd, F_OFD_SETLKW, &fl) != 0) {
            if (errno != EINTR)
                raise(QStringLiteral("Sperre nicht möglich auf"), fileName(), errno);
        }
    }

    void unlock(qint64 off, qint64 len) override
    {
        // The result is not checked: a range that was never locked is simply left as it is.
        struct flock fl = makeLock(F_UNLCK, off, len);
        ::fcntl(FFd, F_OFD_SETLK, &fl);
    }

    bool lockedElsewhere(qint64 off, qint64 len) const override
    {
        // Asks whether a write lock could be taken: any lock held through another open file
        // description is reported, while this description's own locks are not.
        struct flock fl = makeLock(F_WRLCK, off, len);
        if (::fcntl(FFd, F_OFD_GETLK, &fl) != 0)
            raise(QStringLiteral("Sperre nicht prüfbar auf"), fileName(), errno);
        return fl.l_type != F_UNLCK;
    }

    bool isStill(const QString &name) const override
    {
        struct stat mine
        {
        };
        struct stat named
        {
        };
        // Same device and inode mean the name still leads to this open file; false when the name
        // is gone or either stat fails.
        return ::fstat(FFd, &mine) == 0 && ::stat(encoded(name).constData(), &named) == 0 &&
               mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    }

private:
    int FFd;
};

class PosixFileSystem final : public FileSystem
{
public:
    std::unique_ptr<FileAccess> openExisting(const QString &fileName, bool writable) override
    {
        // O_CLOEXEC keeps the descriptor from leaking into child processes.
        const int fd = ::open(encoded(fileName).constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0)
            raise(QStringLiteral("Datei kann nicht geöffnet werden:"), fileName, errno);
        struct stat st
        {
        };
        // Directories and other non-regular files are closed and refused; if fstat itself fails
        // the file is kept.
        if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw EApolloError(QStringLiteral("%1 ist keine Datei.").arg(fileName));
        }
        return std::make_unique<PosixFile>(fd, fileName, writable);
    }

    std::unique_ptr<FileAccess> create(const QString &fileName) override
    {
        // An existing file is cut to zero length; 0666 is further reduced by the umask.
        const int fd = ::open(encoded(fileName).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            raise(QStringLiteral("Datei kann nicht angelegt werden:"), fileName, errno);
        return std::make_unique<PosixFile>(fd, fileName, true);
    }

    bool exists(const QString &fileName) const override
    {
        struct stat st
        {
        };
        return ::stat(encoded(fileName).constData(), &st) == 0;
    }

    bool isWritable(const QString &fileName) const override
    {
        return ::access(encoded(fileName).constData(), W_OK) == 0;
    }

    bool remove(const QString &fileName) override { return ::unlink(encoded(fileName).constData()) == 0; }

    void rename(const QString &from, const QString &to) override
    {
        // std::rename on POSIX replaces an existing target in one step.
        if (std::rename(encoded(from).constData(), encoded(to).constData()) != 0)
            raise(QStringLiteral("Umbenennen nicht möglich:"), from, errno);
    }

    void link(const QString &from, const QString &to) override
    {
        // A hard link: the call fails when the target already exists.
        if (::link(encoded(from).constData(), encoded(to).constData()) != 0)
            raise(QStringLiteral("Zweiter Name nicht möglich für"), from, errno);
    }
};

} // namespace

void FileAccess::readAt(qint64 off, void *buffer, qint64 len) const
{
    // Unlike readSome, a short read here is an error naming the position the file would have had
    // to reach.
    if (readSome(off, buffer, len) != len)
        throw EApolloError(
            QStringLiteral("Lesefehler in %1: Datei endet vor Position %2.").arg(fileName()).arg(off + len));
}

FileSystem &FileSystem::posix()
{
    // One instance for the whole process, built on first use.
    static PosixFileSystem files;
    return files;
}

void FileSystem::renameOpen(FileAccess &file, const QString &to)
{
    // rename throws first on failure, so the stored name changes only after the file has moved.
    rename(file.fileName(), to);
    file.FFileName = to;
}

QByteArray FileSystem::readAll(const QString &fileName)
{
    const auto file = openExisting(fileName, false);
    QByteArray bytes(file->size(), Qt::Uninitialized);
    // Cut to the bytes actually read, in case the file shrank after its size was taken.
    bytes.resize(file->readSome(0, bytes.data(), bytes.size()));
    return bytes;
}

void FileSystem::writeAll(const QString &fileName, const QByteArray &bytes)
{
    // A fixed temporary name, so two processes writing the same file at once would use one
    // temporary file.
    writeAside(fileName, fileName + QStringLiteral(".tmp~"), bytes);
}

void FileSystem::writeAllShared(const QString &fileName, const QByteArray &bytes)
{
    static std::atomic<quint64> counter{0};
    // Process id plus a counter make the temporary name unique per call, e.g. the third call in
    // process 4711 for t.cfg writes t.cfg.4711-3.tmp~.
    writeAside(fileName, QStringLiteral("%1.%2-%3.tmp~").arg(fileName).arg(::getpid()).arg(++counter), bytes);
}

void FileSystem::writeAside(const QString &fileName, const QString &temp, const QByteArray &bytes)
{
    // Removes the temporary file if anything below throws.
    auto dropTemp = qScopeGuard([&] { remove(temp); });
    {
        const auto file = create(temp);
        file->writeAt(0, bytes.constData(), bytes.size());
        file->sync();
    }
    // The target is replaced only after the data are fully written and flushed, so readers see the
    // old or the new content, never a part.
    rename(temp, fileName);
    // After the rename the temporary name no longer exists, so nothing is left to remove.
    dropTemp.dismiss();
}

} // namespace kvt::dbf
