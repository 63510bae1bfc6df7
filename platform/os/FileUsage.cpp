#include "platform/os/FileUsage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kvt::os {

namespace {

bool fileId(const QByteArray &path, quint64 &device, quint64 &inode)
{
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace

OpenFileTable OpenFileTable::snapshot()
{
    OpenFileTable table;
    const pid_t self = ::getpid();
    // Plain directory reads: this runs before every move and delete, so it must stay cheap.
    std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
    while (proc) {
        const dirent *process = ::readdir(proc.get());
        if (!process)
            break;
        char *end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const std::string fdPath = std::string("/proc/") + process->d_name + "/fd";
        std::unique_ptr<DIR, int (*)(DIR *)> fds(::opendir(fdPath.c_str()), ::closedir);
        if (!fds)
            continue; // ended meanwhile, or not ours to inspect
        const int dirFd = ::dirfd(fds.get());
        while (const dirent *fd = ::readdir(fds.get())) {
            if (fd->d_name[0] == '.')
                continue;
            struct stat st
            {
            };
            if (::fstatat(dirFd, fd->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                table.FOpen.insert({quint64(st.st_dev), quint64(st.st_ino)});
        }
    }

    // Lines such as "1: POSIX  ADVISORY  WRITE 4711 08:01:123456 0 EOF"; the device is in hex.
    QFile locks(QStringLiteral("/proc/locks"));
    if (locks.open(QIODevice::ReadOnly)) {
        static const QRegularExpression line(
            QStringLiteral(R"((\d+)\s+([0-9a-fA-F]+):([0-9a-fA-F]+):(\d+)\s)"));
        const QString text = QString::fromLatin1(locks.readAll());
        for (const QString &entry : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(entry);
            if (!m.hasMatch() || m.captured(1).toLong() == self)
                continue;
            const quint64 device =
                makedev(m.captured(2).toUInt(nullptr, 16), m.captured(3).toUInt(nullptr, 16));
            table.FOpen.insert({device, m.captured(4).toULongLong()});
        }
    }
    return table;
}

bool OpenFileTable::isInUse(const QString &path) const
{
    quint64 device = 0, inode = 0;
    if (!fileId(QFile::encodeName(path), device, inode))
        return false;
    return FOpen.count({device, inode}) > 0;
}

bool isFileInUse(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    return OpenFileTable::snapshot().isInUse(path);
}

} // namespace kvt::os

namespace kvt::os {

bool isWriteProtected(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(name.constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0;
}

} // namespace kvt::os
