#pragma once

// Drives a writing child through its kill points and through random moments, and hands each
// killed run to a check of what is on disk.

#include "tests/reliability/WriterProcess.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kvt::reliability {

struct CrashScenario
{
    // Sets up the files in a fresh folder.
    std::function<void(const QString &folder)> prepare;
    // The child's arguments for that folder.
    std::function<QStringList(const QString &folder)> arguments;
    // Checks the files after the child died; `committed` is its last "committed K" (0: none).
    // Reports through GoogleTest assertions.
    std::function<void(const QString &folder, int committed)> check;
};

// A prepare step that makes its files once (in a folder of its own) and then only copies them:
// for tables that take long to build.
std::function<void(const QString &folder)> madeOnce(std::function<void(const QString &folder)> make);

// Kills the child at kill point 1, 2, 3 ... (a fresh folder each time) until it runs to its end
// without meeting the point; checks every killed run and the finished one. Returns the number of
// points tried. Stops at the first failed check.
int killAtEveryPoint(const CrashScenario &scenario, int maximumPoints = 2000);

// Kills the child `runs` times at random moments within `window` after it reported ready (the
// random sequence is fixed by `seed`, so a failure can be repeated) and checks each run.
void killAtRandomMoments(const CrashScenario &scenario, int runs, std::chrono::microseconds window,
                         quint32 seed);

} // namespace kvt::reliability
