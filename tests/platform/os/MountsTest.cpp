/*
 * Checks the mount table against a fixture file and against the running system. It covers which
 * mount holds a path, how a path maps to a network source name, and whether a path lies on a local
 * fixed disk. fixture() parses the file afresh for each test, so tests share no state. A failed
 * open is only an EXPECT, so parse then receives empty data.
 */
#include "platform/os/Mounts.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kvt::os;

namespace {

MountTable fixture()
{
    QFile file(QStringLiteral(KVT_OS_FIXTURES "/mounts.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return MountTable::parse(file.readAll());
}

TEST(Mounts, FindsTheDeepestMountAndUnescapesNames)
{
    const MountTable mounts = fixture();
    // "/mnt/praxisneu" shares text with "/mnt/praxis" but not a whole component, so it falls back
    // to "/". "/tmp/../home/shared/f" is resolved before the lookup and lands in /home/shared.
    const struct
    {
        const char *path;
        const char *mountPoint;
    } cases[] = {
        {"/home/user/a.txt", "/"},
        {"/mnt/praxis/x", "/mnt/praxis"},
        {"/mnt/praxis", "/mnt/praxis"},
        {"/mnt/praxisneu/x", "/"}, // whole components only
        {"/mnt/praxis/local/y", "/mnt/praxis/local"},
        {"/mnt/archiv alt/2015", "/mnt/archiv alt"},
        {"/tmp/../home/shared/f", "/home/shared"},
    };
    for (const auto &c : cases) {
        const MountEntry *mount = mounts.mountFor(QString::fromUtf8(c.path));
        ASSERT_NE(mount, nullptr) << c.path;
        EXPECT_EQ(mount->mountPoint, QString::fromUtf8(c.mountPoint)) << c.path;
    }
}

TEST(Mounts, NetworkPathsUseTheMountSource)
{
    const MountTable mounts = fixture();
    // The deepest mount's source replaces its mount point and the rest of the path is kept, so
    // "/mnt/praxis/Daten/x.dbf" gives "//fileserver/praxis/Daten/x.dbf". A plain local path, a
    // local mount nested in a share and the ssh mount all give an empty string.
    const struct
    {
        const char *path;
        const char *expected;
    } cases[] = {
        {"/mnt/praxis/Daten/x.dbf", "//fileserver/praxis/Daten/x.dbf"},
        {"/mnt/praxis", "//fileserver/praxis"},
        {"/mnt/archiv alt/2015/a b.txt", "//fileserver/Daten Archiv/2015/a b.txt"},
        {"/home/shared/docs/a.txt", "nas.local:/export/home/docs/a.txt"},
        {"/home/shared/deeper/z", "nas.local:/export/home/sub/z"},
        {"/home/user/a.txt", ""},
        {"/mnt/praxis/local/y", ""}, // a local disk mounted inside the share
        {"/mnt/ssh/file", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(networkPathOf(mounts, QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST(Mounts, LocalDisksAreFixedDiskFileSystems)
{
    const MountTable mounts = fixture();
    // Removability is decided through this callback by device name; here only /dev/sdb1 counts as
    // removable.
    const auto removable = [](const QString &device) { return device == QLatin1String("/dev/sdb1"); };
    // "/mnt/praxis/local/y" is local even though it lies under a share, because the deepest mount
    // decides.
    const struct
    {
        const char *path;
        bool local;
    } cases[] = {
        {"/home/user/a.txt", true},     {"/tmp/x", true},
        {"/boot/efi/EFI", true},        {"/mnt/ntfs/x", true},
        {"/var/lib/container/x", true}, {"/mnt/praxis/x", false},
        {"/home/shared/a", false},      {"/media/stick/a", false},
        {"/media/cdrom/a", false},      {"/mnt/ssh/a", false},
        {"/proc/1/exe", false},         {"/mnt/praxis/local/y", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isOnLocalDisk(mounts, QString::fromUtf8(c.path), removable), c.local) << c.path;
}

TEST(Mounts, ThisMachineHasAMountForTheRoot)
{
    // Reads the live table. Only the root is checked, since all other mounts differ from machine
    // to machine.
    const MountTable mounts = MountTable::current();
    EXPECT_NE(mounts.mountFor(QStringLiteral("/")), nullptr);
}

} // namespace
