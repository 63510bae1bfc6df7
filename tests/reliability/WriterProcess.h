#pragma once

// The parent's side of the writing child (ReliabilityWriter.cpp): starts it, reads its report
// lines, and kills it with SIGKILL at the moment the test chooses.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kvt::reliability {

class WriterProcess
{
public:
    // Starts the child with these arguments.
    explicit WriterProcess(const QStringList &arguments);
    ~WriterProcess();
    WriterProcess(const WriterProcess &) = delete;
    WriterProcess &operator=(const WriterProcess &) = delete;

    // Reads report lines until one starts with prefix (true) or the child ends or the time is up.
    bool waitFor(const QString &prefix, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // SIGKILL, then the remaining lines it wrote before it died.
    void kill();
    // Waits for the child to end by itself; true when it ended with status 0.
    bool finish(std::chrono::milliseconds timeout = std::chrono::minutes(5));

    const QStringList &lines() const { return FLines; }
    // The highest K of the "committed K" lines; 0 before the first.
    int lastCommitted() const;
    // The line starting with prefix, if the child wrote one.
    std::optional<QString> line(const QString &prefix) const;
    // Its error output and how it ended, for a failure message.
    QString errorOutput();

private:
    void readLines();

    QProcess FProcess;
    QStringList FLines;
    QByteArray FPartial;
};

} // namespace kvt::reliability
