// The post-log queue: its worker writes each job as one row of "m0LogQueue" in the test MariaDB over
// a private connection that follows the application connection; messages reach their events in
// the GUI thread.

#include "lib/kvtLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sql/UniConnection.h"
#include "tests/lib/LogTestSupport.h"
#include "tests/support/SqlTestSupport.h"
#include "tests/support/TestDatabase.h"

#include <QScopeGuard>

#include <gtest/gtest.h>
#include <thread>

using namespace kvt::test;

namespace {

// What an event received, recorded in the GUI thread.
struct Received
{
    QString msg;
    int type = 0;
    // Set from TThread::isMainThread() while the handler runs, to check that events are delivered
    // in the GUI thread.
    bool inGuiThread = false;
};

// Returns a handler that appends each message's text, type and thread to list, which it captures
// by reference.
TLogNotifyEvent recordInto(std::vector<Received> &list)
{
    return [&list](TLogMessage *message) {
        list.push_back({message->Msg(), message->Type(), TThread::isMainThread()});
    };
}

class PostLogQueueDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_REQUIRE_TEST_DATABASE_INTO(config);
        // admin creates, reads and drops m0LogQueue independently of the queue. app is the
        // connection the queue follows and starts unconnected, so each test decides when it
        // connects.
        admin = mysqlConnection(config);
        admin->Connect();
        createLogTable(*admin);
        app = mysqlConnection(config);
    }
    void TearDown() override
    {
        if (admin && admin->Connected())
            admin->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS m0LogQueue"));
    }

    std::vector<LogRow> rows() { return logRows(*admin); }
    // The number given to makeJob comes back as the nr field of the row's data, so this lists the
    // jobs in the order their rows were read.
    std::vector<int> numbersPosted()
    {
        std::vector<int> numbers;
        for (const LogRow &row : rows())
            numbers.push_back(decodeData(row.data)->FieldByName(QStringLiteral("nr"))->AsInteger());
        return numbers;
    }

    MySqlConfig config;
    std::unique_ptr<TUniConnection> admin;
    std::unique_ptr<TUniConnection> app;
    TLogUser user;
};

TEST_F(PostLogQueueDb, JobsQueuedWhileNotConnectedArePostedInOrderOnceConnected)
{
    TPostLogQueue queue(app.get());
    EXPECT_TRUE(queue.Suspended()); // hooked, not connected: the worker has not run
    EXPECT_FALSE(queue.QueueDB()->Connected());

    queue.add(makeJob(TLogAction::laInsert, 1, &user, QStringLiteral("eins")));
    queue.add(makeJob(TLogAction::laEdit, 2, &user));
    queue.add(makeJob(TLogAction::laDelete, 3, &user));
    // Adding a job starts the worker, but nothing is written while the followed connection is
    // down, so all three jobs stay queued.
    EXPECT_FALSE(queue.Suspended());
    EXPECT_EQ(queue.Count(), 3);
    EXPECT_TRUE(rows().empty());

    // The user's values when the rows are written count, not those when the jobs were made.
    user.setUserID(42);
    // 4000000000 exceeds the 32-bit signed range; reading it back as 4000000000LL shows the number
    // passes through the row unchanged.
    user.setMNr(4000000000u);
    user.setTVXVersion(QStringLiteral("4.19"));
    // Connecting app also connects the queue's private connection to the same server, port,
    // database and user, and the worker then drains the queue.
    app->Connect();
    EXPECT_TRUE(queue.QueueDB()->Connected());
    EXPECT_EQ(queue.QueueDB()->Server(), app->Server());
    EXPECT_EQ(queue.QueueDB()->Port(), app->Port());
    EXPECT_EQ(queue.QueueDB()->Database(), app->Database());
    EXPECT_EQ(queue.QueueDB()->Username(), app->Username());
    ASSERT_TRUE(waitUntil([&] { return queue.Count() == 0; }));

    const std::vector<LogRow> written = rows();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(numbersPosted(), std::vector<int>({1, 2, 3}));
    // The rows come back in job order, so the codes written are 3 for laInsert, 2 for laEdit and 1
    // for laDelete.
    EXPECT_EQ(written[0].action, 3);
    EXPECT_EQ(written[1].action, 2);
    EXPECT_EQ(written[2].action, 1);
    const LogRow &first = written[0];
    EXPECT_EQ(decodeData(first.data)->FieldByName(QStringLiteral("text"))->AsString(),
              QStringLiteral("eins"));
    const std::vector<TLogTable> tables = decodeTables(first.tables);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].nameText(), QStringLiteral("job.dbf"));
    EXPECT_EQ(tables[0].Changed, 1);
    EXPECT_EQ(first.userId, 42);
    EXPECT_EQ(first.mnr, 4000000000LL);
    EXPECT_EQ(first.version, QStringLiteral("4.19"));
    EXPECT_EQ(first.pcName, user.PCName());
    EXPECT_EQ(first.osUserName, user.OSUserName());
    // Log times are day fractions, so one millisecond is 1 / (24 × 60 × 60 × 1000) = 1 / 86400000
    // of a day, used as the tolerance for the login time.
    const double millisecond = 1.0 / 86400000.0;
    EXPECT_NEAR(first.logInDateTime, user.TVXLogDateTime(), millisecond);
    // A row written later carries a log time no earlier than the rows before it.
    EXPECT_LE(first.logDateTime, written[2].logDateTime);
}

