#include "platform/os/FileUsage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

using DirHandle = std::unique_ptr<DIR, int (*)(DIR *)>;
using FileId = std::pair<quint64, quint64>; // device, inode

// The regular files behind the open descriptors of a process.
void addOpenDescriptors(const std::string &processDir, std::set<FileId> &files)
{
    DirHandle fds(::opendir((processDir + "/fd").c_str()), ::closedir);
    if (!fds)
        return; // ended meanwhile, or not ours to inspect
    const int dirFd = ::dirfd(fds.get());
    while (const dirent *fd = ::readdir(fds.get())) {
        if (fd->d_name[0] == '.')
            continue;
        struct stat st
        {
        };
        if (::fstatat(dirFd, fd->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            files.insert({quint64(st.st_dev), quint64(st.st_ino)});
    }
}

// The files mapped into a process (its executable and libraries too). Lines of /proc/<pid>/maps
// read "start-end perms offset major:minor inode path", the device numbers in hex; inode 0 is memory
// that no file backs.
void addMappedFiles(const std::string &processDir, std::set<FileId> &files)
{
    std::unique_ptr<FILE, int (*)(FILE *)> maps(std::fopen((processDir + "/maps").c_str(), "re"),
                                                std::fclose);
    if (!maps)
        return;
    char line[512];
    quint64 lastDevice = 0, lastInode = 0;
    while (std::fgets(line, sizeof line, maps.get())) {
        const bool complete = std::strchr(line, '\n') != nullptr;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode != 0) {
            const quint64 device = makedev(major, minor);
            // A file usually spans several mappings in a row.
            if (device != lastDevice || inode != lastInode)
                files.insert({device, quint64(inode)});
            lastDevice = device;
            lastInode = inode;
        }
        // The rest of a line longer than the buffer (a long path) is skipped.
        while (!complete && std::fgets(line, sizeof line, maps.get()) && !std::strchr(line, '\n')) {
        }
    }
}

} // namespace

OpenFileTable OpenFileTable::snapshot()
{
    OpenFileTable table;
    // Plain directory reads: this runs before every move and delete, so it must stay cheap.
    DirHandle proc(::opendir("/proc"), ::closedir);
    while (proc) {
        const dirent *process = ::readdir(proc.get());
        if (!process)
            break;
        char *end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        const std::string processDir = std::string("/proc/") + process->d_name;
        addOpenDescriptors(processDir, table.FOpen);
        addMappedFiles(processDir, table.FOpen);
    }

    // Lines such as "1: POSIX  ADVISORY  WRITE 4711 08:01:123456 0 EOF"; the device is in hex.
    QFile locks(QStringLiteral("/proc/locks"));
    if (locks.open(QIODevice::ReadOnly)) {
        static const QRegularExpression line(
            QStringLiteral(R"((\d+)\s+([0-9a-fA-F]+):([0-9a-fA-F]+):(\d+)\s)"));
        const QString text = QString::fromLatin1(locks.readAll());
        for (const QString &entry : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = line.match(entry);
            if (!m.hasMatch())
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
