#include "app/U_TForm_sql_settings.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "tests/app/DialogFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using kvt::test::le32;

class Trailer : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString makeFile(const char *name, const QByteArray &bytes)
    {
        kvt::writeFileBytes(path(name), bytes);
        return path(name);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Trailer, LoadTrailerReadsOnlyTheLastValidTrailer)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool found;
        QByteArray text;
    };
    const QByteArray program("\x7F"
                             "ELF program bytes",
                             18);
    const Case cases[] = {
        {"fresh", program + le32(0), false, {}},
        {"empty-trailer", program + le32(4), true, {}},
        {"one", program + "[A]\r\n" + le32(9), true, "[A]\r\n"},
        {"two", program + "old" + le32(7) + "new!" + le32(8), true, "new!"},
        {"too-long", program + le32(1000), false, {}},
        {"below-four", program + le32(3), false, {}},
        {"negative", program + le32(0xFFFFFFF0u), false, {}},
        {"short", QByteArray("\x05\x00", 2), false, {}},
        {"exact", QByteArray("ab") + le32(6), true, "ab"},
    };
    for (const Case &c : cases) {
        QByteArray stream("unchanged");
        EXPECT_EQ(LoadTrailer(makeFile(c.name, c.bytes), stream), c.found) << c.name;
        EXPECT_EQ(stream, c.found ? c.text : QByteArray("unchanged")) << c.name;
    }
    QByteArray stream;
    EXPECT_FALSE(LoadTrailer(path("missing"), stream));
    EXPECT_FALSE(LoadTrailer(dir.path(), stream));
}

TEST_F(Trailer, AppendTrailerAddsTextAndLength)
{
    const QString file = makeFile("prog", QByteArray("PROGRAM") + le32(0));
    ASSERT_TRUE(AppendTrailer(file, "[CONNECTION]\r\n"));
    EXPECT_EQ(kvt::readFileBytes(file), QByteArray("PROGRAM") + le32(0) + "[CONNECTION]\r\n" + le32(18));
    QByteArray stream;
    ASSERT_TRUE(LoadTrailer(file, stream));
    EXPECT_EQ(stream, QByteArray("[CONNECTION]\r\n"));
    EXPECT_FALSE(AppendTrailer(path("missing"), "x"));
}

TEST(TrailerNames, BackupNameReplacesTheExtension)
{
    EXPECT_EQ(backupExecutableName(QStringLiteral("/opt/tvx/check.exe")),
              QStringLiteral("/opt/tvx/check_old.exe"));
    EXPECT_EQ(backupExecutableName(QStringLiteral("/opt/tvx/verbinto")),
              QStringLiteral("/opt/tvx/verbinto_old.exe"));
    EXPECT_EQ(backupExecutableName(QStringLiteral("/opt/t.v/verbinto")),
              QStringLiteral("/opt/t.v/verbinto_old.exe"));
}

TEST_F(Trailer, StoringMakesAFreshCopyWithTheTrailer)
{
    const QByteArray built = QByteArray("#!/bin/sh\nexit 0\n") + le32(0);
    const QString exe = makeFile("verbinto", built);
    QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ExeGroup);

    StoreTextInExecutable(exe, "first");
    StoreTextInExecutable(exe, "[CONNECTION]\r\nSERVER=s\r\n");
    const QByteArray stored = kvt::readFileBytes(exe);
    EXPECT_EQ(stored, built + "first" + le32(9) + "[CONNECTION]\r\nSERVER=s\r\n" + le32(28));
    EXPECT_EQ(kvt::readFileBytes(backupExecutableName(exe)), built + "first" + le32(9));
    EXPECT_TRUE(QFile::permissions(exe).testFlag(QFileDevice::ExeOwner));
    EXPECT_TRUE(QFile::permissions(exe).testFlag(QFileDevice::ExeGroup));
    QByteArray text;
    ASSERT_TRUE(LoadTrailer(exe, text));
    EXPECT_EQ(text, QByteArray("[CONNECTION]\r\nSERVER=s\r\n"));
}

