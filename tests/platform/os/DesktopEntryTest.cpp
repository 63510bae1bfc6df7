/*
 * Tests the desktop-entry helpers: naming and writing launcher files, turning an Exec line into an
 * argument list, and finding a MIME type's default application through the XDG folders. The
 * database test points every XDG variable at a temporary folder through EnvironmentGuard.
 * EnvironmentGuard records each variable's earlier state before overwriting it and restores all of
 * them when destroyed, so later tests see the untouched environment. writeFile creates missing
 * parent folders first, so tests can write straight into nested paths such as data/applications.
 */
#include "platform/os/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvt::os;

namespace {

// A failed open ends only this helper, because ASSERT_* returns from the enclosing void function;
// the calling test keeps running.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Sets environment variables for one test and restores them.
class EnvironmentGuard
{
public:
    void set(const char *name, const QString &value)
    {
        // Stores whether the variable existed as well as its value, so the destructor can tell an
        // unset variable from one that was set to an empty string.
        FSaved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value.toUtf8());
    }
    ~EnvironmentGuard()
    {
        // Restores newest first. A variable set twice therefore ends with the value from before
        // the first set, not the value the second set saved.
        for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> FSaved;
};

// A .lnk suffix is replaced in any letter case, a name without a suffix gets .desktop appended,
// and a name that already ends in .desktop comes back unchanged.
TEST(DesktopEntry, LauncherNameReplacesLnk)
{
    EXPECT_EQ(launcherFileName(QStringLiteral("/d/Verbinto.lnk")), QStringLiteral("/d/Verbinto.desktop"));
    EXPECT_EQ(launcherFileName(QStringLiteral("/d/Verbinto.LNK")), QStringLiteral("/d/Verbinto.desktop"));
    EXPECT_EQ(launcherFileName(QStringLiteral("/d/Verbinto")), QStringLiteral("/d/Verbinto.desktop"));
    EXPECT_EQ(launcherFileName(QStringLiteral("/d/V.desktop")), QStringLiteral("/d/V.desktop"));
}

TEST(DesktopEntry, LauncherPassesValidationAndKeepsItsArguments)
{
    QTemporaryDir dir;
    LauncherEntry launcher;
    launcher.name = QStringLiteral("Verbinto Prüfung");
    launcher.target = QStringLiteral("/opt/kvt/bin/verbinto tool");
    // Mixes quotes, backslashes, a percent sign and a dollar sign, all of which the Exec syntax
    // treats specially. The round trip through launcherText and expandExec shows that each is
    // escaped and survives.
    launcher.arguments = QStringLiteral("--ini \"C:\\Daten\\a b.ini\" 100% $HOME");
    launcher.workDir = QStringLiteral("/opt/kvt");
    launcher.icon = QStringLiteral("/opt/kvt/verbinto.png");
    const QString path = dir.filePath(QStringLiteral("verbinto.desktop"));
    writeFile(path, launcherText(launcher));

    // The validator is optional; where it is not installed, only the read-back checks below run.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess validate;
        validate.start(validator, {path});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        // Any printed warning makes the output non-empty, so this also catches warnings that leave
        // the exit code at 0.
        EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty());
    }
    EXPECT_EQ(desktopEntryValue(path, QStringLiteral("Name")), launcher.name);
    EXPECT_EQ(desktopEntryValue(path, QStringLiteral("Path")), launcher.workDir);
    const QStringList command = expandExec(desktopEntryValue(path, QStringLiteral("Exec")), QString());
    // The trailing empty element is the empty file passed to expandExec. It is appended just as in
    // the viewer case of ExecFieldCodes, since the written Exec carries no file field code.
    EXPECT_EQ(command, (QStringList{launcher.target, "--ini", "C:\\Daten\\a b.ini", "100%", "$HOME", ""}));
}

TEST(DesktopEntry, ExecFieldCodes)
{
    const QString file = QStringLiteral("/tmp/a b.txt");
    // %U becomes a file URL with the space encoded as %20. In the next line %f gives the plain
    // path, %i disappears because no icon is given, and %% becomes a literal percent.
    EXPECT_EQ(expandExec(QStringLiteral("gedit %U"), file), (QStringList{"gedit", "file:///tmp/a%20b.txt"}));
    EXPECT_EQ(expandExec(QStringLiteral("\"/opt/my app\" --new %f %i %%x"), file),
              (QStringList{"/opt/my app", "--new", file, "%x"}));
    // Without any file field code, the file is appended as the last argument.
    EXPECT_EQ(expandExec(QStringLiteral("viewer"), file), (QStringList{"viewer", file}));
}

TEST(DesktopEntry, DefaultApplicationFromTheDesktopDatabase)
{
    QTemporaryDir dir;
    EnvironmentGuard env;
    env.set("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")));
    env.set("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("etc")));
    env.set("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")));
    // The shared MIME database stays reachable behind our own folder.
    env.set("XDG_DATA_DIRS", dir.filePath(QStringLiteral("system")) + QStringLiteral(":/usr/share"));
    const QString apps = dir.filePath(QStringLiteral("data/applications/"));
    writeFile(apps + QStringLiteral("kvt-viewer.desktop"),
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/opt/viewer --show %f\n");
    writeFile(apps + QStringLiteral("kvt-editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=/opt/editor %U\n");
    writeFile(dir.filePath(QStringLiteral("system/applications/mimeinfo.cache")),
              "[MIME Cache]\ntext/plain=kvt-editor.desktop;\ntext/csv=kvt-editor.desktop;\n");

    // Without a default in mimeapps.list the cache decides; the id is found in any applications folder.
    EXPECT_EQ(defaultApplicationFile(QStringLiteral("text/csv")),
              apps + QStringLiteral("kvt-editor.desktop"));

    // mimeapps.list wins, and a subtype (text/x-log is a text/plain) finds its parent's default.
    writeFile(dir.filePath(QStringLiteral("config/mimeapps.list")),
              "[Added Associations]\ntext/plain=kvt-editor.desktop;\n"
              "[Default Applications]\ntext/plain=missing.desktop;kvt-viewer.desktop\n");
    // missing.desktop comes first in the default list but has no file, so the next id, kvt-viewer,
    // is taken. The Added Associations entry for kvt-editor does not outrank the defaults.
    EXPECT_EQ(defaultApplicationFile(QStringLiteral("text/x-log")),
              apps + QStringLiteral("kvt-viewer.desktop"));

    const QString doc = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(doc, "hello\n");
    // notes.txt resolves to the viewer, whose Exec "/opt/viewer --show %f" expands with %f
    // replaced by the document path.
    EXPECT_EQ(defaultApplicationCommand(doc), (QStringList{"/opt/viewer", "--show", doc}));
    // An extension with no association, on a file that was never written, yields nullopt rather
    // than an empty command.
    EXPECT_EQ(defaultApplicationCommand(dir.filePath(QStringLiteral("x.unknownext"))), std::nullopt);
}

} // namespace
