/*
 * Tests text stored at the end of a program file: the text followed by the four bytes of le32(n),
 * where n counts the text plus those four bytes. LoadTrailer reads the last such trailer and
 * AppendTrailer adds one. StoreTextInExecutable builds a new program file beside the old one,
 * keeps the old file under backupExecutableName as a second link, and then puts the new file in
 * place. Several tests swap single steps of kvt::os::TrailerStoreSteps for failing ones. They
 * check that the program stays unchanged and runnable and that no file is left behind. The fixture
 * gives each test its own temporary folder.
 */
#include "app/U_TForm_sql_settings.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "tests/app/DialogFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using kvt::test::le32;

class Trailer : public ::testing::Test
{
protected:
    // Builds a path inside the test's own folder, so names can repeat across tests without
    // clashing.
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
    // Each length counts the text plus the four length bytes. In "one", "[A]\r\n" is 5 bytes, so 5
    // + 4 = 9. In "two" only the last trailer counts, "new!" with 4 + 4 = 8. "empty-trailer" gives
    // an empty text, and 0 in "fresh" means nothing is stored. "below-four" is shorter than the
    // length field itself. 1000 and 0xFFFFFFF0 reach past the file. "short" is too small to hold a
    // length. In "exact" the trailer is the whole file, 2 + 4 = 6.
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
        // The stream starts out non-empty to prove that LoadTrailer leaves it untouched whenever
        // it reports nothing found.
        QByteArray stream("unchanged");
        EXPECT_EQ(LoadTrailer(makeFile(c.name, c.bytes), stream), c.found) << c.name;
        EXPECT_EQ(stream, c.found ? c.text : QByteArray("unchanged")) << c.name;
    }
    QByteArray stream;
    // A missing file and a folder both read as having no trailer.
    EXPECT_FALSE(LoadTrailer(path("missing"), stream));
    EXPECT_FALSE(LoadTrailer(dir.path(), stream));
}

TEST_F(Trailer, AppendTrailerAddsTextAndLength)
{
    const QString file = makeFile("prog", QByteArray("PROGRAM") + le32(0));
    ASSERT_TRUE(AppendTrailer(file, "[CONNECTION]\r\n"));
    // The fresh build's le32(0) stays in place, and the new trailer follows it. "[CONNECTION]\r\n"
    // is 14 bytes, so the length is 14 + 4 = 18.
    EXPECT_EQ(kvt::readFileBytes(file), QByteArray("PROGRAM") + le32(0) + "[CONNECTION]\r\n" + le32(18));
    QByteArray stream;
    ASSERT_TRUE(LoadTrailer(file, stream));
    EXPECT_EQ(stream, QByteArray("[CONNECTION]\r\n"));
    EXPECT_FALSE(AppendTrailer(path("missing"), "x"));
}

TEST(TrailerNames, BackupNameReplacesTheExtension)
{
    // An extension is replaced by "_old.exe". With no extension, "_old.exe" is appended, and a dot
    // in a folder name does not count as an extension.
    EXPECT_EQ(backupExecutableName(QStringLiteral("/opt/tvx/check.exe")),
              QStringLiteral("/opt/tvx/check_old.exe"));
    EXPECT_EQ(backupExecutableName(QStringLiteral("/opt/tvx/verbinto")),
              QStringLiteral("/opt/tvx/verbinto_old.exe"));
    EXPECT_EQ(backupExecutableName(QStringLiteral("/opt/t.v/verbinto")),
              QStringLiteral("/opt/t.v/verbinto_old.exe"));
}

