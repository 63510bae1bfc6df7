// kvt log show against the test MariaDB: rows posted by the library's own post-log queue, read back
// by the built executable newest first, decoded for a person; --limit bound as a value.

#include "lib/kvtLog.h"
#include "platform/sql/UniConnection.h"
#include "tests/cli/KvtProcess.h"
#include "tests/lib/LogTestSupport.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>
#include <thread>

using kvt::test::KvtOptions;
using kvt::test::KvtResult;
using kvt::test::runKvt;

namespace {

// Puts the exit code and both streams into one text, streamed after failed assertions so the whole
// run appears in the test log.
std::string describe(const KvtResult &result)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(result.exitCode)
        .arg(result.out, result.err)
        .toStdString();
}

class KvtLogShow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(db);
        admin = kvt::test::mysqlConnection(db);
        admin->Connect();
        kvt::test::createLogTable(*admin);
    }

    void TearDown() override
    {
        // admin is null or unconnected if SetUp stopped before connecting, hence the guard;
        // dropping the table leaves the next test a fresh one.
        if (admin && admin->Connected())
            admin->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS m0LogQueue"));
    }

    // Three changes, posted by the queue as the log manager's worker posts them.
    void postThreeJobs()
    {
        // These fields come back in the expected "Benutzer:" line of the first test: 7, MNr 3,
        // STATION-4, schwester.anna, 4.19.2.
        user.setUserID(7);
        user.setMNr(3);
        user.setPCName(QStringLiteral("STATION-4"));
        user.setOSUserName(QStringLiteral("schwester.anna"));
        user.setTVXVersion(QStringLiteral("4.19.2"));
        auto app = kvt::test::mysqlConnection(db);
        TPostLogQueue queue(app.get());
        app->Connect();
        const struct
        {
            TLogAction action;
            int nr;
            const char *text;
        } jobs[] = {{TLogAction::laInsert, 1, "Müller"},
                    {TLogAction::laEdit, 2, "O'Neill"},
                    {TLogAction::laDelete, 3, ""}};
        for (const auto &job : jobs) {
            queue.add(kvt::test::makeJob(job.action, job.nr, &user, QString::fromUtf8(job.text)));
            // Distinct times, so that "newest first" has one answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Waits until the queue has posted every job (Count reaches zero); a failing ASSERT here
        // returns only from this helper, not from the calling test.
        ASSERT_TRUE(kvt::test::waitUntil([&queue] { return queue.Count() == 0; }));
        app->Disconnect();
    }

    // The password is not among these arguments; withPassword passes it in KVT_PASSWORD, and the
    // output checks make sure it is never printed.
    QStringList call(const QStringList &extra = {}) const
    {
        return QStringList{QStringLiteral("log"),        QStringLiteral("show"),
                           QStringLiteral("--provider"), QStringLiteral("MySQL"),
                           QStringLiteral("--server"),   db.host,
                           QStringLiteral("--port"),     QString::number(db.port),
                           QStringLiteral("--user"),     db.user,
                           QStringLiteral("--database"), db.database} +
               extra;
    }

    KvtOptions withPassword(const QString &password) const
    {
        KvtOptions options;
        options.environment.insert(QStringLiteral("KVT_PASSWORD"), password);
        return options;
    }

    kvt::test::MySqlConfig db;
    std::unique_ptr<TUniConnection> admin;
    TLogUser user;
};

TEST_F(KvtLogShow, PrintsTheRowsNewestFirstWithRecordTablesAndUser)
{
    postThreeJobs();
    const KvtResult result = runKvt(call(), withPassword(db.password));
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    // Entries are split on the blank line between them; three jobs give three parts: delete, then
    // edit, then insert.
    const QStringList entries = result.out.split(QStringLiteral("\n\n"));
    ASSERT_EQ(entries.size(), 3) << describe(result);
    EXPECT_TRUE(entries[0].contains(QStringLiteral("  Löschen (1)\n"))) << describe(result);
    EXPECT_TRUE(entries[1].contains(QStringLiteral("  Änderung (2)\n"))) << describe(result);
    EXPECT_TRUE(entries[2].contains(QStringLiteral("  Neuanlage (3)\n"))) << describe(result);
    EXPECT_TRUE(entries[2].contains(QStringLiteral("  Benutzer: 7, MNr 3, Rechner STATION-4, "
                                                   "Betriebssystem-Benutzer schwester.anna, Version 4.19.2, "
                                                   "angemeldet ")))
        << describe(result);
    EXPECT_TRUE(entries[2].contains(QStringLiteral("  Tabellen: job.dbf (geändert)\n"))) << describe(result);
    // Only the last entry keeps its trailing newline; in the others the split consumed it, so
    // entries[1] is checked without one.
    EXPECT_TRUE(entries[2].endsWith(QStringLiteral("  Datensatz:\n    nr: 1\n    text: Müller\n")))
        << describe(result);
    EXPECT_TRUE(entries[1].endsWith(QStringLiteral("    text: O'Neill"))) << describe(result);
    EXPECT_FALSE(result.out.contains(db.password));
    EXPECT_FALSE(result.err.contains(db.password));
}

TEST_F(KvtLogShow, LimitIsANumberAndShowsOnlyTheNewest)
{
    postThreeJobs();
    const KvtResult one =
        runKvt(call({QStringLiteral("--limit"), QStringLiteral("1")}), withPassword(db.password));
    ASSERT_EQ(one.exitCode, 0) << describe(one);
    EXPECT_FALSE(one.out.contains(QStringLiteral("\n\n"))) << describe(one);
    EXPECT_TRUE(one.out.contains(QStringLiteral("  Löschen (1)\n"))) << describe(one);

    // Zero, a number followed by SQL, and a word must each end with exit code 64; the row count of
    // 3 afterwards shows the appended DROP did not reach the table.
    for (const char *limit : {"0", "1; DROP TABLE m0LogQueue", "zwei"}) {
        SCOPED_TRACE(limit);
        const KvtResult refused =
            runKvt(call({QStringLiteral("--limit"), QString::fromUtf8(limit)}), withPassword(db.password));
        EXPECT_EQ(refused.exitCode, 64) << describe(refused);
    }
    EXPECT_EQ(kvt::test::logRows(*admin).size(), 3u);
}

TEST_F(KvtLogShow, ConnectFailuresEndWithTheClassesOfKvtConnect)
{
    // Each connect failure has its own exit code: wrong password 3, unknown database 4, missing
    // log table 1 with the table named on standard error.
    const KvtResult login = runKvt(call(), withPassword(QStringLiteral("falsch-") + db.password));
    EXPECT_EQ(login.exitCode, 3) << describe(login);
    QStringList unknownDatabase = call();
    // lastIndexOf picks the --database value, which call() places after all the others, even if
    // db.user has the same text.
    unknownDatabase[unknownDatabase.lastIndexOf(db.database)] = QStringLiteral("gibt_es_nicht");
    const KvtResult database = runKvt(unknownDatabase, withPassword(db.password));
    EXPECT_EQ(database.exitCode, 4) << describe(database);
    admin->ExecSQL(QStringLiteral("DROP TABLE m0LogQueue"));
    const KvtResult noTable = runKvt(call(), withPassword(db.password));
    EXPECT_EQ(noTable.exitCode, 1) << describe(noTable);
    EXPECT_TRUE(noTable.err.contains(QStringLiteral("m0LogQueue"))) << describe(noTable);
}

} // namespace
