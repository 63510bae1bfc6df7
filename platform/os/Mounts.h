#pragma once

// The mount table, as the Linux counterpart of Windows drive letters: the mount that holds a path
// plays the drive, its file-system type the drive type and its source the network name behind a
// network drive.

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace kvt::os {

struct MountEntry
{
    QString source;     // device or remote name ("/dev/sda1", "//server/share", "server:/export")
    QString mountPoint; // without trailing slash, except "/"
    QString fsType;
};

class MountTable
{
public:
    // Text in the form of /proc/self/mounts (fields separated by blanks, octal escapes \040 etc.).
    static MountTable parse(const QByteArray &text);
    // The table of this process (/proc/self/mounts); empty when it cannot be read.
    static MountTable current();

    // The mount holding an absolute path: the last-mounted entry whose mount point is the longest
    // prefix of it (whole components). nullptr when none matches.
    const MountEntry *mountFor(const QString &absolutePath) const;

    const std::vector<MountEntry> &entries() const { return FEntries; }

private:
    std::vector<MountEntry> FEntries;
};

// CIFS/SMB and NFS mounts are network mounts.
bool isNetworkFileSystem(const QString &fsType);

// The path written with the network name of its mount: on CIFS/SMB //server/share/rest, on NFS
// server:/export/rest. Empty when the path is not on a network mount.
QString networkPathOf(const MountTable &mounts, const QString &absolutePath);

// True when the path lies on a local disk file system of a fixed (not removable) block device, or
// on the in-memory and layered file systems built on them. Network, FUSE-remote, optical and
// removable-media file systems are not local. isRemovable decides for a block device source.
bool isOnLocalDisk(const MountTable &mounts, const QString &absolutePath,
                   const std::function<bool(const QString &device)> &isRemovable);

// Reads /sys/class/block/<name>/removable (for a partition that of its disk).
bool isRemovableBlockDevice(const QString &device);

} // namespace kvt::os
