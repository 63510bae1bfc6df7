// The change logging: how fast the post-log queue writes jobs into "m0LogQueue" over loopback
// MariaDB, beside a raw prepared INSERT loop of the same rows on the same table (one connection
// each, every row committed on its own as the queue commits it), and what a change costs the
// caller's thread: one job built for a 20-field record.
// Needs the test database: eval "$(scripts/test-db start)" before running; without it the program
// says so and runs only the job-building benchmark.

#include "lib/kvtLog.h"
#include "platform/data/ClientDataSet.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniQuery.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

constexpr int Jobs = 2000;
constexpr int RecordFields = 20;

std::unique_ptr<TUniConnection> gConnection;

// One record of 20 fields as the suite's tables have them: numbers, texts, amounts, dates, a flag.
std::unique_ptr<TClientDataSet> makeRecord(int nr)
{
    auto record = std::make_unique<TClientDataSet>();
    QVariantList values;
    for (int i = 0; i < RecordFields; ++i) {
        const QString name = QStringLiteral("feld%1").arg(i);
        switch (i % 5) {
        case 0:
            record->FieldDefs().Add(name, TFieldType::ftInteger);
            values << nr * 100 + i;
            break;
        case 1:
            record->FieldDefs().Add(name, TFieldType::ftString, 40);
            values << QStringLiteral("Text %1 des Datensatzes %2").arg(i).arg(nr);
            break;
        case 2:
            record->FieldDefs().Add(name, TFieldType::ftFloat);
            values << nr / 7.0 + i;
            break;
        case 3:
            record->FieldDefs().Add(name, TFieldType::ftDateTime);
            values << 45000.5 + nr;
            break;
        default:
            record->FieldDefs().Add(name, TFieldType::ftBoolean);
            values << bool(nr % 2);
            break;
        }
    }
    record->CreateDataSet();
    record->AppendRecord(values);
    return record;
}

TLogTables columnsOf(const TDataSet &record)
{
    TLogTables tables;
    for (const TField *field : record.Fields())
        tables.push_back(makeLogTable(QStringLiteral("kunden.") + field->FieldName(), true));
    return tables;
}

// What the query component and the log manager do in the caller's thread for one change.
std::unique_ptr<TLogJob> buildJob(TDataSet &record, const TLogTables &tables, TLogUser &user)
{
    auto job = std::make_unique<TLogJob>();
    job->setData(&record, TLogAction::laEdit);
    job->setUserReference(&user);
    for (const TLogTable &entry : tables)
        job->addTable(entry.nameText(), entry.Changed != 0);
    return job;
}

void BM_BuildJob20Fields(benchmark::State &state)
{
    const auto record = makeRecord(1);
    TLogUser user;
    // The column list, the copy of the record, the table entries; freeing the job is included.
    for (auto _ : state)
        benchmark::DoNotOptimize(buildJob(*record, columnsOf(*record), user));
    state.SetItemsProcessed(state.iterations());
}

void createLogTable()
{
    gConnection->ExecSQL(
        QStringLiteral("CREATE OR REPLACE TABLE m0LogQueue (id INT AUTO_INCREMENT PRIMARY KEY, "
                       "data LONGTEXT, tables LONGTEXT, logTVXUserId INT, logDateTime DATETIME(3), "
                       "logTVXLogInDateTime DATETIME(3), logMNr INT UNSIGNED, logPcName VARCHAR(50), "
                       "logOsUserName VARCHAR(260), logTVXVersion VARCHAR(50), logAction TINYINT, "
                       "logState INT NOT NULL DEFAULT 0) CHARACTER SET utf8mb4 ENGINE=InnoDB"));
}

std::vector<std::unique_ptr<TLogJob>> makeJobs(TLogUser &user)
{
    std::vector<std::unique_ptr<TLogJob>> jobs;
    for (int nr = 0; nr < Jobs; ++nr) {
        const auto record = makeRecord(nr);
        jobs.push_back(buildJob(*record, columnsOf(*record), user));
    }
    return jobs;
}