TEST_F(Trailer, ABackupThatCannotBeDeletedStopsStoring)
{
    const QString exe = makeFile("prog.exe", QByteArray("P") + le32(0));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("prog_old.exe/inside")));
    try {
        StoreTextInExecutable(exe, "x");
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Vorherige BAK-Datei konnt nicht gelöscht werden."));
    }
    EXPECT_EQ(kvt::readFileBytes(exe), QByteArray("P") + le32(0));
}

TEST_F(Trailer, AFailedAppendMovesTheProgramBack)
{
    const QByteArray built(4096, 'p');
    const QString exe = makeFile("prog", built);
    {
        kvt::test::FileSizeLimit limit(built.size()); // the copy fits, the trailer does not
        try {
            StoreTextInExecutable(exe, "settings that do not fit");
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("unverändert"))) << e.what();
        }
    }
    EXPECT_EQ(kvt::readFileBytes(exe), built);
    EXPECT_FALSE(QFile::exists(backupExecutableName(exe)));
}

namespace {

// Storing with real file steps except one that fails once its turn comes.
struct FailingStep
{
    const char *step;  // "copy", "permissions", "append", "remove", "rename"
    int failingCall;   // the how-manieth call of that step fails (1 = the first)
    const char *fault; // the part of the message that names what went wrong
    bool restored;     // the program is back under its own name, unchanged
};

ExecutableFileSteps failing(const FailingStep &failure, int &calls)
{
    const ExecutableFileSteps &real = realExecutableFileSteps();
    ExecutableFileSteps steps = real;
    const QString step = QString::fromLatin1(failure.step);
    const auto fails = [&calls, failure] { return ++calls == failure.failingCall; };
    if (step == QLatin1String("copy"))
        steps.copy = [real, fails](const QString &a, const QString &b) {
            return !fails() && real.copy(a, b);
        };
    if (step == QLatin1String("permissions"))
        steps.copyPermissions = [real, fails](const QString &a, const QString &b) {
            return !fails() && real.copyPermissions(a, b);
        };
    if (step == QLatin1String("append"))
        steps.appendTrailer = [real, fails](const QString &a, const QByteArray &b) {
            return !fails() && real.appendTrailer(a, b);
        };
    if (step == QLatin1String("remove"))
        steps.remove = [real, fails](const QString &a) { return !fails() && real.remove(a); };
    if (step == QLatin1String("rename"))
        steps.rename = [real, fails](const QString &a, const QString &b) {
            return !fails() && real.rename(a, b);
        };
    return steps;
}

TEST_F(Trailer, EveryFailedStepIsReportedAlsoWhenMovingBackFails)
{
    const QByteArray built = QByteArray(64, 'p') + le32(0);
    const FailingStep cases[] = {
        {"copy", 1, "konnte nicht kopiert werden", true},
        {"permissions", 1, "Rechte", true},
        {"append", 1, "konnten nicht in", true},
        // The append fails (the trailer does not fit), then a step of moving back does too.
        {"remove", 1, "konnten nicht in", false},
        {"rename", 2, "konnten nicht in", false},
    };
    for (const FailingStep &failure : cases) {
        SCOPED_TRACE(failure.step);
        QTemporaryDir folder;
        const QString exe = folder.filePath(QStringLiteral("prog"));
        kvt::writeFileBytes(exe, built);
        const QString backup = backupExecutableName(exe);
        int calls = 0;
        ExecutableFileSteps steps = failing(failure, calls);
        if (!failure.restored)
            steps.appendTrailer = [](const QString &, const QByteArray &) { return false; };
        try {
            StoreTextInExecutable(exe, "[CONNECTION]\r\n", steps);
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(failure.fault))) << e.what();
            if (failure.restored) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("nicht gespeichert")) ||
                            e.Message().contains(QStringLiteral("unverändert")))
                    << e.what();
                EXPECT_EQ(kvt::readFileBytes(exe), built);
                EXPECT_FALSE(QFile::exists(backup));
            } else {
                // Where the program is now.
                EXPECT_FALSE(e.Message().contains(QStringLiteral("unverändert"))) << e.what();
                EXPECT_TRUE(e.Message().contains(backup)) << e.what();
                EXPECT_EQ(kvt::readFileBytes(backup), built);
            }
        }
    }
}

} // namespace