TEST_F(PostLogQueueDb, DisconnectReturnsOnlyWhenTheQueuedRowsAreWritten)
{
    app->Connect();
    TPostLogQueue queue(app.get());
    EXPECT_TRUE(queue.QueueDB()->Connected()); // hooking a connected connection connects at once
    for (int nr = 1; nr <= 3; ++nr)
        queue.add(makeJob(TLogAction::laEdit, nr, &user));
    // Disconnect blocks until the worker has written every queued row, and only then closes the
    // private connection.
    app->Disconnect();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(numbersPosted(), std::vector<int>({1, 2, 3}));
    EXPECT_FALSE(queue.QueueDB()->Connected());
}

TEST_F(PostLogQueueDb, ARefusedRowStaysAtTheHeadIsReportedOnceAndPostingResumesAfterTheNextConnect)
{
    // The check refuses logAction 5, the code the laDebug job below writes, so the second job
    // cannot be posted.
    createLogTable(*admin, QStringLiteral("CONSTRAINT kein_debug CHECK (logAction <> 5)"));
    TPostLogQueue queue(app.get());
    std::vector<Received> errors;
    queue.setOnError(recordInto(errors));
    app->Connect();
    queue.add(makeJob(TLogAction::laInsert, 1, &user));
    queue.add(makeJob(TLogAction::laDebug, 2, &user));
    queue.add(makeJob(TLogAction::laEdit, 3, &user));
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));

    // A single error arrives for the refused job even though it stays queued, and like every event
    // it runs in the GUI thread.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].msg.startsWith(QStringLiteral("Fehler: "))) << errors[0].msg.toStdString();
    EXPECT_TRUE(errors[0].msg.contains(QStringLiteral("kein_debug"))) << errors[0].msg.toStdString();
    EXPECT_EQ(errors[0].type, 3);
    EXPECT_TRUE(errors[0].inGuiThread);
    EXPECT_EQ(queue.Count(), 2); // the refused job and the one behind it
    EXPECT_EQ(numbersPosted(), std::vector<int>({1}));

    // The disconnect does not wait for a worker that cannot write; it tells what stays queued.
    admin->ExecSQL(QStringLiteral("ALTER TABLE m0LogQueue DROP CONSTRAINT kein_debug"));
    // Dropping the constraint alone does not get the stalled jobs written before this disconnect;
    // both are still queued after it.
    app->Disconnect();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].msg,
              QStringLiteral("Fehler: 2 Protokolleinträge konnten vor dem Trennen der Verbindung "
                             "nicht geschrieben werden; sie bleiben in der Warteschlange."));
    EXPECT_EQ(queue.Count(), 2);

    // After the next connect posting resumes from the head, with the table query opened anew.
    app->Connect();
    // After the reconnect the two remaining jobs are written in their order, and no further error
    // is reported.
    ASSERT_TRUE(waitUntil([&] { return queue.Count() == 0; }));
    EXPECT_EQ(numbersPosted(), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(PostLogQueueDb, HookingConnectsThePrivateConnectionOnlyWhenTheFollowedOneIsConnected)
{
    {
        // Never connected, never given a job: the worker never runs.
        TPostLogQueue idle(app.get());
        EXPECT_TRUE(idle.Suspended());
        EXPECT_FALSE(idle.QueueDB()->Connected());
        // The private connection is set up with its login prompt off even before any connect.
        EXPECT_FALSE(idle.QueueDB()->LoginPrompt());
    }
    app->Connect();
    TPostLogQueue queue(app.get());
    EXPECT_FALSE(queue.Suspended());
    EXPECT_TRUE(queue.QueueDB()->Connected());
}

TEST_F(PostLogQueueDb, AFailedPrivateConnectRaisesInTheConnectingThread)
{
    TPostLogQueue queue(app.get());
    queue.setQueueDB(nullptr); // nothing happens
    EXPECT_EQ(queue.FollowedConnection(), app.get());
    // Connection data the server refuses, handed over as by a connect of the followed connection.
    TUniConnection refused;
    refused.setProviderName(QStringLiteral("MySQL"));
    refused.setServer(config.host);
    refused.setPort(config.port);
    refused.setUsername(config.user);
    refused.setPassword(QStringLiteral("falsches Kennwort"));
    refused.setDatabase(config.database);
    // This calls the after-connect step directly. The EUniError from the refused private connect
    // surfaces in this thread, and the private connection stays down.
    EXPECT_THROW(queue.QueueDBAfterConnect(&refused), EUniError);
    EXPECT_FALSE(queue.QueueDB()->Connected());
    // The failed attempt leaves the queue hooked, so a real connect of app still connects the
    // private connection.
    app->Connect();
    EXPECT_TRUE(queue.QueueDB()->Connected());
}

TEST_F(PostLogQueueDb, HookingTheSameConnectionTwiceOrASecondOneNeverMakesTheQueueCallItself)
{
    int appConnects = 0, appDisconnects = 0, secondConnects = 0;
    app->setAfterConnect([&](QObject *) { ++appConnects; });
    app->setBeforeDisconnect([&](QObject *) { ++appDisconnects; });
    // The fixture's connection outlives the counters.
    const auto forget = qScopeGuard([&] {
        app->setAfterConnect(nullptr);
        app->setBeforeDisconnect(nullptr);
    });
    auto second = mysqlConnection(config);
    second->setAfterConnect([&](QObject *) { ++secondConnects; });
    {
        TPostLogQueue queue(app.get());
        // Handing over the connection already followed does not chain the handlers twice, so one
        // connect of app counts once.
        queue.setQueueDB(app.get());
        app->Connect();
        EXPECT_EQ(appConnects, 1);
        EXPECT_TRUE(queue.QueueDB()->Connected());

        // A second connection replaces the first, which gets its own handlers back.
        second->Connect();
        queue.setQueueDB(second.get());
        EXPECT_EQ(queue.FollowedConnection(), second.get());
        EXPECT_EQ(secondConnects, 2); // its own connect, then the queue's follow-up through it
        // app got its own handlers back, so its disconnect counts once and no longer closes the
        // private connection, which now follows second.
        app->Disconnect();
        EXPECT_EQ(appDisconnects, 1);
        EXPECT_TRUE(queue.QueueDB()->Connected());
        queue.add(makeJob(TLogAction::laInsert, 1, &user));
        ASSERT_TRUE(waitUntil([&] { return queue.Count() == 0; }));
    }
    // The destroyed queue gave the second connection its own handler back.
    second->Disconnect();
    second->Connect();
    EXPECT_EQ(secondConnects, 3);
    app->Connect();
    // app's own handler also counts the new connect once, so the queue left app as it found it.
    EXPECT_EQ(appConnects, 2);
    EXPECT_EQ(numbersPosted(), std::vector<int>({1}));
}

// ---------------------------------------------------------------------------------------------------
// Messages and the run switch (no database)

TEST(PostLogQueue, RunSwitchStartsTheWorkerAndReportsStartAndPause)
{
    // A queue with no followed connection needs no database; here it is used only for its run
    // switch and its messages.
    TPostLogQueue queue(nullptr);
    std::vector<Received> notes, warnings;
    queue.setOnNotify(recordInto(notes));
    queue.setOnWarning(recordInto(warnings));

    queue.setRun(false); // its present value: no message
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(queue.Suspended());

    // TriggerRun toggles Run and reports each change as an Info message of type 1.
    queue.TriggerRun();
    EXPECT_TRUE(queue.Run());
    EXPECT_FALSE(queue.Suspended());
    queue.TriggerRun();
    EXPECT_FALSE(queue.Run());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].msg, QStringLiteral("Info: Modul wurde gestartet..."));
    EXPECT_EQ(notes[0].type, 1);
    EXPECT_EQ(notes[1].msg, QStringLiteral("Info: Modul wurde pausiert..."));
    EXPECT_TRUE(warnings.empty());
}

