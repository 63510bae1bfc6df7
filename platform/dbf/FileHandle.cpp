/*
 * Wraps one POSIX file descriptor that a FileHandle owns alone: moves hand it over and leave the
 * source at -1, and the destructor closes it. Reads and writes use pread and pwrite at explicit
 * offsets, looping over partial transfers and EINTR, so no shared file position is involved. Every
 * failing system call raises EApolloError naming the file and the system's error text. Locks are
 * open-file-description locks, so they belong to this open file: a second handle on the same file,
 * even in the same process, conflicts with them.
 */
#include "platform/dbf/FileHandle.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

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

// Builds the message as "what fileName: error text", so what is worded to go before a file name.
[[noreturn]] void raise(const QString &what, const QString &fileName, int err)
{
    throw EApolloError(QStringLiteral("%1 %2: %3").arg(what, fileName, osText(err)));
}

} // namespace

FileHandle::~FileHandle()
{
    close();
}

FileHandle::FileHandle(FileHandle &&other) noexcept
    : FFd(other.FFd), FWritable(other.FWritable), FFileName(std::move(other.FFileName))
{
    // Leaves the source closed, so its destructor does not close the descriptor that now belongs
    // here.
    other.FFd = -1;
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    // Without this check a self-move would close the descriptor it then keeps.
    if (this != &other) {
        close();
        FFd = other.FFd;
        FWritable = other.FWritable;
        FFileName = std::move(other.FFileName);
        other.FFd = -1;
    }
    return *this;
}

FileHandle FileHandle::openExisting(const QString &fileName, bool writable)
{
    const QByteArray path = QFile::encodeName(fileName);
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::open(path.constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        raise(QStringLiteral("Datei kann nicht geöffnet werden:"), fileName, errno);
    struct stat st
    {
    };
    // Directories and other non-regular files are refused; if fstat itself fails, the file is
    // accepted.
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EApolloError(QStringLiteral("%1 ist keine Datei.").arg(fileName));
    }
    FileHandle h;
    h.FFd = fd;
    h.FWritable = writable;
    h.FFileName = fileName;
    return h;
}

FileHandle FileHandle::create(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // The 0666 mode is still narrowed by the process umask.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        raise(QStringLiteral("Datei kann nicht angelegt werden:"), fileName, errno);
    FileHandle h;
    h.FFd = fd;
    h.FWritable = true;
    h.FFileName = fileName;
    return h;
}

qint64 FileHandle::readSome(qint64 off, void *buffer, qint64 len) const
{
    char *dst = static_cast<char *>(buffer);
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::pread(FFd, dst + done, size_t(len - done), off_t(off + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise(QStringLiteral("Lesefehler in"), FFileName, errno);
        }
        // End of file: a short count is returned rather than raised, which readAt turns into an
        // error.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void FileHandle::readAt(qint64 off, void *buffer, qint64 len) const
{
    if (readSome(off, buffer, len) != len)
        throw EApolloError(
            QStringLiteral("Lesefehler in %1: Datei endet vor Position %2.").arg(FFileName).arg(off + len));
}

void FileHandle::writeAt(qint64 off, const void *data, qint64 len)
{
    const char *src = static_cast<const char *>(data);
    qint64 done = 0;
    while (done < len) {
        // pwrite may write less than asked, so the rest is written from where it stopped.
        const ssize_t n = ::pwrite(FFd, src + done, size_t(len - done), off_t(off + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise(QStringLiteral("Schreibfehler in"), FFileName, errno);
        }
        done += n;
    }
}

qint64 FileHandle::size() const
{
    return stamp().size;
}

FileHandle::Stamp FileHandle::stamp() const
{
    struct stat st
    {
    };
    if (::fstat(FFd, &st) != 0)
        raise(QStringLiteral("Dateistatus nicht lesbar:"), FFileName, errno);
    // One nanosecond count, e.g. 5 s and 250 ns give 5000000250, so Stamps compare with a single
    // ==.
    return Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

void FileHandle::truncate(qint64 size)
{
    if (::ftruncate(FFd, off_t(size)) != 0)
        raise(QStringLiteral("Schreibfehler in"), FFileName, errno);
}

void FileHandle::sync()
{
    // fdatasync flushes the data, not every metadata change; a closed or read-only handle does
    // nothing.
    if (FFd >= 0 && FWritable)
        ::fdatasync(FFd);
}

void FileHandle::close()
{
    // Safe to call twice: the descriptor is closed only once and then marked -1.
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

namespace {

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

} // namespace

bool FileHandle::tryLock(qint64 off, qint64 len, bool exclusive)
{
    // A write lock needs a descriptor opened for writing; a read-only table can only share.
    struct flock fl = makeLock((exclusive && FWritable) ? F_WRLCK : F_RDLCK, off, len);
    if (::fcntl(FFd, F_OFD_SETLK, &fl) == 0)
        return true;
    // EACCES or EAGAIN means a conflicting lock is held; any other error is raised.
    if (errno == EACCES || errno == EAGAIN)
        return false;
    raise(QStringLiteral("Sperre nicht möglich auf"), FFileName, errno);
}

void FileHandle::lockWait(qint64 off, qint64 len, bool exclusive)
{
    struct flock fl = makeLock((exclusive && FWritable) ? F_WRLCK : F_RDLCK, off, len);
    // Blocks until granted; a signal that interrupts the wait starts it again.
    while (::fcntl(FFd, F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR)
            raise(QStringLiteral("Sperre nicht möglich auf"), FFileName, errno);
    }
}

void FileHandle::unlock(qint64 off, qint64 len)
{
    struct flock fl = makeLock(F_UNLCK, off, len);
    ::fcntl(FFd, F_OFD_SETLK, &fl);
}

bool FileHandle::lockedElsewhere(qint64 off, qint64 len) const
{
    struct flock fl = makeLock(F_WRLCK, off, len);
    if (::fcntl(FFd, F_OFD_GETLK, &fl) != 0)
        raise(QStringLiteral("Sperre nicht prüfbar auf"), FFileName, errno);
    // F_OFD_GETLK rewrites l_type to F_UNLCK when no lock conflicts with a write lock on the
    // range.
    return fl.l_type != F_UNLCK;
}

void FileHandle::renameTo(const QString &newName)
{
    if (std::rename(QFile::encodeName(FFileName).constData(), QFile::encodeName(newName).constData()) != 0)
        raise(QStringLiteral("Umbenennen nicht möglich:"), FFileName, errno);
    // The name changes only after the rename succeeded; the descriptor stays open throughout.
    FFileName = newName;
}

bool FileHandle::isStill(const QString &fileName) const
{
    struct stat mine
    {
    };
    struct stat named
    {
    };
    // Same device and inode means the same file, even if it was renamed or replaced in between.
    return ::fstat(FFd, &mine) == 0 && ::stat(QFile::encodeName(fileName).constData(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

} // namespace kvt::dbf
