#include "platform/os/FileUsage.h"

#include "platform/os/FileOperation.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvt::os;

namespace {

// A file is in use, as an exclusive open on the original platform would find, while any process
// (ours included) holds it open or has it mapped - a running program has its executable mapped.
class FileUsageTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString path(const QString &name) const { return FDir.filePath(name); }

    QString write(const QString &name)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("inhalt");
        return file.fileName();
    }

    static bool deleted(const QString &fileName)
    {
        return runFileOperation({FileOperationKind::Delete, fileName, QString(), false, {}, nullptr}).ok;
    }

    QTemporaryDir FDir;
};

TEST_F(FileUsageTest, FileHeldOpenByThisProcessIsInUse)
{
    const QString fileName = write(QStringLiteral("offen.txt"));
    {
        QFile held(fileName);
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        EXPECT_TRUE(isFileInUse(fileName));
        EXPECT_FALSE(deleted(fileName));
        EXPECT_TRUE(QFileInfo::exists(fileName));
    }
    EXPECT_FALSE(isFileInUse(fileName));
    EXPECT_TRUE(deleted(fileName));
}

TEST_F(FileUsageTest, FileOnlyMappedByThisProcessIsInUse)
{
    const QString fileName = write(QStringLiteral("abgebildet.bin"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    uchar *mapped = file.map(0, file.size());
    ASSERT_NE(mapped, nullptr);
    file.close(); // the mapping outlives the handle
    EXPECT_TRUE(isFileInUse(fileName));
    EXPECT_FALSE(deleted(fileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.unmap(mapped));
    file.close();
    EXPECT_FALSE(isFileInUse(fileName));
}

TEST_F(FileUsageTest, ExecutableOfARunningProgramIsInUse)
{
    // A copy of sleep, so that no other process maps the same file.
    const QString program = path(QStringLiteral("schlafen"));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
    QProcess child;
    child.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    EXPECT_TRUE(isFileInUse(program));
    EXPECT_FALSE(deleted(program));
    child.kill();
    child.waitForFinished();
    EXPECT_FALSE(isFileInUse(program));
    EXPECT_TRUE(deleted(program));
}

TEST_F(FileUsageTest, MissingOrUnusedFileIsNotInUse)
{
    EXPECT_FALSE(isFileInUse(path(QStringLiteral("fehlt.txt"))));
    EXPECT_FALSE(isFileInUse(write(QStringLiteral("frei.txt"))));
}

} // namespace
