// 10 000 log jobs go through the post-log queue into "m0LogQueue" of a MariaDB of this test's own,
// which is killed (SIGKILL) in the middle of the posting and started again: every job is written
// exactly once and in the order it was queued. The queue stops at the refused row, reports it once
// through OnError and goes on from the head once the followed connection connects again, which the
// application (here the test) does when the server is back.

#include "lib/kvtLog.h"
#include "platform/rtl/Thread.h"
#include "platform/sql/UniConnection.h"
#include "tests/lib/LogTestSupport.h"
#include "tests/support/RequiredTool.h"
#include "tests/support/SqlTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace kvt::test;

constexpr int kJobs = 10000;
// A guard against a hang, not a time limit.
constexpr int kPatienceMs = 5 * 60 * 1000;

bool mariadbInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("mariadbd")).isEmpty() ||
           QFileInfo(QStringLiteral("/usr/sbin/mariadbd")).isExecutable();
}

// A server of scripts/test-db for this test alone, never the one the other tests share.
class PrivateMariaDb
{
public:
    PrivateMariaDb() = default;
    PrivateMariaDb(const PrivateMariaDb &) = delete;
    PrivateMariaDb &operator=(const PrivateMariaDb &) = delete;
    ~PrivateMariaDb()
    {
        if (!FFolder.isEmpty())
            run({QStringLiteral("stop"), FFolder});
    }

    // Empty when started; else what went wrong.
    QString start()
    {
        QString output;
        if (!run({QStringLiteral("start")}, &output))
            return output;
        for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype equals = line.indexOf(u'=');
            if (!line.startsWith(QLatin1String("export ")) || equals < 0)
                continue;
            const QString name = line.mid(7, equals - 7);
            const QString value = line.mid(equals + 1);
            if (name == QLatin1String("KVT_TEST_DB_DIR"))
                FFolder = value;
            else if (name == QLatin1String("KVT_TEST_MYSQL_HOST"))
                FConfig.host = value;
            else if (name == QLatin1String("KVT_TEST_MYSQL_PORT"))
                FConfig.port = value.toInt();
            else if (name == QLatin1String("KVT_TEST_MYSQL_USER"))
                FConfig.user = value;
            else if (name == QLatin1String("KVT_TEST_MYSQL_PASSWORD"))
                FConfig.password = value;
            else if (name == QLatin1String("KVT_TEST_MYSQL_DATABASE"))
                FConfig.database = value;
        }
        return FFolder.isEmpty() || FConfig.port == 0 ? QStringLiteral("keine Verbindungsdaten: ") + output
                                                      : QString();
    }

    const MySqlConfig &config() const { return FConfig; }

    // As a crash: SIGKILL, no shutdown.
    void kill()
    {
        QFile pidFile(FFolder + QStringLiteral("/server.pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
    }

    // Starts it again on the same data, port and socket; empty when it answers.
    QString restart()
    {
        QString output;
        return run({QStringLiteral("restart"), FFolder}, &output) ? QString() : output;
    }

private:
    static bool run(const QStringList &arguments, QString *output = nullptr)
    {
        QProcess script;
        script.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral(KVT_TEST_DB_SCRIPT), arguments);
        const bool ok = script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
                        script.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(script.readAllStandardOutput() + script.readAllStandardError());
        return ok;
    }

    QString FFolder;
    MySqlConfig FConfig;
};

bool waitLong(const std::function<bool()> &done)
{
    return waitServingSynchronize(done, kPatienceMs);
}

TEST(LogLoad, TenThousandJobsArePostedOnceAndInOrderAcrossAServerRestart)
{
    KVT_REQUIRE_TOOL(mariadbInstalled(), "MariaDB-Server (mariadbd)", "mariadb-server");
    PrivateMariaDb server;
    const QString started = server.start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    {
        const auto admin = mysqlConnection(server.config());
        admin->Connect();
        createLogTable(*admin);
    }

    const auto app = mysqlConnection(server.config());
    app->Connect();
    TLogUser user;
    TPostLogQueue queue(app.get());
    QStringList errors;
    queue.setOnError([&](TLogMessage *message) { errors << message->Msg(); });

    // The first half, then the kill while the worker is still posting it.
    int queued = 0;
    const auto queueUpTo = [&](int last) {
        for (; queued < last; ++queued)
            queue.add(makeJob(TLogAction::laInsert, queued + 1, &user));
    };
    queueUpTo(kJobs / 2);
    ASSERT_TRUE(waitLong([&] { return queue.Count() <= kJobs / 4; }));
    ASSERT_GT(queue.Count(), 0) << "der Server soll mitten im Schreiben enden";
    server.kill();

    // Jobs made while the server is down wait in the queue behind the refused one.
    queueUpTo(kJobs * 3 / 4);
    ASSERT_TRUE(waitLong([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_GT(queue.Count(), kJobs / 4);

    const QString restarted = server.restart();
    ASSERT_TRUE(restarted.isEmpty()) << restarted.toStdString();
    // The application connects again; the private connection follows and posting resumes.
    app->Disconnect();
    app->Connect();
    queueUpTo(kJobs);
    ASSERT_TRUE(waitLong([&] { return queue.Count() == 0; })) << queue.Count() << " nicht geschrieben";

    const auto reader = mysqlConnection(server.config());
    reader->Connect();
    const std::vector<LogRow> rows = logRows(*reader);
    std::vector<int> numbers;
    numbers.reserve(rows.size());
    for (const LogRow &row : rows)
        numbers.push_back(decodeData(row.data)->FieldByName(QStringLiteral("nr"))->AsInteger());
    std::vector<int> expected(kJobs);
    for (int i = 0; i < kJobs; ++i)
        expected[std::size_t(i)] = i + 1;
    if (numbers != expected) {
        // The first place where the rows go wrong says more than ten thousand numbers.
        std::size_t at = 0;
        while (at < numbers.size() && at < expected.size() && numbers[at] == expected[at])
            ++at;
        FAIL() << rows.size() << " Zeilen statt " << kJobs << "; ab Zeile " << at + 1 << ": "
               << (at < numbers.size() ? numbers[at] : -1) << " statt "
               << (at < expected.size() ? expected[at] : -1)
               << "; Meldungen: " << errors.join(u'\n').toStdString();
    }
}

} // namespace