TEST(PostLogQueue, AFailingHandlerIsReportedAsErrorAndFromThenOnRunOnlyWarns)
{
    TPostLogQueue queue(nullptr);
    std::vector<Received> errors, warnings;
    queue.setOnNotify([](TLogMessage *) { throw Exception(QStringLiteral("Handler kaputt")); });
    queue.setOnError(recordInto(errors));
    queue.setOnWarning(recordInto(warnings));

    // The exception from the notify handler is caught and passed to OnError, with "raiseEvent-->"
    // and the handler's text after the "Fehler: " prefix.
    queue.Notify(QStringLiteral("Hallo"), nullptr, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].msg, QStringLiteral("Fehler:  raiseEvent-->Handler kaputt"));
    EXPECT_EQ(errors[0].type, 3);

    // Once a handler has failed, switching on only warns with type 2 and the worker stays
    // suspended; no further error is raised.
    queue.TriggerRun();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].msg,
              QStringLiteral("Warnung: Es sind Fehler aufgetreten! Fortfahren nicht möglich."));
    EXPECT_EQ(warnings[0].type, 2);
    EXPECT_TRUE(queue.Suspended());
    EXPECT_EQ(errors.size(), 1u);
}

TEST(PostLogQueue, AFailingErrorHandlerIsNotReportedThroughItselfAgain)
{
    TPostLogQueue queue(nullptr);
    int calls = 0;
    queue.setOnError([&](TLogMessage *) {
        ++calls;
        throw Exception(QStringLiteral("auch kaputt"));
    });
    // The exception from the error handler itself is swallowed after one call, so a failing
    // OnError does not report through itself again.
    EXPECT_NO_THROW(queue.Error(QStringLiteral("erster Fehler"), nullptr, 3));
    EXPECT_EQ(calls, 1);
}

