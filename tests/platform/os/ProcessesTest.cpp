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
    EXPECT_FALSE(processImagePath(0).opened);
}

TEST(Processes, TerminateEndsAChildAndWaits)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = quint32(child.processId());
    EXPECT_EQ(terminateProcess(pid), TerminateResult::Ended);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(terminateProcess(pid), TerminateResult::NotOpened);
}

} // namespace
