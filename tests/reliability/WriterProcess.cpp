/*
 * Starts the writer child, gathers its standard output as complete lines, and lets the test wait
 * for a report, kill the child or wait for it to end by itself. readLines is the only place that
 * moves output into FLines, and the waiting methods call it. lines, lastCommitted and line only
 * see what one of those calls has already collected.
 */
#include "tests/reliability/WriterProcess.h"

#include <QElapsedTimer>

namespace kvt::reliability {

WriterProcess::WriterProcess(const QStringList &arguments)
{
    FProcess.setProgram(QStringLiteral(KVT_RELIABILITY_WRITER));
    FProcess.setArguments(arguments);
    FProcess.start();
    // A failed start is not reported here; it shows later as a child that is NotRunning.
    FProcess.waitForStarted();
}

WriterProcess::~WriterProcess()
{
    if (FProcess.state() != QProcess::NotRunning)
        kill();
}

void WriterProcess::readLines()
{
    FPartial += FProcess.readAllStandardOutput();
    // Every complete line is moved out, and a tail without a newline stays in FPartial until the
    // rest arrives.
    for (qsizetype end = FPartial.indexOf('\n'); end >= 0; end = FPartial.indexOf('\n')) {
        FLines << QString::fromUtf8(FPartial.left(end));
        FPartial.remove(0, end + 1);
    }
}

bool WriterProcess::waitFor(const QString &prefix, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype seen = 0;
    for (;;) {
        readLines();
        // seen starts at 0, so a matching line collected before this call also counts.
        for (; seen < FLines.size(); ++seen)
            if (FLines[seen].startsWith(prefix))
                return true;
        if (FProcess.state() == QProcess::NotRunning) {
            // Output written just before the exit may arrive after the previous read, so the
            // remainder is read once more.
            readLines();
            for (; seen < FLines.size(); ++seen)
                if (FLines[seen].startsWith(prefix))
                    return true;
            return false;
        }
        if (timer.elapsed() > timeout.count())
            return false;
        FProcess.waitForReadyRead(50);
    }
}

void WriterProcess::kill()
{
    FProcess.kill(); // SIGKILL
    FProcess.waitForFinished(30000);
    readLines();
}

bool WriterProcess::finish(std::chrono::milliseconds timeout)
{
    // waitForFinished answers false for a child that ended before the call.
    const bool ended =
        FProcess.state() == QProcess::NotRunning || FProcess.waitForFinished(int(timeout.count()));
    readLines();
    return ended && FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
}

int WriterProcess::lastCommitted() const
{
    int last = 0;
    for (const QString &l : FLines)
        if (l.startsWith(QLatin1String("committed ")))
            last = qMax(last, l.mid(10).toInt());
    return last;
}

std::optional<QString> WriterProcess::line(const QString &prefix) const
{
    for (const QString &l : FLines)
        if (l.startsWith(prefix))
            return l;
    return std::nullopt;
}

QString WriterProcess::errorOutput()
{
    const QString ending = FProcess.state() != QProcess::NotRunning ? QStringLiteral("läuft noch")
                           : FProcess.exitStatus() == QProcess::CrashExit
                               ? QStringLiteral("abgestürzt")
                               : QStringLiteral("Status %1").arg(FProcess.exitCode());
    return ending + QStringLiteral(": ") + QString::fromLocal8Bit(FProcess.readAllStandardError()) +
           QStringLiteral("\nAusgabe: ") + FLines.join(QStringLiteral(" | "));
}

} // namespace kvt::reliability
