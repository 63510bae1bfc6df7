/*
 * Parses mount-table text into entries of source, mount point and file-system type, undoing the
 * octal escapes. For a path, mountFor picks the entry whose mount point is its longest
 * whole-component prefix. networkPathOf rewrites a path with the remote name of its CIFS or NFS
 * mount. isOnLocalDisk classifies the mount's type and, for a /dev source, asks the given callback
 * whether the device is removable; isRemovableBlockDevice answers from sysfs.
 */
#include "platform/os/Mounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace kvt::os {

namespace {

bool isOctal(const QByteArray &digits)
{
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// /proc/mounts writes blank, tab, newline and backslash as \040, \011, \012 and \134.
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash: "My\040Disk" becomes "My Disk", while a
        // backslash without them is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field.mid(i + 1, 3))) {
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    // The bytes are decoded only after unescaping, so multi-byte names survive.
    return QFile::decodeName(out);
}

QString withoutTrailingSlash(QString path)
{
    // "/mnt//" becomes "/mnt", while "/" itself is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool isUnder(const QString &path, const QString &mountPoint)
{
    // Every absolute path lies under "/"; otherwise whole components count, so /mnter is not under
    // /mnt.
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

MountTable MountTable::parse(const QByteArray &text)
{
    MountTable table;
    for (const QByteArray &line : text.split('\n')) {
        // simplified folds runs of blanks and tabs into one blank; blank lines give fewer than
        // three fields and are skipped, and fields after the third are ignored.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || fields[0].startsWith('#'))
            continue;
        table.FEntries.push_back(
            {unescape(fields[0]), withoutTrailingSlash(unescape(fields[1])), QString::fromLatin1(fields[2])});
    }
    return table;
}

MountTable MountTable::current()
{
    QFile file(QStringLiteral("/proc/self/mounts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

const MountEntry *MountTable::mountFor(const QString &absolutePath) const
{
    const QString path = QDir::cleanPath(absolutePath);
    const MountEntry *best = nullptr;
    for (const MountEntry &entry : FEntries) {
        // Later mounts hide earlier ones on the same point, hence >=.
        if (isUnder(path, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    }
    return best;
}

bool isNetworkFileSystem(const QString &fsType)
{
    return fsType == QLatin1String("cifs") || fsType == QLatin1String("smb3") ||
           fsType == QLatin1String("smbfs") || fsType == QLatin1String("nfs") ||
           fsType == QLatin1String("nfs4");
}

QString networkPathOf(const MountTable &mounts, const QString &absolutePath)
{
    const MountEntry *mount = mounts.mountFor(absolutePath);
    if (!mount || !isNetworkFileSystem(mount->fsType))
        return QString();
    const QString path = QDir::cleanPath(absolutePath);
    // Path /mnt/share/a/b on mount /mnt/share gives rest "a/b"; the mount point itself gives an
    // empty rest.
    QString rest =
        mount->mountPoint == QLatin1String("/") ? path.mid(1) : path.mid(mount->mountPoint.size() + 1);
    QString source = mount->source;
    if (mount->fsType.startsWith(QLatin1String("nfs"))) {
        source = withoutTrailingSlash(source);
    } else {
        // mount.cifs may have kept the Windows form \\server\share.
        source.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (source.endsWith(QLatin1Char('/')))
            source.chop(1);
    }
    if (rest.isEmpty())
        return source;
    return source.endsWith(QLatin1Char('/')) ? source + rest : source + QLatin1Char('/') + rest;
}

bool isOnLocalDisk(const MountTable &mounts, const QString &absolutePath,
                   const std::function<bool(const QString &device)> &isRemovable)
{
    // File systems that live on a local block device.
    static const QSet<QString> diskTypes = {
        QStringLiteral("ext2"),     QStringLiteral("ext3"),     QStringLiteral("ext4"),
        QStringLiteral("xfs"),      QStringLiteral("btrfs"),    QStringLiteral("f2fs"),
        QStringLiteral("jfs"),      QStringLiteral("reiserfs"), QStringLiteral("zfs"),
        QStringLiteral("bcachefs"), QStringLiteral("nilfs2"),   QStringLiteral("vfat"),
        QStringLiteral("msdos"),    QStringLiteral("exfat"),    QStringLiteral("ntfs"),
        QStringLiteral("ntfs3"),    QStringLiteral("fuseblk"),  QStringLiteral("hfsplus")};
    // Held in memory or layered on local folders: local, never removable.
    static const QSet<QString> memoryTypes = {QStringLiteral("tmpfs"), QStringLiteral("ramfs"),
                                              QStringLiteral("overlay")};
    const MountEntry *mount = mounts.mountFor(absolutePath);
    if (!mount)
        return false;
    // Memory types are checked first and count as local without asking the callback.
    if (memoryTypes.contains(mount->fsType))
        return true;
    // Types in neither set, such as nfs, cifs or iso9660, are not local.
    if (!diskTypes.contains(mount->fsType))
        return false;
    // A source outside /dev, or a missing callback, counts as a fixed device.
    if (mount->source.startsWith(QLatin1String("/dev/")) && isRemovable)
        return !isRemovable(mount->source);
    return true;
}

bool isRemovableBlockDevice(const QString &device)
{
    // Resolve /dev/disk/by-uuid/... and /dev/mapper/... links to the kernel name.
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return false;
    const QString block = QStringLiteral("/sys/class/block/") + name;
    QString flagFile = block + QStringLiteral("/removable");
    if (!QFileInfo::exists(flagFile)) // a partition: the flag sits at its disk
        flagFile = QFileInfo(QFileInfo(block).canonicalFilePath()).path() + QStringLiteral("/removable");
    QFile file(flagFile);
    // The flag reads "1" plus a newline for removable media, hence the trim; a file that cannot be
    // read gives false.
    return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "1";
}

} // namespace kvt::os
