/*
 * Checks that a copy over an existing file fails without harm. The test-support size limit stops
 * the write after 1024 bytes of the 64 KiB source. The test then inspects the error text, the old
 * target's content and the folder listing.
 */
#include "platform/os/FileOperation.h"

#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvt::os;

namespace {

QByteArray contentOf(const QString &fileName)
{
    QFile file(fileName);
    // On failure the marker text is returned, so a vanished target shows up as a content mismatch
    // rather than as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<fehlt>");
}

void writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// An overwritten target is written aside first: a copy that fails half-way keeps the old target,
// leaves nothing aside and names the reason.
TEST(FileOperation, AFailedCopyKeepsTheTargetLeavesNothingAsideAndNamesTheReason)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("gross.bin"));
    const QString target = dir.filePath(QStringLiteral("ziel.bin"));
    writeFile(source, QByteArray(64 * 1024, 'n'));
    writeFile(target, "alt");
    FileOperationResult result;
    {
        // The limit is scoped to this block, so it is lifted again before the checks below read
        // the files.
        const kvt::test::FileSizeLimit limit(1024);
        result = runFileOperation({FileOperationKind::Copy, source, target, false, {}, nullptr});
    }
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("„%1“ konnte nicht kopiert werden: ").arg(source)))
        << result.error.toStdString();
    EXPECT_GT(result.error.size(), QStringLiteral("„%1“ konnte nicht kopiert werden: ").arg(source).size())
        << "the reason is missing";
    EXPECT_EQ(contentOf(target), QByteArray("alt"));
    // Exactly two files, source and target, means no temporary copy was left beside the target.
    // QDir::Hidden makes dot-named leftovers count too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

} // namespace