TEST(PostLogQueue, EachMessageReachesOnlyItsOwnEvent)
{
    TPostLogQueue silent(nullptr);
    // With no handlers assigned, messages go nowhere and nothing throws.
    EXPECT_NO_THROW(silent.Info(QStringLiteral("niemand hört zu"), 1));
    EXPECT_NO_THROW(silent.Error(QStringLiteral("niemand hört zu"), nullptr, 3));

    TPostLogQueue queue(nullptr);
    std::vector<Received> warnings;
    queue.setOnWarning(recordInto(warnings));
    TLogJob job;
    // Of these four messages only the warning reaches the one assigned event, prefixed with
    // "Warnung: "; the job argument may be a job or null.
    queue.Notify(QStringLiteral("a"), nullptr, 1);
    queue.Info(QStringLiteral("b"), 1);
    queue.Error(QStringLiteral("c"), nullptr, 3);
    queue.Warning(QStringLiteral("Achtung"), &job, 2);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].msg, QStringLiteral("Warnung: Achtung"));
}

TEST(PostLogQueue, MessagesRaisedInAnotherThreadRunTheirEventInTheGuiThread)
{
    TPostLogQueue queue(nullptr);
    std::vector<Received> notes;
    queue.setOnNotify(recordInto(notes));
    std::atomic<bool> done{false};
    std::thread raiser([&] {
        queue.Info(QStringLiteral("aus dem Thread"), 1);
        done.store(true);
    });
    // The note is already recorded when this wait ends, so delivery to the GUI thread happens
    // while the main thread waits here.
    const bool finished = waitUntil([&] { return done.load(); });
    // The raiser is joined before the ASSERTs, since an early return with a joinable std::thread
    // would call std::terminate.
    raiser.join();
    ASSERT_TRUE(finished);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].msg, QStringLiteral("Info: aus dem Thread"));
    EXPECT_TRUE(notes[0].inGuiThread);
}

} // namespace
