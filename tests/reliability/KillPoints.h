#pragma once

// Kill points for the writing child process: every file operation of the engine (create, rename,
// link, remove, write, truncate) and every step of storing into the program file is counted; at
// the chosen one the child announces "point N" on its output and waits there to be killed. A
// write that spans pages of the file is made up to its first page boundary first, as a kill can
// cut it there (the kernel looks for a fatal signal before each page it copies; a write within
// one page is done whole or not at all). The parent goes through N = 1, 2, ... until the child
// finishes without meeting its point, so every moment between two operations is tried.

#include "platform/dbf/FileAccess.h"
#include "platform/os/ExecutableStore.h"

#include <QString>

namespace kvt::reliability {

// Writes one line to standard output at once (unbuffered), as the child's protocol needs.
void announce(const QString &line);

class KillPoints
{
public:
    explicit KillPoints(int pauseAt) : FPauseAt(pauseAt) {}
    // Counts an operation; true when this is the one to stop at.
    bool reached() { return ++FCount == FPauseAt; }
    // Announces the point and waits to be killed.
    [[noreturn]] void stop(const QString &what);
    // Counts an operation and stops when it is the chosen one.
    void step(const QString &what)
    {
        if (reached())
            stop(what);
    }
    int count() const { return FCount; }

private:
    int FPauseAt;
    int FCount = 0;
};

// The engine's files, with a kill point before each operation.
class KillPointFileSystem final : public kvt::dbf::FileSystem
{
public:
    KillPointFileSystem(kvt::dbf::FileSystem &inner, KillPoints &points) : FInner(inner), FPoints(points) {}

    std::unique_ptr<kvt::dbf::FileAccess> openExisting(const QString &fileName, bool writable) override;
    std::unique_ptr<kvt::dbf::FileAccess> create(const QString &fileName) override;
    bool exists(const QString &fileName) const override { return FInner.exists(fileName); }
    bool isWritable(const QString &fileName) const override { return FInner.isWritable(fileName); }
    bool remove(const QString &fileName) override;
    void rename(const QString &from, const QString &to) override;
    void link(const QString &from, const QString &to) override;

private:
    kvt::dbf::FileSystem &FInner;
    KillPoints &FPoints;
};

// Storing into the program file with a kill point before each step.
kvt::os::TrailerStoreSteps killPointSteps(KillPoints &points);

} // namespace kvt::reliability
