/*
 * Tests the file and folder helpers of KVTSys in a fresh temporary folder per test. A helper that
 * fails returns false and posts a message request, which the fixture's MessageRecorder collects so
 * that tests can count the requests and read their kind and text. A file counts as in use when a
 * child process holds it open as its standard input, or when this process holds it open or mapped.
 * The child must be released before the file is used again.
 */
#include "lib/kvtSysUtils.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/RequiredTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class KVTSysFiles : public ::testing::Test
{
protected:
    // Paths are relative to the test's temporary folder.
    QString path(const QString &relative) const { return FDir.path() + QLatin1Char('/') + relative; }

    void write(const QString &relative, const QByteArray &content = "x")
    {
        // Parent folders are created first, so nested names such as src/sub/b.txt can be written
        // directly.
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        // An ASSERT here only leaves this helper, not the test, but a failed open still marks the
        // test as failed.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        // Gives the marker <missing> for a file that cannot be opened, so a comparison fails with
        // a readable value rather than an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool exists(const QString &relative) const { return QFileInfo::exists(path(relative)); }

    // A child process that holds the file open (as its standard input) while it sleeps.
    std::unique_ptr<QProcess> holdOpen(const QString &relative)
    {
        auto child = std::make_unique<QProcess>();
        // The child's standard input is the file, so the file stays open for as long as sleep
        // runs, up to 60 seconds.
        child->setStandardInputFile(path(relative));
        child->start(QStringLiteral("sleep"), {QStringLiteral("60")});
        // EXPECT is used rather than ASSERT, because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(child->waitForStarted());
        return child;
    }

    static void release(QProcess &child)
    {
        child.kill();
        // Waiting for the process to finish ensures the child's handle is closed before the test
        // goes on.
        child.waitForFinished();
    }

    QTemporaryDir FDir;
    kvt::MessageRecorder FMessages;
};

TEST_F(KVTSysFiles, CopyFileOverwritesUnlessFailIfExist)
{
    write(QStringLiteral("a.txt"), "new");
    write(QStringLiteral("b.txt"), "old");
    // With the third argument true, an existing target is kept and the call returns false.
    EXPECT_FALSE(KVTSys::CopyFile(path("a.txt"), path("b.txt"), true, false));
    EXPECT_EQ(read("b.txt"), "old");
    EXPECT_TRUE(KVTSys::CopyFile(path("a.txt"), path("b.txt"), false, false));
    EXPECT_EQ(read("b.txt"), "new");
    EXPECT_TRUE(KVTSys::CopyFile(path("a.txt"), path("c.txt"), true, true)); // with the progress dialog
    EXPECT_EQ(read("c.txt"), "new");
    // The target's folders that do not yet exist are created.
    EXPECT_TRUE(KVTSys::CopyFile(path("a.txt"), path("new/deeper/d.txt"), true, false));
    EXPECT_EQ(read("new/deeper/d.txt"), "new");
    // None of these calls posted a message.
    EXPECT_TRUE(FMessages.requests().empty());
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // nothing left aside
}

TEST_F(KVTSysFiles, FailuresAreShownAndGiveFalse)
{
    EXPECT_FALSE(KVTSys::CopyFile(path("missing.txt"), path("x.txt"), false, false));
    EXPECT_FALSE(KVTSys::MoveFile(path("missing.txt"), path("x.txt"), false));
    EXPECT_FALSE(KVTSys::DelFile(path("missing.txt")));
    EXPECT_FALSE(KVTSys::DelDir(path("missing")));
    // Each failure posts one message, and the first is an error saying the file was not found.
    ASSERT_EQ(FMessages.requests().size(), 4u);
    EXPECT_EQ(FMessages.requests()[0].kind, kvt::MessageKind::Error);
    EXPECT_TRUE(FMessages.requests()[0].text.contains(QStringLiteral("wurde nicht gefunden")));
    EXPECT_FALSE(exists("x.txt"));
}

TEST_F(KVTSysFiles, MoveFileAndDelFile)
{
    write(QStringLiteral("a.txt"), "a");
    write(QStringLiteral("b.txt"), "b");
    // The target exists and the third argument forbids overwriting it.
    EXPECT_FALSE(KVTSys::MoveFile(path("a.txt"), path("b.txt"), true));
    EXPECT_TRUE(KVTSys::MoveFile(path("a.txt"), path("b.txt"), false));
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_EQ(read("b.txt"), "a");
    QDir().mkpath(path("folder"));
    // A target that is an existing folder receives the file under its own name.
    EXPECT_TRUE(KVTSys::MoveFile(path("b.txt"), path("folder"), false)); // into an existing folder
    EXPECT_EQ(read("folder/b.txt"), "a");
    EXPECT_TRUE(KVTSys::DelFile(path("folder/b.txt")));
    EXPECT_FALSE(exists("folder/b.txt"));
}

TEST_F(KVTSysFiles, FilesInUseAreNeitherDeletedNorMoved)
{
    write(QStringLiteral("used.txt"), "u");
    auto child = holdOpen(QStringLiteral("used.txt"));
    // The child's open handle counts as in use, so deleting and moving are both refused, each with
    // one message that mentions another process.
    EXPECT_TRUE(KVTSys::IsFileInUse(path("used.txt")));
    EXPECT_FALSE(KVTSys::DelFile(path("used.txt")));
    EXPECT_FALSE(KVTSys::MoveFile(path("used.txt"), path("other.txt"), false));
    EXPECT_TRUE(exists("used.txt"));
    EXPECT_FALSE(exists("other.txt"));
    ASSERT_EQ(FMessages.requests().size(), 2u);
    EXPECT_TRUE(FMessages.requests()[0].text.contains(QStringLiteral("anderen Prozess")));
    release(*child);
    // After release nothing holds the file, and a file that does not exist is not in use either.
    EXPECT_FALSE(KVTSys::IsFileInUse(path("used.txt")));
    EXPECT_FALSE(KVTSys::IsFileInUse(path("missing.txt")));
    EXPECT_TRUE(KVTSys::DelFile(path("used.txt")));
}

TEST_F(KVTSysFiles, FilesThisProcessHoldsOpenOrMappedAreInUse)
{
    write(QStringLiteral("eigen.txt"), "e");
    QFile held(path("eigen.txt"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    // An open handle of this process itself also counts as in use.
    EXPECT_TRUE(KVTSys::IsFileInUse(path("eigen.txt")));
    EXPECT_FALSE(KVTSys::DelFile(path("eigen.txt")));
    uchar *mapped = held.map(0, 1);
    ASSERT_NE(mapped, nullptr);
    held.close(); // only mapped now
    // A mapping alone still counts as in use after the handle is closed.
    EXPECT_TRUE(KVTSys::IsFileInUse(path("eigen.txt")));
    EXPECT_FALSE(KVTSys::DelFile(path("eigen.txt")));
    EXPECT_TRUE(exists("eigen.txt"));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    held.unmap(mapped);
    held.close();
    // With the mapping gone and the file closed, it is free again.
    EXPECT_FALSE(KVTSys::IsFileInUse(path("eigen.txt")));
    EXPECT_TRUE(KVTSys::DelFile(path("eigen.txt")));
}

TEST_F(KVTSysFiles, FolderOperations)
{
    write(QStringLiteral("src/a.txt"), "a");
    write(QStringLiteral("src/.hidden"), "h");
    write(QStringLiteral("src/sub/b.txt"), "b");

    // Doubled and trailing slashes are accepted, and hidden files and subfolders are copied.
    EXPECT_TRUE(KVTSys::CopyDir(path("src//"), path("copy/")));
    EXPECT_EQ(read("copy/a.txt"), "a");
    EXPECT_EQ(read("copy/.hidden"), "h");
    EXPECT_EQ(read("copy/sub/b.txt"), "b");

    // Onto an existing folder of another name: inside it; of the same name: merged.
    EXPECT_TRUE(KVTSys::CopyDir(path("src"), path("copy")));
    // copy already exists under another name, so src is copied into it as copy/src.
    EXPECT_EQ(read("copy/src/sub/b.txt"), "b");
    write(QStringLiteral("target/src/keep.txt"), "k");
    write(QStringLiteral("target/src/a.txt"), "old");
    // Moving onto the existing target/src merges: a.txt is overwritten, keep.txt stays, sub is
    // added, and the source folder is removed.
    EXPECT_TRUE(KVTSys::MoveDir(path("src"), path("target/src"), false));
    EXPECT_FALSE(exists("src"));
    EXPECT_EQ(read("target/src/a.txt"), "a");
    EXPECT_EQ(read("target/src/keep.txt"), "k");
    EXPECT_EQ(read("target/src/sub/b.txt"), "b");

    // moved does not exist yet, so copy is moved there whole, its inner src folder included.
    EXPECT_TRUE(KVTSys::MoveDir(path("copy"), path("moved"), true));
    EXPECT_EQ(read("moved/src/a.txt"), "a");
    // Copying a folder into its own subfolder is refused, and that refusal posts the only message
    // of this test.
    EXPECT_FALSE(KVTSys::CopyDir(path("moved"), path("moved/inner")));
    EXPECT_TRUE(KVTSys::DelDir(path("moved//")));
    EXPECT_FALSE(exists("moved"));
    EXPECT_EQ(FMessages.requests().size(), 1u);
}

TEST_F(KVTSysFiles, WildcardSets)
{
    write(QStringLiteral("src/a.dbf"), "a");
    write(QStringLiteral("src/B.DBF"), "b");
    write(QStringLiteral("src/c.txt"), "c");
    write(QStringLiteral("src/d.dbf/inner.txt"), "folder named like a table");

    // The pattern matches names regardless of case and also matches the folder d.dbf, which is
    // copied with its content.
    EXPECT_TRUE(KVTSys::CopyWildcard(path("src/*.dbf"), path("copies"), false));
    EXPECT_EQ(read("copies/a.dbf"), "a");
    EXPECT_EQ(read("copies/B.DBF"), "b");
    EXPECT_EQ(read("copies/d.dbf/inner.txt"), "folder named like a table");
    EXPECT_FALSE(exists("copies/c.txt"));

    // '?' stands for one character, so c.txt matches, and moving removes it from src.
    EXPECT_TRUE(KVTSys::MoveWildcard(path("src/?.txt"), path("texts"), true));
    EXPECT_EQ(read("texts/c.txt"), "c");
    EXPECT_FALSE(exists("src/c.txt"));

    // Deleting *.DBF empties copies, the folder d.dbf included.
    EXPECT_TRUE(KVTSys::DelWilcard(path("copies/*.DBF")));
    EXPECT_EQ(QDir(path("copies")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
    EXPECT_TRUE(FMessages.requests().empty());
}

TEST_F(KVTSysFiles, MoveAllFilesMovesEverythingAndRemovesTheSource)
{
    write(QStringLiteral("from/a.txt"), "a");
    write(QStringLiteral("from/.hidden"), "h");
    write(QStringLiteral("from/sub/b.txt"), "b");
    QString errors = QStringLiteral("stale");
    // The missing parent folders of the target are created, and the trailing slashes are accepted.
    EXPECT_TRUE(KVTSys::MoveAllFiles(path("from"), path("to/new//"), errors, false));
    // The error text is reset at the start, so the old value does not survive a run without
    // failures.
    EXPECT_EQ(errors, QString());
    // The emptied source folder is removed.
    EXPECT_FALSE(exists("from"));
    EXPECT_EQ(read("to/new/a.txt"), "a");
    EXPECT_EQ(read("to/new/.hidden"), "h");
    EXPECT_EQ(read("to/new/sub/b.txt"), "b");
}

TEST_F(KVTSysFiles, MoveAllFilesOfEmptyAndMissingSources)
{
    QDir().mkpath(path("empty"));
    QString errors;
    // An empty source still creates the target and removes the source.
    EXPECT_TRUE(KVTSys::MoveAllFiles(path("empty/"), path("made"), errors, false));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(exists("empty"));
    EXPECT_TRUE(QFileInfo(path("made")).isDir());

    // A source that does not exist counts as success and creates nothing.
    EXPECT_TRUE(KVTSys::MoveAllFiles(path("missing"), path("notmade"), errors, false));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(exists("notmade"));
}

TEST_F(KVTSysFiles, MoveAllFilesListsWhatCouldNotBeMoved)
{
    write(QStringLiteral("from/a.txt"), "a");
    write(QStringLiteral("from/locked.txt"), "l");
    write(QStringLiteral("from/z.txt"), "z");
    write(QStringLiteral("to/z.txt"), "existing");
    auto child = holdOpen(QStringLiteral("from/locked.txt"));
    QString errors;
    // Moving continues past failures: a.txt is moved, while the locked file and z.txt, whose
    // target already exists, stay behind and make the call return false.
    EXPECT_FALSE(KVTSys::MoveAllFiles(path("from"), path("to"), errors, true));
    release(*child);
    // Each file left behind adds its path followed by ' konnte nicht verschoben werden.' and CR
    // LF.
    EXPECT_EQ(errors, path("from/locked.txt") + QStringLiteral(" konnte nicht verschoben werden.\r\n") +
                          path("from/z.txt") + QStringLiteral(" konnte nicht verschoben werden.\r\n"));
    EXPECT_EQ(read("to/a.txt"), "a");
    // The existing target file is not overwritten.
    EXPECT_EQ(read("to/z.txt"), "existing");
    EXPECT_TRUE(exists("from/locked.txt"));
    EXPECT_TRUE(exists("from/z.txt"));
}

TEST_F(KVTSysFiles, FindAllFilesListsSubfoldersFirst)
{
    for (const char *name : {"b.dbf", "a.txt", "sub1/x.dbf", "sub1/deep/y.DBF", "sub2/z.dbf", "sub2/n.txt"})
        write(QString::fromLatin1(name));
    // FindAllFiles appends to the list, so the entry already in it stays first.
    QStringList files{QStringLiteral("kept")};
    KVTSys::FindAllFiles(files, FDir.path(), QStringLiteral("*.dbf"), true);
    // For each folder, the files of its subfolders come before its own files. The pattern ignores
    // case, so y.DBF is found as well.
    EXPECT_EQ(files, (QStringList{"kept", path("sub1/deep/y.DBF"), path("sub1/x.dbf"), path("sub2/z.dbf"),
                                  path("b.dbf")}));
    files.clear();
    // Without recursion and with *.*, only the top folder's files are listed, and the trailing
    // slash is accepted.
    KVTSys::FindAllFiles(files, FDir.path() + QLatin1Char('/'), QStringLiteral("*.*"), false);
    EXPECT_EQ(files, (QStringList{path("a.txt"), path("b.dbf")}));

    QStringList folders;
    KVTSys::FindAllFolders(folders, FDir.path(), QStringLiteral("SUB*"));
    // Folder names match regardless of case and are returned with a trailing slash.
    EXPECT_EQ(folders, (QStringList{path("sub1/"), path("sub2/")}));
}

TEST_F(KVTSysFiles, FilesCountIncludesHiddenButNeverFolders)
{
    write(QStringLiteral("only/sub/a.txt"));
    write(QStringLiteral("only/sub/.b"));
    write(QStringLiteral("only/sub/deeper/c"));
    // only holds nothing but a folder, so without recursion it has 0 files. With recursion the
    // count is 3, the hidden .b included.
    EXPECT_EQ(KVTSys::GetFilesCountFromDir(path("only"), false), 0);
    EXPECT_EQ(KVTSys::GetFilesCountFromDir(path("only//"), true), 3);
    EXPECT_EQ(KVTSys::GetFilesCountFromDir(path("only/sub"), false), 2);
    // A folder that does not exist gives 0 rather than an error.
    EXPECT_EQ(KVTSys::GetFilesCountFromDir(path("missing"), true), 0);
}

TEST_F(KVTSysFiles, LinkedFoldersDoNotRecurseForever)
{
    write(QStringLiteral("tree/a.txt"));
    // tree/back points back at tree, which forms a loop.
    ASSERT_TRUE(QFile::link(path("tree"), path("tree/back")));
    QStringList files;
    KVTSys::FindAllFiles(files, path("tree"), QStringLiteral("*"), true);
    // The link is not followed, so a.txt is found only once.
    EXPECT_EQ(files, QStringList{path("tree/a.txt")});
    EXPECT_EQ(KVTSys::GetFilesCountFromDir(path("tree"), true), 1);
    EXPECT_TRUE(KVTSys::CopyDir(path("tree"), path("copy")));
    // CopyDir recreates the link as a link, still pointing at the original tree.
    EXPECT_EQ(QFile::symLinkTarget(path("copy/back")), path("tree"));
    EXPECT_TRUE(KVTSys::DelDir(path("copy")));
    EXPECT_TRUE(exists("tree/a.txt")); // the link went, not what it points to
}

TEST_F(KVTSysFiles, SimpleFileTests)
{
    write(QStringLiteral("file.txt"));
    write(QStringLiteral("ro.txt"));
    // Mode 0444 makes the file read-only for everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(path("ro.txt")).constData(), 0444), 0);
    EXPECT_TRUE(KVTSys::IsDirectory(FDir.path()));
    EXPECT_FALSE(KVTSys::IsDirectory(path("file.txt")));
    EXPECT_FALSE(KVTSys::IsDirectory(path("missing")));
    EXPECT_TRUE(KVTSys::IsReadOnly(path("ro.txt")));
    EXPECT_FALSE(KVTSys::IsReadOnly(path("file.txt")));
    // A path that does not exist is neither a folder nor read-only.
    EXPECT_FALSE(KVTSys::IsReadOnly(path("missing")));
}

TEST_F(KVTSysFiles, FileDateIsLocalTimeInTwoSecondSteps)
{
    write(QStringLiteral("dated.txt"));
    QFile file(path("dated.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2015, 1, 15), QTime(14, 3, 7, 500)),
                                 QFileDevice::FileModificationTime));
    file.close();
    // A modification time of 14:03:07.5 comes back as 14:03:06, so the time is taken down to an
    // even second and given in local time.
    EXPECT_EQ(KVTSys::DateTimeToIsoDateTime(KVTSys::GetFileDate(path("dated.txt"))),
              QStringLiteral("2015-01-15T14:03:06"));
    // A file that does not exist throws EConvertError instead of returning a date.
    EXPECT_THROW(KVTSys::GetFileDate(path("missing.txt")), EConvertError);
}

TEST_F(KVTSysFiles, CreateLinkWritesAValidLauncher)
{
    // A .lnk name is given, but a .desktop file with the same base name is written beside it and
    // made executable.
    KVTSys::CreateLink(QStringLiteral("/opt/kvt/verbinto"), QStringLiteral("-a \"b c\""),
                       QStringLiteral("/opt/kvt"), path("Verbinto.lnk"),
                       QStringLiteral("/opt/kvt/verbinto.png"), 0);
    const QString launcher = path("Verbinto.desktop");
    ASSERT_TRUE(QFileInfo::exists(launcher));
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());
    const QByteArray text = read("Verbinto.desktop");
    // Exec holds the program followed by the arguments as given, quotes kept. Path holds the
    // working folder, and Name the base name of the link.
    EXPECT_TRUE(text.contains("Exec=/opt/kvt/verbinto -a \"b c\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Path=/opt/kvt\n"));
    EXPECT_TRUE(text.contains("Icon=/opt/kvt/verbinto.png\n"));
    EXPECT_TRUE(text.contains("Name=Verbinto\n"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validity check needs desktop-file-validate, which comes from desktop-file-utils.
    KVT_REQUIRE_TOOL(!validator.isEmpty(), "desktop-file-validate", "desktop-file-utils");
    QProcess validate;
    validate.start(validator, {launcher});
    ASSERT_TRUE(validate.waitForFinished(30000));
    // Exit code 0 means the validator accepted the file, and its output explains any refusal.
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
}

} // namespace
