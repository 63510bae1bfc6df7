/*
 * Runs a writing child process over and over, each time in a fresh temporary folder, and kills it
 * either at a numbered pause point or after a random delay. Each folder is then handed, with the
 * child's last reported commit, to the scenario's check. madeOnce lets a slow prepare step build
 * its files once and only copy them afterwards.
 */
#include "tests/reliability/CrashKill.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>

namespace kvt::reliability {

std::function<void(const QString &folder)> madeOnce(std::function<void(const QString &folder)> make)
{
    auto original = std::make_shared<QTemporaryDir>();
    auto made = std::make_shared<bool>(false);
    // The shared pointers keep the build folder and the flag alive across copies of the returned
    // function, so all copies share a single build. Only plain and hidden files at the top level
    // are copied.
    return [original, made, make](const QString &folder) {
        if (!*made) {
            make(original->path());
            *made = true;
        }
        const QDir from(original->path());
        for (const QString &name : from.entryList(QDir::Files | QDir::Hidden))
            QFile::copy(from.filePath(name), QDir(folder).filePath(name));
    };
}

int killAtEveryPoint(const CrashScenario &scenario, int maximumPoints)
{
    for (int point = 1; point <= maximumPoints; ++point) {
        QTemporaryDir folder;
        scenario.prepare(folder.path());
        QStringList arguments = scenario.arguments(folder.path());
        // With --pause-at k the child stops at point k. If waitFor returns false, the child ran to
        // its end without meeting k; that finished run is checked, and k - 1 is recorded as the
        // number of kill points.
        arguments << QStringLiteral("--pause-at") << QString::number(point);
        WriterProcess child(arguments);
        const bool stopped = child.waitFor(QStringLiteral("point "));
        const QString where = child.line(QStringLiteral("point ")).value_or(QStringLiteral("(am Ende)"));
        SCOPED_TRACE(("Haltepunkt " + where).toStdString());
        if (!stopped) {
            EXPECT_TRUE(child.finish()) << child.errorOutput().toStdString();
            scenario.check(folder.path(), child.lastCommitted());
            ::testing::Test::RecordProperty("kill_points", point - 1);
            return point;
        }
        child.kill();
        scenario.check(folder.path(), child.lastCommitted());
        // HasFailure covers every failure so far in the current test, so the loop stops at the
        // first point whose check failed.
        if (::testing::Test::HasFailure())
            return point;
    }
    // Reached only if the child still paused at the last allowed point.
    ADD_FAILURE() << "mehr als " << maximumPoints << " Haltepunkte";
    return maximumPoints;
}

void killAtRandomMoments(const CrashScenario &scenario, int runs, std::chrono::microseconds window,
                         quint32 seed)
{
    QRandomGenerator random(seed);
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir folder;
        scenario.prepare(folder.path());
        WriterProcess child(scenario.arguments(folder.path()));
        ASSERT_TRUE(child.waitFor(QStringLiteral("ready"))) << child.errorOutput().toStdString();
        // bounded(n) yields 0 to n - 1, so the +1 makes the full window reachable: a 500 µs window
        // gives a delay of 0 to 500 µs.
        const auto delay = std::chrono::microseconds(random.bounded(qint64(window.count()) + 1));
        std::this_thread::sleep_for(delay);
        child.kill();
        // The trace records the seed and the delay so that a failing run can be repeated.
        SCOPED_TRACE("Lauf " + std::to_string(run) + ", Saat " + std::to_string(seed) + ", nach " +
                     std::to_string(delay.count()) +
                     " µs, zuletzt fertig: " + std::to_string(child.lastCommitted()));
        scenario.check(folder.path(), child.lastCommitted());
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace kvt::reliability
