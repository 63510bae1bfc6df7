/*
 * Exercises the KVTSys process helpers on Linux against real child processes. It covers building
 * and running command lines, waiting with a callback that can end the program, opening documents
 * through the desktop database, finding processes by executable name, and killing process trees.
 * The fixture gives each test its own temporary folder and writes executable shell scripts into it
 * that leave marker files. It reads /proc directly to check liveness and parent links without
 * going through the code under test. Tests that start a program without waiting poll a marker for
 * up to ten seconds.
 */
#include "lib/kvtSysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class KVTSysProcesses : public ::testing::Test
{
protected:
    // Builds absolute names inside the per-test folder.
    QString path(const QString &relative) const { return FDir.path() + QLatin1Char('/') + relative; }

    // An executable shell script in the test folder.
    QString script(const QString &name, const QByteArray &body)
    {
        QFile file(path(name));
        // EXPECT is used because ASSERT cannot appear in a function that returns a value; a
        // failure is still reported and the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        // The owner execute bit is added to the existing permissions so the script can be started
        // directly; the shebang line selects /bin/sh.
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path(name);
    }

    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        // Trailing newlines from echo are trimmed. An unreadable file reads as <missing>, which
        // never equals an expected marker, so the polling loops keep going until their deadline.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("<missing>");
    }

    static bool alive(quint32 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // The command name in parentheses may contain spaces or parentheses, so the search starts
        // from the last ')' and the state letter is two characters later. For example, "123 (sh) S
        // 1 ..." gives "S". A missing stat file and a zombie (Z) both count as not alive.
        return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
    }

    // Direct children of pid, from /proc.
    static std::vector<quint32> childrenOf(quint32 pid)
    {
        std::vector<quint32> result;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // After the last ')' the fields start with the state, so fields[1] is the parent pid.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toUInt() == pid)
                result.push_back(entry.toUInt());
        }
        return result;
    }

    // Starts "sh -c command" and waits (at most ten seconds) until it has count children.
    static std::vector<quint32> startWithChildren(QProcess &parent, const QString &command, std::size_t count)
    {
        parent.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        EXPECT_TRUE(parent.waitForStarted());
        const auto pid = quint32(parent.processId());
        std::vector<quint32> children;
        QElapsedTimer timer;
        timer.start();
        // The children are re-read every round until count are present or ten seconds pass.
        // Callers assert on the size, so a slow start shows up as a size failure rather than a
        // hang.
        while ((children = childrenOf(pid)).size() < count && timer.elapsed() < 10000)
            QThread::msleep(10);
        return children;
    }

    // One temporary folder per test, removed together with the fixture.
    QTemporaryDir FDir;
};

TEST_F(KVTSysProcesses, CommandLineQuotesTheProgram)
{
    // The program is always quoted and followed by a space, even with empty parameters. Trailing
    // blanks of the parameters are dropped, but their inner quoting is kept.
    EXPECT_EQ(KVTSys::ExecuteAppCommandLine(QStringLiteral("/opt/a b/prog"), QString()),
              QStringLiteral("\"/opt/a b/prog\" "));
    EXPECT_EQ(KVTSys::ExecuteAppCommandLine(QStringLiteral("/bin/prog"), QStringLiteral("-x \"a b\"   ")),
              QStringLiteral("\"/bin/prog\" -x \"a b\""));
}

TEST_F(KVTSysProcesses, ExecuteAppWaitsInTheRightFolderWithSplitArguments)
{
    QDir().mkpath(path("prog"));
    QDir().mkpath(path("work"));
    // The script writes its working folder and then its argument count and first two arguments, so
    // one file shows both where and how it was started.
    const QString program = script(QStringLiteral("prog/report.sh"), "pwd > \"" + path("out.txt").toUtf8() +
                                                                         "\"\n"
                                                                         "echo \"$#:$1:$2\" >> \"" +
                                                                         path("out.txt").toUtf8() + "\"\n");
    KVTSys::ExecuteApp(program, QStringLiteral("\"a b\" c   "), QString(), true);
    // With no folder given, the program runs in its own folder. The quoted "a b" stays one
    // argument, so the count is 2.
    EXPECT_EQ(read("out.txt"), path("prog").toUtf8() + "\n2:a b:c");

    // The folder is passed with a trailing slash, and pwd prints it without one.
    KVTSys::ExecuteApp(program, QString(), path("work/"), true);
    // The > redirect for pwd rewrites out.txt, so only the lines of this second run remain.
    EXPECT_EQ(read("out.txt"), path("work").toUtf8() + "\n0::");

    // A missing program or folder is not reported.
    KVTSys::ExecuteApp(path("missing"), QString(), QString(), true);
    KVTSys::ExecuteApp(program, QString(), path("nowhere"), true);
}

