/*
 * Checks the KVTSys path and file-information helpers on a POSIX host. It covers deriving a parent
 * folder, finding the desktop folder through the XDG user-dirs file, passing names through
 * ConvertPathToUNC unchanged, the type description given for a file, and the version text read
 * from files. Tests that override HOME or XDG variables read the result first and restore the
 * variables before any expectation runs. The Windows-executable test compiles real binaries and is
 * guarded by KVT_REQUIRE_TOOL, which needs both cross tools on PATH.
 */
#include "lib/kvtSysUtils.h"
#include "tests/support/RequiredTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(KVTSysPaths, ParentFolder)
{
    // Each case pairs an input with its expected parent, which always ends in a slash. A bare name
    // yields itself plus a slash ("name" -> "name/"), the root stays "/", and a doubled trailing
    // slash collapses ("a//" -> "a/").
    const struct
    {
        const char *folder;
        const char *parent;
    } cases[] = {{"/a/b/", "/a/"}, {"/a/b", "/a/"},   {"/a", "/"},
                 {"/", "/"},       {"name", "name/"}, {"a//", "a/"}};
    // The input is streamed into the failure message so a failing row can be identified.
    for (const auto &c : cases)
        EXPECT_EQ(KVTSys::GetParentFolder(QLatin1String(c.folder)), QLatin1String(c.parent)) << c.folder;
}