namespace {

// A program that runs: a shell script, ended like a fresh build in four zero bytes (the shell stops
// reading at "exit").
QByteArray runnableProgram()
{
    // The trailing le32(0) marks a fresh build, and the shell stops at "exit" before it reaches
    // those bytes.
    return QByteArray("#!/bin/sh\nexit 0\n") + le32(0);
}

void makeRunnable(const QString &file)
{
    // Group execute is set here so the later checks can show that storing carries both the owner
    // and the group execute rights over to the new file.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

bool runs(const QString &program)
{
    // QProcess::execute returns the exit code, or a negative value when the program cannot start
    // or crashes, so only a clean exit 0 counts as running.
    return QProcess::execute(program, {}) == 0;
}

ino_t inode(const QString &file)
{
    struct stat status = {};
    // Yields 0 when stat fails, so a missing file never matches a real inode taken earlier.
    return ::stat(QFile::encodeName(file).constData(), &status) == 0 ? status.st_ino : 0;
}

// The files of a folder: no temporary file may be left behind.
QStringList filesIn(const QString &folder)
{
    // Hidden files are listed too, so a temporary file whose name starts with a dot would still
    // show up.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST_F(Trailer, StoringBuildsTheNewProgramBesideAndKeepsTheOldAsBackupLink)
{
    const QByteArray built = runnableProgram();
    const QString exe = makeFile("verbinto", built);
    makeRunnable(exe);

    StoreTextInExecutable(exe, "first");
    const ino_t firstInode = inode(exe);
    StoreTextInExecutable(exe, "[CONNECTION]\r\nSERVER=s\r\n");
    const QByteArray stored = kvt::readFileBytes(exe);
    // The second store appends after the first trailer. "first" is 5 + 4 = 9 bytes, and
    // "[CONNECTION]\r\nSERVER=s\r\n" is 24 + 4 = 28.
    EXPECT_EQ(stored, built + "first" + le32(9) + "[CONNECTION]\r\nSERVER=s\r\n" + le32(28));
    EXPECT_EQ(kvt::readFileBytes(backupExecutableName(exe)), built + "first" + le32(9));
    // The backup is the old file itself under a second name, the program a new file.
    EXPECT_EQ(inode(backupExecutableName(exe)), firstInode);
    EXPECT_NE(inode(exe), firstInode);
    EXPECT_TRUE(QFile::permissions(exe).testFlag(QFileDevice::ExeOwner));
    EXPECT_TRUE(QFile::permissions(exe).testFlag(QFileDevice::ExeGroup));
    EXPECT_TRUE(runs(exe));
    // Exactly the program and its backup are present, so no temporary file was left behind.
    EXPECT_EQ(filesIn(dir.path()), QStringList({"verbinto", "verbinto_old.exe"}));
    QByteArray text;
    ASSERT_TRUE(LoadTrailer(exe, text));
    EXPECT_EQ(text, QByteArray("[CONNECTION]\r\nSERVER=s\r\n"));
}

TEST_F(Trailer, ABackupThatCannotBeDeletedStopsStoring)
{
    const QString exe = makeFile("prog.exe", QByteArray("P") + le32(0));
    // A non-empty folder sits at the backup name and cannot be deleted, so storing must stop with
    // that error before the program is touched.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("prog_old.exe/inside")));
    try {
        StoreTextInExecutable(exe, "x");
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Vorherige BAK-Datei konnt nicht gelöscht werden."));
    }
    EXPECT_EQ(kvt::readFileBytes(exe), QByteArray("P") + le32(0));
}

TEST_F(Trailer, AWriteThatDoesNotFitLeavesTheProgramAsItWas)
{
    const QByteArray built(4096, 'p');
    const QString exe = makeFile("prog", built);
    {
        // The limit lets the full copy of the program be written, but not the appended trailer.
        // The write step therefore fails after the temporary file has been filled.
        kvt::test::FileSizeLimit limit(built.size()); // the copy fits, the trailer does not
        try {
            StoreTextInExecutable(exe, "settings that do not fit");
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("unverändert"))) << e.what();
            EXPECT_TRUE(
                e.Message().endsWith(QStringLiteral("Die Verbindungsdaten wurden nicht gespeichert.")))
                << e.what();
        }
    }
    // After the failure the program is byte for byte as before, no backup exists, and the
    // temporary file is gone.
    EXPECT_EQ(kvt::readFileBytes(exe), built);
    EXPECT_FALSE(QFile::exists(backupExecutableName(exe)));
    EXPECT_EQ(filesIn(dir.path()), QStringList{"prog"});
}

namespace {

// Storing with the real steps, one of which fails; every step first checks that the program is in
// place and runs unchanged.
struct FailingStep
{
    const char *step;
    const char *fault; // the part of the message that names what went wrong
};

// Wraps every real step. enter records the step's name and checks that the program is still
// unchanged and runnable. It returns false for the chosen step, so && skips the real call and the
// step fails. seen is held by reference, so the list must outlive the returned steps.
kvt::os::TrailerStoreSteps watchedSteps(const QString &exe, const QByteArray &built, const QString &failing,
                                        QStringList &seen)
{
    const kvt::os::TrailerStoreSteps &real = kvt::os::realTrailerStoreSteps();
    kvt::os::TrailerStoreSteps steps = real;
    // Before each step: the program is there, unchanged and runnable.
    const auto enter = [exe, built, failing, &seen](const char *step) {
        seen << QString::fromLatin1(step);
        EXPECT_EQ(kvt::readFileBytes(exe), built) << "before " << step;
        EXPECT_TRUE(runs(exe)) << "before " << step;
        return failing != QLatin1String(step);
    };
    steps.createTemporary = [=](QTemporaryFile &t) {
        return enter("createTemporary") && real.createTemporary(t);
    };
    steps.write = [=](const QString &p, QFile &t, const QByteArray &x) {
        return enter("write") && real.write(p, t, x);
    };
    steps.copyPermissions = [=](const QString &f, const QString &of) {
        return enter("copyPermissions") && real.copyPermissions(f, of);
    };
    steps.syncToDisk = [=](QFile &f) { return enter("syncToDisk") && real.syncToDisk(f); };
    steps.keepBackup = [=](const QString &p, const QString &b) {
        return enter("keepBackup") && real.keepBackup(p, b);
    };
    steps.replace = [=](const QString &t, const QString &p) {
        return enter("replace") && real.replace(t, p);
    };
    return steps;
}

} // namespace

TEST_F(Trailer, AFailureAtEachStepLeavesARunnableProgramUnderItsName)
{
    const QByteArray built = runnableProgram();
    // "none" runs all six steps in this order. Every other case makes one step fail, and its fault
    // text is a fragment of the message that failure must produce.
    const FailingStep cases[] = {
        {"none", nullptr},
        {"createTemporary", "kann keine neue Programmdatei angelegt werden"},
        {"write", "konnte nicht geschrieben werden"},
        {"copyPermissions", "Rechte"},
        {"syncToDisk", "auf den Datenträger"},
        {"keepBackup", "Sicherung"},
        {"replace", "konnte nicht unter"},
    };
    for (const FailingStep &failure : cases) {
        SCOPED_TRACE(failure.step);
        // Each case gets a fresh folder, so a file left over by one case cannot hide or cause a
        // failure in the next.
        QTemporaryDir folder;
        const QString exe = folder.filePath(QStringLiteral("prog"));
        kvt::writeFileBytes(exe, built);
        makeRunnable(exe);
        QStringList seen;
        const kvt::os::TrailerStoreSteps steps =
            watchedSteps(exe, built, QString::fromLatin1(failure.step), seen);
        if (!failure.fault) {
            StoreTextInExecutable(exe, "[CONNECTION]\r\n", steps);
            EXPECT_EQ(seen, QStringList({"createTemporary", "write", "copyPermissions", "syncToDisk",
                                         "keepBackup", "replace"}));
            EXPECT_EQ(kvt::readFileBytes(exe), built + "[CONNECTION]\r\n" + le32(18));
            EXPECT_TRUE(runs(exe));
            continue;
        }
        try {
            StoreTextInExecutable(exe, "[CONNECTION]\r\n", steps);
            ADD_FAILURE() << "no error";
        } catch (const Exception &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(failure.fault))) << e.what();
            EXPECT_TRUE(
                e.Message().contains(QStringLiteral("Die Programmdatei \"%1\" ist unverändert.").arg(exe)))
                << e.what();
        }
        EXPECT_EQ(kvt::readFileBytes(exe), built);
        EXPECT_TRUE(runs(exe));
        // Only the program remains: a failure at any step removes both the temporary file and any
        // backup it may have made.
        EXPECT_EQ(filesIn(folder.path()), QStringList{"prog"}) << "no backup, no temporary file left";
    }
}

TEST_F(Trailer, ATemporaryFileThatCannotBeRemovedIsNamed)
{
    const QByteArray built = runnableProgram();
    const QString exe = makeFile("prog", built);
    makeRunnable(exe);
    kvt::os::TrailerStoreSteps steps = kvt::os::realTrailerStoreSteps();
    // syncToDisk fails, so storing has to remove the temporary file. remove fails as well, so the
    // file stays behind, and the message must give its full path.
    steps.syncToDisk = [](QFile &) { return false; };
    steps.remove = [](const QString &) { return false; };
    try {
        StoreTextInExecutable(exe, "x", steps);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        const QStringList files = filesIn(dir.path());
        ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
        // The leftover is whichever of the two files is not "prog".
        const QString leftOver =
            dir.filePath(files.at(0) == QLatin1String("prog") ? files.at(1) : files.at(0));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("ist unverändert"))) << e.what();
        EXPECT_TRUE(e.Message().contains(leftOver)) << e.what();
    }
    EXPECT_EQ(kvt::readFileBytes(exe), built);
}
