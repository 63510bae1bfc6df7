// TUniQuery against raw QSqlQuery on the same MariaDB: open and fetch 100k rows, append 10k rows.
// Both append runs commit once at the end: a commit per row would measure the server's disk flushes,
// which vary by seconds between runs on a shared machine, not the data access.
// Needs the test database: eval "$(scripts/test-db start)" before running; without it the program
// says so and ends.

#include "platform/sql/UniConnection.h"
#include "platform/sql/UniQuery.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// One connection shared by prepareTables and all four benchmarks. main creates it only after the
// environment check and resets it while the QCoreApplication still exists.
std::unique_ptr<TUniConnection> gConnection;
// The row count of bench_big, the upper bound of the sequence that fills it, and the item count
// each read run reports.
constexpr int BigRows = 100000;
constexpr int AppendRows = 10000;

void prepareTables()
{
    // CREATE OR REPLACE removes tables left behind by a run that ended before the DROP TABLEs at
    // the end of main.
    gConnection->ExecSQL(
        QStringLiteral("CREATE OR REPLACE TABLE bench_big (id INT AUTO_INCREMENT PRIMARY KEY, "
                       "a INT, b VARCHAR(40), c DOUBLE, d DATETIME) ENGINE=InnoDB"));
    // seq_1_to_%1 is a virtual table of MariaDB's Sequence engine, so one INSERT ... SELECT fills
    // all 100000 rows on the server. For seq 7 the row gets a = 7, b = 'Name 7', c = 1 and d =
    // 10:00:07.
    gConnection->ExecSQL(
        QStringLiteral("INSERT INTO bench_big (a, b, c, d) SELECT seq, CONCAT('Name ', seq), "
                       "seq / 7, '2024-01-01 10:00:00' + INTERVAL seq SECOND FROM seq_1_to_%1")
            .arg(BigRows));
    // bench_app has the same columns apart from d. The append benchmarks empty it before every
    // iteration.
    gConnection->ExecSQL(
        QStringLiteral("CREATE OR REPLACE TABLE bench_app (id INT AUTO_INCREMENT PRIMARY KEY, "
                       "a INT, b VARCHAR(40), c DOUBLE) ENGINE=InnoDB"));
}

void BM_UniQuery_OpenFetch100k(benchmark::State &state)
{
    for (auto _ : state) {
        // The query is built inside the loop, so setting it up and opening it are part of each
        // timed run.
        TUniQuery query;
        query.setConnection(gConnection.get());
        query.SQL().setText(QStringLiteral("SELECT * FROM bench_big"));
        query.Open();
        qint64 sum = 0;
        while (!query.Eof()) {
            for (int i = 0; i < query.FieldCount(); ++i)
                benchmark::DoNotOptimize(query.Fields().Fields(i)->Value());
            // Column 1 is a, since column 0 is id. The sum 1 + … + 100000 = 5000050000 does not
            // fit in 32 bits, hence qint64.
            sum += query.Fields().Fields(1)->AsInteger();
            query.Next();
        }
        benchmark::DoNotOptimize(sum);
    }
    // With five iterations this reports 500000 rows, from which Google Benchmark derives rows per
    // second.
    state.SetItemsProcessed(state.iterations() * BigRows);
}

void BM_RawQSqlQuery_OpenFetch100k(benchmark::State &state)
{
    for (auto _ : state) {
        QSqlQuery query(gConnection->database());
        // A forward-only query does not have to keep rows for scrolling back, which matches the
        // one-way walk over the data set.
        query.setForwardOnly(true);
        // The same values as the data set delivers: numbers as double, not as text.
        query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!query.exec(QStringLiteral("SELECT * FROM bench_big"))) {
            state.SkipWithError("SELECT fehlgeschlagen");
            return;
        }
        qint64 sum = 0;
        while (query.next()) {
            // 5 is the column count of bench_big (id, a, b, c, d), matching FieldCount in the
            // other read benchmark.
            for (int i = 0; i < 5; ++i)
                benchmark::DoNotOptimize(query.value(i));
            sum += query.value(1).toInt();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * BigRows);
}

