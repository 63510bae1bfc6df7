/*
 * Replaces the C library's open64, write, close, ftruncate, fsync, fdatasync, linkat, rename,
 * renameat2 and unlink in the process that links this code, and forwards each call to the real
 * function found through dlsym(RTLD_NEXT). Until watchFileCalls names a folder, every call passes
 * straight through. After that, changing calls on paths in that folder, or on descriptors opened
 * there for writing, report a step to the KillPoints before the real call runs. When KillPoints
 * reports reached(), write instead writes only up to the next 4096-byte page boundary and then
 * calls stop, so the kill leaves a partly written block.
 */
#include "tests/reliability/FileCallKillPoints.h"

#include <QFileInfo>

#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>

namespace kvt::reliability {

namespace {

struct Watch
{
    // The folder is compared as a prefix of the paths passed in, so relative paths never match.
    std::string folder; // without trailing slash
    KillPoints *points = nullptr;
    // This set holds the descriptors that open64 returned for write opens inside the folder; close
    // removes them.
    std::set<int> files;
};

// The pointer stays null until watchFileCalls runs, and every hook checks it first.
Watch *watched = nullptr;

// The C library's own function of that name.
template <typename Function> Function next(const char *name)
{
    // RTLD_NEXT skips this file's definitions and returns the next one in lookup order, which is
    // the library function these overrides hide.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool inFolder(const char *path)
{
    if (!watched || !path)
        return false;
    const std::string &folder = watched->folder;
    // The folder must end at a separator or at the end of the path, so "/x/ab" does not match the
    // path "/x/abc/f".
    return std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
           (path[folder.size()] == '\0' || path[folder.size()] == '/');
}

bool isWatched(int fd)
{
    return watched && watched->files.count(fd) > 0;
}

QString nameOf(const char *path)
{
    return QFileInfo(QString::fromLocal8Bit(path)).fileName();
}

void step(const QString &what)
{
    // This is only reached after inFolder or isWatched has returned true, so `watched` is non-null
    // here.
    watched->points->step(what);
}

} // namespace

void watchFileCalls(const QString &folder, KillPoints &points)
{
    // The Watch is static, so it lives until the process exits. A later call replaces the folder
    // and the KillPoints but keeps the descriptor set.
    static Watch watch;
    watch.folder = QFileInfo(folder).absoluteFilePath().toStdString();
    watch.points = &points;
    watched = &watch;
}

} // namespace kvt::reliability

using namespace kvt::reliability;

extern "C" {

int open64(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    mode_t mode = 0;
    // The variadic mode argument exists only with O_CREAT or O_TMPFILE. O_TMPFILE contains several
    // bits, so it is compared against its whole mask.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    // Read-only opens are neither steps nor watched descriptors.
    const bool watch = (flags & O_ACCMODE) != O_RDONLY && inFolder(path);
    if (watch)
        step((flags & O_TMPFILE) == O_TMPFILE ? QStringLiteral("open unnamed") : "open " + nameOf(path));
    const int fd = real(path, flags, mode);
    if (watch && fd >= 0)
        watched->files.insert(fd);
    return fd;
}

ssize_t write(int fd, const void *data, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    if (isWatched(fd) && watched->points->reached()) {
        constexpr off_t page = 4096;
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        const off_t pageEnd = (offset / page + 1) * page;
        // Example: at offset 5000 with count 4000, pageEnd is 8192 and part is 3192. A write that
        // ends inside its page, or a failed lseek, gives part 0, so nothing is written before
        // stop.
        const size_t part = offset >= 0 && pageEnd < offset + off_t(count) ? size_t(pageEnd - offset) : 0;
        if (part > 0)
            real(fd, data, part);
        watched->points->stop(QStringLiteral("write %1 of %2 bytes at %3").arg(part).arg(count).arg(offset));
    }
    return real(fd, data, count);
}

int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    // The descriptor is erased for every close, so a later open that reuses the number starts out
    // unwatched.
    if (watched)
        watched->files.erase(fd);
    return real(fd);
}

int ftruncate(int fd, off_t length) noexcept
{
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    if (isWatched(fd))
        step(QStringLiteral("truncate"));
    return real(fd, length);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (isWatched(fd))
        step(QStringLiteral("fsync"));
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (isWatched(fd))
        step(QStringLiteral("fdatasync"));
    return real(fd);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    static const auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    // Only the new name is tested, because it is the link target that appears in the folder.
    if (inFolder(to))
        step("link " + nameOf(to));
    return real(fromDir, from, toDir, to, flags);
}

int rename(const char *from, const char *to) noexcept
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    // A rename counts as a step when either name lies in the folder, which covers moves into it
    // and out of it.
    if (inFolder(from) || inFolder(to))
        step("rename " + nameOf(from) + " " + nameOf(to));
    return real(from, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags) noexcept
{
    static const auto real = next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    if (inFolder(from) || inFolder(to))
        step("rename " + nameOf(from) + " " + nameOf(to));
    return real(fromDir, from, toDir, to, flags);
}

int unlink(const char *path) noexcept
{
    static const auto real = next<int (*)(const char *)>("unlink");
    if (inFolder(path))
        step("remove " + nameOf(path));
    return real(path);
}

} // extern "C"