TEST(KVTSysPaths, DesktopFolderIsCreated)
{
    QTemporaryDir home;
    // Both variables are saved so that qputenv can put the previous values back after the call
    // under test.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QDir().mkpath(home.path() + QStringLiteral("/.config"));
    QFile dirs(home.path() + QStringLiteral("/.config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The entry refers to $HOME, so the expected result depends on expanding it against the
    // overridden HOME, which is the temporary folder.
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    dirs.close();
    // The path is read while the overrides are active, and the variables are restored before the
    // expectations run.
    const QString desktop = KVTSys::GetDesktopPath();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    // The result carries a trailing slash. Schreibtisch did not exist before the call, so the
    // isDir check shows that GetDesktopPath creates it.
    EXPECT_EQ(desktop, home.path() + QStringLiteral("/Schreibtisch/"));
    EXPECT_TRUE(QFileInfo(desktop).isDir());
}

TEST(KVTSysPaths, LocalAndNetworkNamesStayUnchanged)
{
    QTemporaryDir dir;
    // A local file, a network name with a leading double slash, a relative name and an empty
    // string must all come back unchanged.
    for (const QString &path : {dir.path() + QStringLiteral("/x.txt"), QStringLiteral("//server/share/x.txt"),
                                QStringLiteral("relative/x.txt"), QString()})
        EXPECT_EQ(KVTSys::ConvertPathToUNC(path, true), path);
    EXPECT_EQ(GetUNCNameOfDrive(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_FALSE(KVTSys::isPathOnLocalDrive(QStringLiteral("//server/share/x.txt")));
    EXPECT_FALSE(KVTSys::isPathOnLocalDrive(QStringLiteral("relative/x.txt")));
    // An existing absolute path under /proc is still reported as not on a local drive.
    EXPECT_FALSE(KVTSys::isPathOnLocalDrive(QStringLiteral("/proc/self/status")));
}

TEST(KVTSysPaths, AssociatedProgramNameIsTheGermanTypeDescription)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello\n");
    file.close();
    // Descriptions come in German: a text file and a folder give their type names, and a missing
    // file gives an empty string.
    EXPECT_EQ(KVTSys::GetAssociatedProgramName(file.fileName()), QStringLiteral("Einfaches Textdokument"));
    EXPECT_EQ(KVTSys::GetAssociatedProgramName(dir.path()), QStringLiteral("Ordner"));
    EXPECT_EQ(KVTSys::GetAssociatedProgramName(dir.filePath(QStringLiteral("missing.txt"))), QString());
    EXPECT_EQ(QLocale().language(), QLocale::system().language()); // the default locale is left as it was
}

#ifdef KVT_VERSION_NOTE_SAMPLE
TEST(KVTSysVersions, OwnProgramsCarryTheirVersion)
{
    const QString program = QStringLiteral(KVT_VERSION_NOTE_SAMPLE);
    // The text form appends the version flags as words after the four version parts.
    EXPECT_EQ(KVTSys::GetFileVersion(program), QStringLiteral("4.19.1.1 debug beta"));
    quint16 v1 = 0, v2 = 0, v3 = 0, v4 = 0;
    // The numeric overload fills the four parts in order and returns true.
    EXPECT_TRUE(KVTSys::GetFileVersion(program, v1, v2, v3, v4));
    EXPECT_EQ((std::array<quint16, 4>{v1, v2, v3, v4}), (std::array<quint16, 4>{4, 19, 1, 1}));
}
#endif

TEST(KVTSysVersions, FilesWithoutVersionData)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A file without version data and a missing file both give the text NoVersionInfo.
    EXPECT_EQ(KVTSys::GetFileVersion(file.fileName()), QStringLiteral("NoVersionInfo"));
    EXPECT_EQ(KVTSys::GetFileVersion(dir.filePath(QStringLiteral("missing"))),
              QStringLiteral("NoVersionInfo"));
    // The outputs are preset to 7 to show that a failed call leaves them untouched.
    quint16 v1 = 7, v2 = 7, v3 = 7, v4 = 7;
    EXPECT_FALSE(KVTSys::GetFileVersion(file.fileName(), v1, v2, v3, v4));
    EXPECT_EQ((std::array<quint16, 4>{v1, v2, v3, v4}), (std::array<quint16, 4>{7, 7, 7, 7}));
}

// Windows executables built here with the MinGW-w64 tools.
TEST(KVTSysVersions, WindowsExecutablesWithFlags)
{
    KVT_REQUIRE_TOOL(
        !QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-gcc")).isEmpty() &&
            !QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres")).isEmpty(),
        "MinGW-w64", "binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64");
    QTemporaryDir dir;
    // Runs a tool in the temporary folder. It counts as success only if the tool finishes within
    // 60 seconds with exit code 0, so a timeout gives false.
    const auto run = [&dir](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    QFile main(dir.filePath(QStringLiteral("main.c")));
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    main.write("int main(void) { return 0; }\n");
    main.close();
    const struct
    {
        const char *flags;
        const char *expected;
    } cases[] = {
        {"0", "4.19.1.1"}, {"0x3F", "4.19.1.1 debug beta private special"}, {"0x24", "4.19.1.1 special"}};
    int n = 0;
    for (const auto &c : cases) {
        // Each case gets its own base name (v1, v2, v3), so files from earlier rounds are never
        // reused.
        const QString name = QStringLiteral("v%1").arg(++n);
        QFile rc(dir.filePath(name + QStringLiteral(".rc")));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        // PRODUCTVERSION (4,19,0,0) differs from FILEVERSION, so a matching text shows that the
        // file version is the one being read.
        rc.write(
            QByteArray("1 VERSIONINFO\nFILEVERSION 4,19,1,1\nPRODUCTVERSION 4,19,0,0\nFILEFLAGSMASK 0x3F\n"
                       "FILEFLAGS ") +
            c.flags + "\nFILEOS 0x40004\nFILETYPE 0x1\nBEGIN\nEND\n");
        rc.close();
        ASSERT_TRUE(run(QStringLiteral("x86_64-w64-mingw32-windres"),
                        {name + QStringLiteral(".rc"), QStringLiteral("-O"), QStringLiteral("coff"),
                         QStringLiteral("-o"), name + QStringLiteral(".o")}));
        ASSERT_TRUE(run(QStringLiteral("x86_64-w64-mingw32-gcc"),
                        {QStringLiteral("main.c"), name + QStringLiteral(".o"), QStringLiteral("-o"),
                         name + QStringLiteral(".exe")}));
        EXPECT_EQ(KVTSys::GetFileVersion(dir.filePath(name + QStringLiteral(".exe"))),
                  QLatin1String(c.expected));
    }
}

} // namespace
