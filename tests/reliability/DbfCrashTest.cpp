// A DBF table rewritten by a process that is killed (SIGKILL) at every file operation and at random
// moments: afterwards the table opens with every committed record, its memos and tags agree, and
// each rewrite left either the old or the new table, never a mix.

#include "platform/dbf/DbfTable.h"
#include "platform/dbf/TableFiles.h"
#include "platform/rtl/Exceptions.h"
#include "tests/reliability/CrashKill.h"
#include "tests/reliability/CustomerTable.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using kvt::dbf::DbfTable;
using namespace kvt::reliability;
using namespace std::chrono_literals;

// This is the number of customers that exist before an append child runs. While nothing is
// committed, checkAppends requires exactly these.
constexpr int kPrepared = 20;

void expectTagsAgree(DbfTable &table)
{
    const auto mismatch = tagMismatch(table);
    EXPECT_FALSE(mismatch) << mismatch.value_or(QString()).toStdString();
}

// The records 1..count of the table are customers 1..count (in the order of `numbers` when given).
std::optional<QString> customersMismatch(DbfTable &table, const std::vector<int> &numbers)
{
    // The count is checked first, so Go(r) never passes the last record. A table with 20 records
    // checked against 14 numbers returns "20 Sätze statt 14" at once.
    if (table.QueryRecCount() != numbers.size())
        return QStringLiteral("%1 Sätze statt %2").arg(table.QueryRecCount()).arg(numbers.size());
    for (quint32 r = 1; r <= numbers.size(); ++r) {
        table.Go(r);
        // Records are numbered from 1 and `numbers` from 0, hence the r - 1.
        if (auto mismatch = customerMismatch(table, numbers[r - 1]))
            return mismatch;
    }
    return std::nullopt;
}

std::vector<int> oneTo(int count)
{
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n)
        numbers.push_back(n);
    return numbers;
}

// Appended records: every committed one complete; beyond them at most `extra` more, complete
// or (shared appends write the blank record first) blank.
void checkAppends(const QString &folder, int committed, int extra, bool blankAllowed)
{
    // A committed value of 0 requires only the prepared records. Any other value is taken as the
    // record count that must be present.
    const int mustHave = committed == 0 ? kPrepared : committed;
    DbfTable table(folder, kTableName);
    ASSERT_NO_THROW(table.Open());
    const int count = int(table.QueryRecCount());
    EXPECT_GE(count, mustHave);
    // `extra` is the number of records that may exist beyond the committed ones: 1 for a shared
    // append, which is in flight one record at a time, and the batch size for exclusive appends.
    EXPECT_LE(count, mustHave + extra);
    for (int r = 1; r <= count; ++r) {
        table.Go(quint32(r));
        const auto mismatch = customerMismatch(table, r);
        // Records up to mustHave must match exactly. A later record passes when it is complete, or
        // when it is blank and blanks are allowed. With mustHave 23, a blank record 24 passes for
        // shared appends and fails for exclusive ones.
        if (r > mustHave && (!mismatch || (blankAllowed && isBlankRecord(table))))
            continue;
        EXPECT_FALSE(mismatch) << mismatch.value_or(QString()).toStdString();
    }
    expectTagsAgree(table);
}

CrashScenario appendShared(int count)
{
    return {madeOnce([](const QString &folder) { createCustomers(folder, kPrepared); }),
            [count](const QString &folder) {
                return QStringList{QStringLiteral("append-shared"), folder, QString::number(count)};
            },
            [](const QString &folder, int committed) { checkAppends(folder, committed, 1, true); }};
}

// Each scenario is made of a setup, the child's arguments built from the folder, and a check that
// receives the committed count.
CrashScenario appendExclusive(int count, int batch)
{
    return {madeOnce([](const QString &folder) { createCustomers(folder, kPrepared); }),
            [count, batch](const QString &folder) {
                return QStringList{QStringLiteral("append-exclusive"), folder, QString::number(count),
                                   QString::number(batch)};
            },
            [batch](const QString &folder, int committed) { checkAppends(folder, committed, batch, false); }};
}