void BM_UniQuery_Append10k(benchmark::State &state)
{
    for (auto _ : state) {
        // Emptying the table is kept out of the timing, and each iteration starts again from an
        // empty table.
        state.PauseTiming();
        gConnection->ExecSQL(QStringLiteral("TRUNCATE TABLE bench_app"));
        state.ResumeTiming();
        TUniQuery query;
        query.setConnection(gConnection.get());
        query.SQL().setText(QStringLiteral("SELECT * FROM bench_app"));
        gConnection->StartTransaction();
        query.Open();
        // The fields are looked up once and the same pointers are used for every row. id is never
        // set here.
        TField *a = query.FieldByName(QStringLiteral("a"));
        TField *b = query.FieldByName(QStringLiteral("b"));
        TField *c = query.FieldByName(QStringLiteral("c"));
        for (int i = 0; i < AppendRows; ++i) {
            query.Append();
            a->setAsInteger(i);
            b->setAsString(QStringLiteral("Name %1").arg(i));
            // 7.0 makes this a floating-point division: for i = 10, c gets about 1.4286, where i /
            // 7 would give 1.
            c->setAsFloat(i / 7.0);
            query.Post();
        }
        gConnection->Commit();
    }
    state.SetItemsProcessed(state.iterations() * AppendRows);
}

void BM_RawQSqlQuery_Append10k(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        gConnection->ExecSQL(QStringLiteral("TRUNCATE TABLE bench_app"));
        state.ResumeTiming();
        QSqlQuery query(gConnection->database());
        // The prepared INSERT is bound and run once per row, all inside this single transaction.
        gConnection->database().transaction();
        // A baseline that failed silently would look fast.
        if (!query.prepare(QStringLiteral("INSERT INTO bench_app (a, b, c) VALUES (?, ?, ?)"))) {
            state.SkipWithError("INSERT nicht vorbereitet");
            return;
        }
        for (int i = 0; i < AppendRows; ++i) {
            query.addBindValue(i);
            query.addBindValue(QStringLiteral("Name %1").arg(i));
            query.addBindValue(i / 7.0);
            if (!query.exec()) {
                state.SkipWithError("INSERT fehlgeschlagen");
                return;
            }
        }
        gConnection->database().commit();
    }
    state.SetItemsProcessed(state.iterations() * AppendRows);
}

// The iteration counts are fixed: five read runs and three append runs, each multiplied into the
// item counts.
BENCHMARK(BM_UniQuery_OpenFetch100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawQSqlQuery_OpenFetch100k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UniQuery_Append10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawQSqlQuery_Append10k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Only host and port decide whether a database is there; user, password and database name are
    // read unchecked.
    const QString host = qEnvironmentVariable("KVT_TEST_MYSQL_HOST");
    const QString port = qEnvironmentVariable("KVT_TEST_MYSQL_PORT");
    if (host.isEmpty() || port.isEmpty()) {
        std::fprintf(stderr, "bench_sql: keine Testdatenbank (KVT_TEST_MYSQL_* fehlt); vorher "
                             "eval \"$(scripts/test-db start)\" ausführen\n");
        // A missing test database ends the program with 0, so it does not count as a failed run.
        return 0;
    }
    gConnection = std::make_unique<TUniConnection>();
    gConnection->setProviderName(QStringLiteral("MySQL"));
    gConnection->setServer(host);
    gConnection->setPort(port.toInt());
    gConnection->setUsername(qEnvironmentVariable("KVT_TEST_MYSQL_USER"));
    gConnection->setPassword(qEnvironmentVariable("KVT_TEST_MYSQL_PASSWORD"));
    gConnection->setDatabase(qEnvironmentVariable("KVT_TEST_MYSQL_DATABASE"));
    gConnection->Connect();
    // The tables are built once before any benchmark, so filling bench_big is never timed.
    prepareTables();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Both tables are dropped only after all benchmarks have finished.
    gConnection->ExecSQL(QStringLiteral("DROP TABLE bench_big"));
    gConnection->ExecSQL(QStringLiteral("DROP TABLE bench_app"));
    gConnection.reset();
    return 0;
}