void BM_PostLogQueue(benchmark::State &state)
{
    TLogUser user;
    user.setTVXVersion(QStringLiteral("4.19"));
    TPostLogQueue queue(gConnection.get()); // follows the connected connection: connects its own
    for (auto _ : state) {
        state.PauseTiming();
        gConnection->ExecSQL(QStringLiteral("TRUNCATE TABLE m0LogQueue"));
        std::vector<std::unique_ptr<TLogJob>> jobs = makeJobs(user);
        state.ResumeTiming();
        for (auto &job : jobs)
            queue.add(std::move(job));
        // The worker raises no events here; nothing needs serving while it writes.
        while (queue.Count() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetItemsProcessed(state.iterations() * Jobs);
}

// The queue's own way of writing a row (the table query opened once, Append, field setters, Post), in
// the caller's thread: separates the data set's share from the worker thread's.
void BM_QueryAppendPost(benchmark::State &state)
{
    TLogUser user;
    user.setTVXVersion(QStringLiteral("4.19"));
    const TLogUser::Values u = user.values();
    for (auto _ : state) {
        state.PauseTiming();
        gConnection->ExecSQL(QStringLiteral("TRUNCATE TABLE m0LogQueue"));
        const std::vector<std::unique_ptr<TLogJob>> jobs = makeJobs(user);
        state.ResumeTiming();
        TUniQuery query;
        query.setConnection(gConnection.get());
        query.SQL().setText(QStringLiteral("SELECT * FROM m0LogQueue"));
        query.Execute();
        for (const auto &job : jobs) {
            query.Append();
            query.FieldByName(QStringLiteral("data"))->setAsString(job->getDataAsString());
            query.FieldByName(QStringLiteral("tables"))->setAsString(job->getLogTabesDataAsString());
            query.FieldByName(QStringLiteral("logTVXUserId"))->setAsInteger(u.UserID);
            query.FieldByName(QStringLiteral("logDateTime"))->setAsDateTime(job->LogDateTime());
            query.FieldByName(QStringLiteral("logTVXLogInDateTime"))->setAsDateTime(u.TVXLogDateTime);
            query.FieldByName(QStringLiteral("logMNr"))->setAsLargeInt(u.MNr);
            query.FieldByName(QStringLiteral("logPcName"))->setAsString(u.PCName);
            query.FieldByName(QStringLiteral("logOsUserName"))->setAsString(u.OSUserName);
            query.FieldByName(QStringLiteral("logTVXVersion"))->setAsString(u.TVXVersion);
            query.FieldByName(QStringLiteral("logAction"))->setAsInteger(int(job->LogAction()));
            query.Post();
        }
    }
    state.SetItemsProcessed(state.iterations() * Jobs);
}

void BM_RawPreparedInsert(benchmark::State &state)
{
    TLogUser user;
    user.setTVXVersion(QStringLiteral("4.19"));
    const TLogUser::Values u = user.values();
    for (auto _ : state) {
        state.PauseTiming();
        gConnection->ExecSQL(QStringLiteral("TRUNCATE TABLE m0LogQueue"));
        const std::vector<std::unique_ptr<TLogJob>> jobs = makeJobs(user);
        state.ResumeTiming();
        QSqlQuery insert(gConnection->database());
        // A baseline that failed silently would look fast.
        if (!insert.prepare(QStringLiteral(
                "INSERT INTO m0LogQueue (data, tables, logTVXUserId, logDateTime, logTVXLogInDateTime, "
                "logMNr, logPcName, logOsUserName, logTVXVersion, logAction) VALUES "
                "(?,?,?,?,?,?,?,?,?,?)"))) {
            state.SkipWithError("INSERT nicht vorbereitet");
            return;
        }
        for (const auto &job : jobs) {
            insert.addBindValue(job->getDataAsString());
            insert.addBindValue(job->getLogTabesDataAsString());
            insert.addBindValue(u.UserID);
            insert.addBindValue(dateTimeToQDateTime(job->LogDateTime()));
            insert.addBindValue(dateTimeToQDateTime(u.TVXLogDateTime));
            insert.addBindValue(qint64(u.MNr));
            insert.addBindValue(u.PCName);
            insert.addBindValue(u.OSUserName);
            insert.addBindValue(u.TVXVersion);
            insert.addBindValue(int(job->LogAction()));
            if (!insert.exec()) {
                state.SkipWithError("INSERT fehlgeschlagen");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * Jobs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_BuildJob20Fields", BM_BuildJob20Fields)->Unit(benchmark::kMicrosecond);

    const QString host = qEnvironmentVariable("KVT_TEST_MYSQL_HOST");
    const QString port = qEnvironmentVariable("KVT_TEST_MYSQL_PORT");
    if (host.isEmpty() || port.isEmpty()) {
        std::fprintf(stderr, "bench_log: keine Testdatenbank (KVT_TEST_MYSQL_* fehlt); vorher "
                             "eval \"$(scripts/test-db start)\" ausführen\n");
    } else {
        gConnection = std::make_unique<TUniConnection>();
        gConnection->setProviderName(QStringLiteral("MySQL"));
        gConnection->setServer(host);
        gConnection->setPort(port.toInt());
        gConnection->setUsername(qEnvironmentVariable("KVT_TEST_MYSQL_USER"));
        gConnection->setPassword(qEnvironmentVariable("KVT_TEST_MYSQL_PASSWORD"));
        gConnection->setDatabase(qEnvironmentVariable("KVT_TEST_MYSQL_DATABASE"));
        gConnection->Connect();
        createLogTable();
        // Side by side: the queue and the raw loop take turns, so that both see the same server.
        for (int round = 0; round < 3; ++round) {
            // Wall time: the queue's work is done by its worker, not by the thread that measures.
            benchmark::RegisterBenchmark("BM_PostLogQueue", BM_PostLogQueue)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
            benchmark::RegisterBenchmark("BM_RawPreparedInsert", BM_RawPreparedInsert)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
            benchmark::RegisterBenchmark("BM_QueryAppendPost", BM_QueryAppendPost)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (gConnection) {
        gConnection->ExecSQL(QStringLiteral("DROP TABLE m0LogQueue"));
        gConnection.reset();
    }
    return 0;
}