TEST(DbfCrash, SharedAppendKeepsEveryCommittedRecordAtEveryKillPoint)
{
    EXPECT_GT(killAtEveryPoint(appendShared(3)), 10);
}

TEST(DbfCrash, SharedAppendKeepsEveryCommittedRecordAtRandomMoments)
{
    killAtRandomMoments(appendShared(100000), 25, 300ms, 20);
}

TEST(DbfCrash, ExclusiveAppendKeepsEveryFlushedRecordAtEveryKillPoint)
{
    EXPECT_GT(killAtEveryPoint(appendExclusive(6, 3)), 5);
}

TEST(DbfCrash, ExclusiveAppendKeepsEveryFlushedRecordAtRandomMoments)
{
    killAtRandomMoments(appendExclusive(1000000, 500), 25, 500ms, 21);
}

// Pack: the old table with its deleted records, or the packed one; never a mix of the two.
std::vector<int> keptCustomers(int count)
{
    // These are the customers that survive a pack of a table made with deleteEveryThird. For count
    // 6 that gives 1, 2, 4 and 5.
    std::vector<int> kept;
    for (int n = 1; n <= count; ++n)
        if (n % 3 != 0)
            kept.push_back(n);
    return kept;
}

CrashScenario packScenario(int count)
{
    return {
        madeOnce([count](const QString &folder) { createCustomers(folder, count, true); }),
        [](const QString &folder) {
            return QStringList{QStringLiteral("pack"), folder};
        },
        [count](const QString &folder, int committed) {
            DbfTable table(folder, kTableName);
            ASSERT_NO_THROW(table.Open());
            const auto asOld = customersMismatch(table, oneTo(count));
            const auto asNew = customersMismatch(table, keptCustomers(count));
            // The packed layout is always accepted. The old layout is accepted only while
            // committed is 0, so once the child reports the pack done, an unpacked table fails.
            EXPECT_TRUE(!asNew || (!asOld && committed == 0))
                << "weder alt noch gepackt: " << asOld.value_or(QString()).toStdString() << " / "
                << asNew.value_or(QString()).toStdString();
            // When the old records remain, the deleted flags must still sit on exactly every third
            // record, so an interrupted pack neither dropped nor added deletions.
            if (!asOld)
                for (quint32 r = 1; r <= quint32(count); ++r) {
                    table.Go(r);
                    EXPECT_EQ(table.Deleted(), r % 3 == 0) << r;
                }
            expectTagsAgree(table);
            table.Close();
            // Opening finished or dropped the interrupted pack: none of its stages is left (a
            // file being written aside, "*.tmp~", may be).
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                EXPECT_TRUE(!name.contains(QLatin1String(".pack")) || name.endsWith(QLatin1String(".tmp~")))
                    << name.toStdString();
        }};
}

TEST(DbfCrash, PackLeavesTheOldOrThePackedTableAtEveryKillPoint)
{
    EXPECT_GT(killAtEveryPoint(packScenario(30)), 10);
}

TEST(DbfCrash, PackLeavesTheOldOrThePackedTableAtRandomMoments)
{
    killAtRandomMoments(packScenario(6000), 20, 300ms, 22);
}

// Index writes: the tag set before or after the change, and tags that agree with the table.
CrashScenario indexScenario(int rounds)
{
    return {madeOnce([](const QString &folder) { createCustomers(folder, 200); }),
            [rounds](const QString &folder) {
                return QStringList{QStringLiteral("index"), folder, QString::number(rounds)};
            },
            [](const QString &folder, int) {
                DbfTable table(folder, kTableName);
                ASSERT_NO_THROW(table.Open());
                const QStringList tags = table.GetIndexNames();
                // QStringList equality depends on order, so the tags must appear as NR, NAME and
                // optionally EXTRA, in that order.
                EXPECT_TRUE(tags == QStringList({QStringLiteral("NR"), QStringLiteral("NAME")}) ||
                            tags == QStringList({QStringLiteral("NR"), QStringLiteral("NAME"),
                                                 QStringLiteral("EXTRA")}))
                    << tags.join(u',').toStdString();
                // Index writes must leave all 200 records unchanged.
                EXPECT_FALSE(customersMismatch(table, oneTo(200)));
                expectTagsAgree(table);
            }};
}

