/*
 * Reads the process table from /proc. readStat parses /proc/<pid>/stat and serves two callers:
 * processSnapshot takes the parent id and kernel name from it, and terminateProcess polls its
 * state letter. processSnapshot adds the exe link or, failing that, the command line, and lets
 * processImageName choose the name. A process that ends between listing and reading is skipped by
 * the snapshot or counted as ended by terminateProcess.
 */
#include "platform/os/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace kvt::os {

namespace {

QString procPath(quint32 pid, const char *entry)
{
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(entry));
}

// Parent and state from /proc/<pid>/stat: "pid (comm) S ppid ..."; comm may hold blanks and parentheses.
bool readStat(quint32 pid, quint32 &parent, char &state, QString &comm)
{
    QFile file(procPath(pid, "stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype open = text.indexOf('(');
    // The last ')' ends comm, so "7 (a) b) S 1 ..." gives comm "a) b". The state follows one blank
    // later, hence close + 2.
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    comm = QString::fromLocal8Bit(text.mid(open + 1, close - open - 1));
    const QList<QByteArray> rest = text.mid(close + 2).split(' ');
    if (rest.size() < 2 || rest[0].isEmpty())
        return false;
    state = rest[0][0];
    parent = rest[1].toUInt();
    return true;
}

} // namespace

QString processImageName(const QString &exeTarget, const QString &comm, const QByteArray &cmdline)
{
    if (!exeTarget.isEmpty())
        return QFileInfo(exeTarget).fileName();
    constexpr qsizetype kernelNameLength = 15; // TASK_COMM_LEN without its terminating NUL
    // A comm shorter than 15 characters cannot have been cut.
    if (comm.size() < kernelNameLength)
        return comm;
    // Only the program, the bytes before the first NUL, counts. A comm of "kvt-long-servic" with a
    // cmdline of "/usr/bin/kvt-long-service\0-v" gives "kvt-long-service". An empty cmdline, or a
    // name that does not start with comm, keeps comm.
    const QByteArray program = cmdline.left(cmdline.indexOf('\0'));
    const QString name = QFileInfo(QFile::decodeName(program)).fileName();
    return name.size() > comm.size() && name.startsWith(comm) ? name : comm;
}

std::optional<std::vector<ProcessEntry>> processSnapshot()
{
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return std::nullopt;
    std::vector<ProcessEntry> result;
    for (const QString &name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const quint32 pid = name.toUInt(&numeric);
        if (!numeric)
            continue;
        ProcessEntry entry;
        entry.pid = pid;
        char state = 0;
        QString comm;
        if (!readStat(pid, entry.parentPid, state, comm))
            continue; // ended meanwhile
        const QString exe = QFile::symLinkTarget(procPath(pid, "exe"));
        QByteArray cmdline;
        // The command line is read only when the exe link is unreadable, and only its first 4096
        // bytes.
        if (exe.isEmpty()) {
            QFile file(procPath(pid, "cmdline"));
            if (file.open(QIODevice::ReadOnly))
                cmdline = file.read(4096);
        }
        entry.exeName = processImageName(exe, comm, cmdline);
        result.push_back(entry);
    }
    std::sort(result.begin(), result.end(),
              [](const ProcessEntry &a, const ProcessEntry &b) { return a.pid < b.pid; });
    return result;
}

ImagePath processImagePath(quint32 pid)
{
    ImagePath result;
    // opened means only that the stat entry exists; path stays empty when readlink fails.
    if (pid == 0 || !QFileInfo::exists(procPath(pid, "stat")))
        return result;
    result.opened = true;
    const QByteArray link = QFile::encodeName(procPath(pid, "exe"));
    char buffer[4096];
    const ssize_t size = ::readlink(link.constData(), buffer, sizeof buffer);
    if (size >= 0)
        result.path = QFile::decodeName(QByteArray(buffer, size));
    return result;
}

TerminateResult terminateProcess(quint32 pid)
{
    // Signal 0 only tests that the process exists and may be signalled. pid 0 is refused because
    // kill with 0 addresses the caller's own process group.
    if (pid == 0 || ::kill(pid_t(pid), 0) != 0)
        return TerminateResult::NotOpened;
    if (::kill(pid_t(pid), SIGKILL) != 0)
        return TerminateResult::Failed;
    // Polls every 2 ms. A vanished stat entry, Z (zombie) or X (dead) each ends the wait, since a
    // zombie stays until its parent reaps it.
    for (;;) {
        quint32 parent = 0;
        char state = 0;
        QString comm;
        if (!readStat(pid, parent, state, comm) || state == 'Z' || state == 'X')
            return TerminateResult::Ended;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace kvt::os