TEST_F(KVTSysProcesses, ExecuteAppWithoutWaitingStartsTheProgram)
{
    const QString program =
        script(QStringLiteral("touch.sh"), "echo started > \"" + path("mark").toUtf8() + "\"\n");
    // Without waiting the call returns at once, so the marker is polled.
    KVTSys::ExecuteApp(program, QString(), QString(), false);
    QElapsedTimer timer;
    timer.start();
    while (read("mark") != "started" && timer.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(read("mark"), "started");
}

TEST_F(KVTSysProcesses, ExecuteFileRunsAnExecutable)
{
    const QString program = script(QStringLiteral("run.sh"), "echo ran > \"" + path("ran").toUtf8() + "\"\n");
    // The script is started through ExecuteFile, and its marker is polled the same way.
    KVTSys::ExecuteFile(program);
    QElapsedTimer timer;
    timer.start();
    while (read("ran") != "ran" && timer.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(read("ran"), "ran");
}

TEST_F(KVTSysProcesses, WaitHandlerCanEndTheProgram)
{
    int calls = 0;
    quint32 pid = 0;
    QElapsedTimer timer;
    timer.start();
    // sleep 30 would break the 20-second bound below unless the handler's request ends it early.
    KVTSys::ExecuteApp(QStandardPaths::findExecutable(QStringLiteral("sleep")), QStringLiteral("30"),
                       QString(), true, [&](const TProcessInformation &info, bool &terminate) {
                           pid = info.dwProcessId;
                           // On this platform the thread id field carries the process id as well.
                           EXPECT_EQ(info.dwThreadId, info.dwProcessId);
                           EXPECT_EQ(terminate, calls >= 3); // once set it stays set
                           // The third call requests the end, so any later call sees terminate
                           // already true.
                           if (++calls == 3)
                               terminate = true;
                       });
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_GE(calls, 3);
    EXPECT_NE(pid, 0u);
    // Once ExecuteApp has returned, the sleep process must be gone or a zombie.
    EXPECT_FALSE(alive(pid));
}

TEST_F(KVTSysProcesses, ExecAndWaitRunsProgramsAndDocuments)
{
    // An empty name, a missing file and a folder all make ExecAndWait return false.
    EXPECT_FALSE(KVTSys::ExecAndWait(QString(), QString(), 1));
    EXPECT_FALSE(KVTSys::ExecAndWait(path("missing.sh"), QString(), 1));
    EXPECT_FALSE(KVTSys::ExecAndWait(FDir.path(), QString(), 1));

    const QString program = script(QStringLiteral("slow.sh"), "sleep 0.3\necho \"$1|$2|$(pwd)\" > out.txt\n");
    // The parameters are split the way a shell would, so the single quotes keep "y z" together.
    // The script runs in its own folder, and out.txt is read right after the call, so the call
    // must have waited out the script's sleep.
    EXPECT_TRUE(KVTSys::ExecAndWait(program, QStringLiteral("x 'y z'"), 1));
    EXPECT_EQ(read("out.txt"), "x|y z|" + FDir.path().toUtf8());

    // A document opens with its default application from the desktop database.
    const QString opener =
        script(QStringLiteral("opener.sh"), "sleep 0.3\necho \"opened $1\" > opened.txt\n");
    // The XDG variables point into the test folder, so the only default for text/plain is the test
    // opener. They are restored before the expectations run.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
    qputenv("XDG_DATA_HOME", path("data").toUtf8());
    QDir().mkpath(path("config"));
    QDir().mkpath(path("data/applications"));
    QFile list(path("config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/plain=kvt-test-opener.desktop\n");
    list.close();
    QFile entry(path("data/applications/kvt-test-opener.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // %f is replaced by the document's file name, which the opener writes after "opened".
    entry.write("[Desktop Entry]\nType=Application\nName=Opener\nExec=" + opener.toUtf8() + " %f\n");
    entry.close();
    QFile doc(path("doc.txt"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("text\n");
    doc.close();
    // opened.txt is read below without polling, so this call must return only after the opener has
    // written the file.
    const bool opened = KVTSys::ExecAndWait(doc.fileName(), QString(), 1);
    QFile binary(path("data.bin"));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(QByteArray("\x00\x01\x02", 3));
    binary.close();
    // A file with NUL bytes is not text, and no application is registered for it.
    const bool openedWithoutApplication = KVTSys::ExecAndWait(binary.fileName(), QString(), 1);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
    EXPECT_TRUE(opened);
    EXPECT_FALSE(openedWithoutApplication); // no application for application/octet-stream
    EXPECT_EQ(read("opened.txt"), "opened " + doc.fileName().toUtf8());
}

TEST_F(KVTSysProcesses, ProcessIdsByExecutableName)
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = quint32(child.processId());
    // True when the sleep child's pid is among the returned entries.
    const auto has = [pid](const TProcessIDs &ids) {
        return std::any_of(ids.begin(), ids.end(), [pid](const TPID &p) { return p.PID == pid; });
    };
    // The partial name "slee" finds sleep. The entry's AppPath must equal the canonical path with
    // links resolved.
    const TProcessIDs ids = KVTSys::GetProcessIDs(QStringLiteral("slee"));
    EXPECT_TRUE(has(ids));
    for (const TPID &p : ids) {
        if (p.PID == pid) {
            EXPECT_EQ(p.AppPath,
                      QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath());
        }
    }
    // "SLEEP" does not match, so matching is case-sensitive, and an empty name matches nothing.
    EXPECT_FALSE(has(KVTSys::GetProcessIDs(QStringLiteral("SLEEP"))));
    EXPECT_TRUE(KVTSys::GetProcessIDs(QString()).empty());
    // The child is killed so that sleep 60 does not outlive the test.
    child.kill();
    child.waitForFinished();
}

TEST_F(KVTSysProcesses, ProcessFilePath)
{
    // Pid 0 gives an empty path, and the test's own pid gives its own binary.
    EXPECT_EQ(KVTSys::GetProcessFilePath(0), QString());
    EXPECT_EQ(KVTSys::GetProcessFilePath(quint32(::getpid())), QCoreApplication::applicationFilePath());
    QProcess child;
    child.start(QStringLiteral("true"), {});
    ASSERT_TRUE(child.waitForFinished());
    // waitForFinished has reaped the child, so its pid no longer exists.
    EXPECT_EQ(KVTSys::GetProcessFilePath(quint32(child.processId())), QString()); // gone
}

// A process whose executable cannot be read: a zombie (ended, not reaped by its parent).
TEST_F(KVTSysProcesses, ProcessWhoseExecutableCannotBeReadHasAnEmptyPath)
{
    QProcess parent;
    // The shell starts a short-lived child and becomes sleep, which never reaps it.
    parent.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("/bin/true & exec sleep 60")});
    ASSERT_TRUE(parent.waitForStarted());
    // The spaces around the pid match the parent field exactly, so pid 12 cannot match 123.
    const QString parentLine = QStringLiteral(" %1 ").arg(parent.processId());
    quint32 zombie = 0;
    // Up to 500 rounds of 10 ms (about five seconds) are allowed for the child to end and show up
    // among processes named true.
    for (int attempt = 0; attempt < 500 && zombie == 0; ++attempt) {
        for (const TPID &process : KVTSys::GetProcessIDs(QStringLiteral("true"))) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(process.PID));
            const QString text =
                stat.open(QIODevice::ReadOnly) ? QString::fromLatin1(stat.readAll()) : QString();
            // ") Z " followed by the shell's pid marks a zombie child of this shell.
            if (text.contains(QStringLiteral(") Z") + parentLine)) {
                zombie = process.PID;
                EXPECT_TRUE(process.AppPath.isEmpty()) << process.AppPath.toStdString();
            }
        }
        if (zombie == 0)
            QThread::msleep(10);
    }
    ASSERT_NE(zombie, 0u);
    EXPECT_TRUE(KVTSys::GetProcessFilePath(zombie).isEmpty())
        << KVTSys::GetProcessFilePath(zombie).toStdString();
    parent.kill();
    parent.waitForFinished();
}

TEST_F(KVTSysProcesses, KillTaskEndsTheWholeTree)
{
    QProcess parent;
    // The shell puts two sleeps in the background and waits for them, so it has exactly two
    // children once both have started.
    const std::vector<quint32> children =
        startWithChildren(parent, QStringLiteral("sleep 60 & sleep 60 & wait"), 2);
    ASSERT_EQ(children.size(), 2u);
    const auto pid = quint32(parent.processId());

    // With true the whole tree ends: the shell and both sleeps.
    EXPECT_TRUE(KVTSys::KillTask(pid, true));
    EXPECT_FALSE(alive(pid));
    for (const quint32 child : children)
        EXPECT_FALSE(alive(child));
    // Reaping the shell removes its pid from /proc before the repeated call.
    parent.waitForFinished();
    EXPECT_TRUE(KVTSys::KillTask(pid, true)); // no longer there: nothing to do
}

TEST_F(KVTSysProcesses, KillTaskWithoutStructureStopsAfterTheTarget)
{
    QProcess parent;
    // The shell has a single sleep child that would outlive it.
    const std::vector<quint32> children = startWithChildren(parent, QStringLiteral("sleep 60 & wait"), 1);
    ASSERT_EQ(children.size(), 1u);
    const auto pid = quint32(parent.processId());
    ASSERT_GT(children[0], pid) << "the child comes after its parent in the process list";

    // With false only the target ends and its child survives, so the child needs a call of its
    // own.
    EXPECT_TRUE(KVTSys::KillTask(pid, false));
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(alive(children[0]));
    EXPECT_TRUE(KVTSys::KillTask(children[0], false)); // clean up the child we started
    EXPECT_FALSE(alive(children[0]));
    parent.waitForFinished();
}

} // namespace
