/*
 * Exercises process enumeration, image path and name resolution, and termination, using this test
 * process and a child sleep. The snapshot test expects entries sorted by pid and this binary to be
 * named test_os. The name test feeds processImageName synthetic inputs, so it needs no real
 * process.
 */
#include "platform/os/Processes.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace kvt::os;

namespace {

TEST(Processes, SnapshotHoldsThisProcessWithItsParent)
{
    const auto snapshot = processSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    const auto self = std::find_if(snapshot->begin(), snapshot->end(),
                                   [](const ProcessEntry &e) { return e.pid == quint32(::getpid()); });
    ASSERT_NE(self, snapshot->end());
    EXPECT_EQ(self->parentPid, quint32(::getppid()));
    EXPECT_EQ(self->exeName, QStringLiteral("test_os"));
    EXPECT_TRUE(std::is_sorted(snapshot->begin(), snapshot->end(),
                               [](const ProcessEntry &a, const ProcessEntry &b) { return a.pid < b.pid; }));
}

TEST(Processes, ImagePathOfThisProcess)
{
    const ImagePath image = processImagePath(quint32(::getpid()));
    EXPECT_TRUE(image.opened);
    EXPECT_EQ(image.path, QCoreApplication::applicationFilePath());
    // pid 0 cannot be opened, so opened stays false.
    EXPECT_FALSE(processImagePath(0).opened);
}

TEST(Processes, ImageNameFallsBackToTheFullCommandName)
{
    // exe link target, kernel name (cut to 15 characters), command line: image name
    struct Case
    {
        const char *exe, *comm;
        QByteArray cmdline;
        const char *name;
    } cases[] = {
        {"/opt/kvt/verbindungspruefung", "verbindungsprue", "./verbindungspruefung\0-x\0",
         "verbindungspruefung"},
        {"", "verbindungsprue", QByteArray("/opt/kvt/verbindungspruefung\0-x\0", 33), "verbindungspruefung"},
        {"", "verbindungsprue", QByteArray(), "verbindungsprue"}, // zombie: no command line
        {"", "verbindungsprue", QByteArray("sshd: anna\0", 11),
         "verbindungsprue"}, // a title, not the program
        {"", "kworker/0:1", QByteArray(), "kworker/0:1"},
        {"", "bash", QByteArray("-bash\0", 6), "bash"}, // short names are whole
    };
    for (const Case &c : cases)
        EXPECT_EQ(processImageName(QString::fromUtf8(c.exe), QString::fromUtf8(c.comm), c.cmdline),
                  QString::fromUtf8(c.name))
            << c.comm;
}

TEST(Processes, TerminateEndsAChildAndWaits)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = quint32(child.processId());
    // Ended means terminateProcess waited for the end. The child then reports a crash exit because
    // it died by a signal.
    EXPECT_EQ(terminateProcess(pid), TerminateResult::Ended);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Once waitForFinished has reaped the child, its pid names no process, so it cannot be opened.
    EXPECT_EQ(terminateProcess(pid), TerminateResult::NotOpened);
}

} // namespace
