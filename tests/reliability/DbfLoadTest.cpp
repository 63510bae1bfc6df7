// Four processes append to and edit one shared table at the same time, each under the engine's
// locks: no record is lost or doubled, no edit is lost, and the index agrees with the table.

#include "platform/dbf/DbfTable.h"
#include "tests/reliability/CustomerTable.h"
#include "tests/reliability/WriterProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using kvt::dbf::DbfTable;
using namespace kvt::reliability;

// kWorkers child processes each run kOperations operations on the kPrepared customers.
constexpr int kWorkers = 4;
constexpr int kOperations = 2000;
constexpr int kPrepared = 50;

TEST(DbfLoad, FourProcessesAppendAndEditOneTableWithoutLoss)
{
    QTemporaryDir folder;
    createCustomers(folder.path(), kPrepared);

    std::vector<std::unique_ptr<WriterProcess>> workers;
    // All workers are created before the first finish call, so their work on the table can
    // overlap.
    for (int w = 1; w <= kWorkers; ++w)
        workers.push_back(std::make_unique<WriterProcess>(QStringList{
            QStringLiteral("load"), folder.path(), QString::number(w), QString::number(kOperations)}));
    int appends = 0;
    int edits = 0;
    std::map<int, int> appendsOf;
    for (int w = 1; w <= kWorkers; ++w) {
        WriterProcess &worker = *workers[std::size_t(w - 1)];
        ASSERT_TRUE(worker.finish(std::chrono::minutes(20))) << worker.errorOutput().toStdString();
        // The last line a worker reports is "done <appends> <edits>". Without that line the split
        // yields fewer than three parts and the assertion fails.
        const QStringList done = worker.line(QStringLiteral("done ")).value_or(QString()).split(u' ');
        ASSERT_EQ(done.size(), 3) << worker.lines().join(u'\n').toStdString();
        appendsOf[w] = done[1].toInt();
        appends += done[1].toInt();
        edits += done[2].toInt();
    }
    // Every operation is counted either as an append or as an edit.
    EXPECT_EQ(appends + edits, kWorkers * kOperations);

    DbfTable table(folder.path(), kTableName);
    table.Open();
    // The record count alone shows whether appends were lost or doubled overall; the loop below
    // finds which ones.
    ASSERT_EQ(int(table.QueryRecCount()), kPrepared + appends);
    std::set<std::pair<int, int>> seen; // (worker, sequence) of the appended records
    int counted = 0;
    for (table.GoTop(); !table.Eof(); table.Skip(1)) {
        // EDITS is summed over all records, including the prepared ones, because edits can hit any
        // record.
        counted += table.GetValue(QStringLiteral("EDITS")).toInt();
        const int owner = table.GetValue(QStringLiteral("OWNER")).toInt();
        // Prepared records have a blank OWNER, which reads as 0.
        if (owner == 0)
            continue;
        const int sequence = table.GetValue(QStringLiteral("SEQ")).toInt();
        EXPECT_TRUE(seen.insert({owner, sequence}).second) << "doppelt: " << owner << "/" << sequence;
        // NR encodes the worker and its counter: worker 3, sequence 42 gives 300042.
        EXPECT_EQ(table.GetValue(QStringLiteral("NR")).toInt(), owner * 100000 + sequence);
    }
    // Each worker's sequences 1 to its reported append count must all be present.
    for (int w = 1; w <= kWorkers; ++w)
        for (int s = 1; s <= appendsOf[w]; ++s)
            EXPECT_TRUE(seen.count({w, s})) << "verloren: " << w << "/" << s;
    EXPECT_EQ(counted, edits) << "verlorene Änderungen";

    const auto mismatch = tagMismatch(table);
    EXPECT_FALSE(mismatch) << mismatch.value_or(QString()).toStdString();
    // The NR tag is probed by Seek on every 97th append of each worker, not on every record.
    table.SetOrder(table.TagArea(QStringLiteral("NR")));
    for (int w = 1; w <= kWorkers; ++w)
        for (int s = 1; s <= appendsOf[w]; s += 97)
            EXPECT_TRUE(table.Seek(QString::number(w * 100000 + s))) << w << "/" << s;
}

} // namespace