TEST(DbfCrash, IndexWriteLeavesTheOldOrTheNewTagsAtEveryKillPoint)
{
    EXPECT_GT(killAtEveryPoint(indexScenario(2)), 4);
}

TEST(DbfCrash, IndexWriteLeavesTheOldOrTheNewTagsAtRandomMoments)
{
    killAtRandomMoments(indexScenario(100000), 25, 300ms, 23);
}

// Adding a field: until the new table is complete, the backup holds every record.
std::optional<QString> allCustomersIn(const QString &folder, const QString &tableName, int count,
                                      bool withNewField)
{
    // A missing file is returned as a mismatch, so the caller can compare the table with its
    // backup.
    if (!QFileInfo::exists(QDir(folder).filePath(tableName)))
        return QStringLiteral("%1 fehlt").arg(tableName);
    try {
        DbfTable table(folder, tableName);
        table.Open();
        // FieldPos returning 0 is treated as the field being absent.
        if (withNewField && table.FieldPos(QStringLiteral("PLZ")) == 0)
            return QStringLiteral("%1 hat kein Feld PLZ").arg(tableName);
        return customersMismatch(table, oneTo(count));
    } catch (const EApolloError &error) {
        return error.Message();
    }
}

TEST(DbfCrash, StructureChangeKeepsEveryRecordInTheTableOrItsBackupAtEveryKillPoint)
{
    const CrashScenario scenario{
        [](const QString &folder) { createCustomers(folder, 12); },
        [](const QString &folder) {
            return QStringList{QStringLiteral("restructure"), folder};
        },
        [](const QString &folder, int committed) {
            // Once the child has committed, the table must already have the new PLZ field.
            const auto inTable = allCustomersIn(folder, kTableName, 12, committed > 0);
            const auto inBackup = allCustomersIn(folder, kTableName + QStringLiteral(".bak"), 12, false);
            // A complete table is always accepted. Otherwise the backup must hold all 12 records,
            // and only while committed is still 0.
            EXPECT_TRUE(!inTable || (!inBackup && committed == 0))
                << "Tabelle: " << inTable.value_or(QString()).toStdString()
                << "; Sicherung: " << inBackup.value_or(QString()).toStdString();
        }};
    EXPECT_GT(killAtEveryPoint(scenario), 20);
}

TEST(DbfCrash, CreatingATableOverAnOldOneLeavesTheOldOrTheNewAtEveryKillPoint)
{
    const CrashScenario scenario{[](const QString &folder) { createCustomers(folder, 12); },
                                 [](const QString &folder) {
                                     return QStringList{QStringLiteral("replace"), folder};
                                 },
                                 [](const QString &folder, int committed) {
                                     DbfTable table(folder, kTableName);
                                     ASSERT_NO_THROW(table.Open());
                                     // The replacement table is recognized by its two fields and
                                     // zero records, while the customer table has more fields.
                                     const bool isNew = table.FieldCount() == 2 && table.QueryRecCount() == 0;
                                     // After a commit, only the new table passes. Before one,
                                     // either the new table or the intact old one with 12
                                     // customers passes.
                                     if (committed > 0 || isNew) {
                                         EXPECT_TRUE(isNew);
                                         return;
                                     }
                                     const auto mismatch = customersMismatch(table, oneTo(12));
                                     EXPECT_FALSE(mismatch) << mismatch.value_or(QString()).toStdString();
                                 }};
    EXPECT_GT(killAtEveryPoint(scenario), 3);
}

} // namespace
