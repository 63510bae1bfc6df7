// The table exports on a 1e6-record table (C, N, D, L and M fields, a memo in every record) beside
// two peers that turn the same table into text: shapelib's dbfdump (one text line per record) and
// Debian's pgdbf (the table as a PostgreSQL script, memos included). Throughput counts the bytes of
// the table and its memo file read per second, so that the programs compare whatever they write;
// the exports are to be at least as fast as each peer.
// Run: build-release/bench/bench_export   (needs ~250 MB in the temporary folder; the peers run
// when dbfdump and pgdbf are installed: scripts/install-deps)

#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/FormatSettings.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using kvt::dbf::DbfTable;

namespace {

// 1e6; KVT_BENCH_EXPORT_RECORDS sets another count for a quick run.
const int kRecords = qEnvironmentVariableIsSet("KVT_BENCH_EXPORT_RECORDS")
                         ? qEnvironmentVariableIntValue("KVT_BENCH_EXPORT_RECORDS")
                         : 1000000;

// KUNDEN.DBF: NAME C(30), BETRAG N(12,2), GEBDAT D, AKTIV L, NOTIZ M. KVT_BENCH_EXPORT_DIR names a
// folder that keeps the table between runs (for profiling the exports alone).
struct SharedTable
{
    QTemporaryDir temporary;
    QDir dir{qEnvironmentVariableIsSet("KVT_BENCH_EXPORT_DIR") ? qEnvironmentVariable("KVT_BENCH_EXPORT_DIR")
                                                               : temporary.path()};
    qint64 inputBytes = 0;

    SharedTable()
    {
        setFormatSettings(TFormatSettings::german());
        if (!QFileInfo::exists(file("KUNDEN.DBF")))
            create();
        inputBytes = QFileInfo(file("KUNDEN.DBF")).size() + QFileInfo(file("KUNDEN.FPT")).size();
    }

    void create()
    {
        DbfTable::CreateTable(file("KUNDEN.DBF"), {{"NAME", 'C', 30, 0},
                                                   {"BETRAG", 'N', 12, 2},
                                                   {"GEBDAT", 'D', 8, 0},
                                                   {"AKTIV", 'L', 1, 0},
                                                   {"NOTIZ", 'M', 10, 0}});
        DbfTable t(dir.path(), QStringLiteral("KUNDEN.DBF"));
        t.setExclusive(true);
        t.Open();
        const QDate base(1930, 1, 1);
        for (int i = 0; i < kRecords; ++i) {
            t.AppendBlank();
            t.SetValue(1, QStringLiteral("Müller-Lüdenscheidt %1").arg(i));
            t.SetValue(2, i * 0.25 - 1000);
            t.SetValue(3, base.addDays(i % 30000));
            t.SetValue(4, i % 3 == 0);
            t.SetValue(5, i % 10 == 0 ? QStringLiteral("Befund %1\r\nKontrolle in 6 Monaten").arg(i)
                                      : QStringLiteral("Notiz %1").arg(i));
        }
        t.Close();
    }

    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    std::unique_ptr<TKVTApolloTable> open(bool exclusive)
    {
        auto table = std::make_unique<TKVTApolloTable>();
        table->setLogMode(TLogMode::lmOff);
        table->setDatabaseName(dir.path());
        table->setTableName(QStringLiteral("KUNDEN.DBF"));
        table->setExclusive(exclusive);
        table->Open();
        return table;
    }
};

SharedTable &sharedTable()
{
    static SharedTable table;
    return table;
}

void report(benchmark::State &state, const QString &output)
{
    state.SetBytesProcessed(state.iterations() * sharedTable().inputBytes);
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["output_MB"] = double(QFileInfo(output).size()) / 1e6;
}

void BM_SaveAsCSV(benchmark::State &state)
{
    const auto table = sharedTable().open(state.range(0) != 0);
    const QString output = sharedTable().file("export.csv");
    for (auto _ : state)
        table->SaveAsCSV(output, u';', true, QStringLiteral("Ja"), QStringLiteral("Nein"));
    report(state, output);
}
BENCHMARK(BM_SaveAsCSV)
    ->ArgName("exclusive")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_SaveAsMYsql(benchmark::State &state)
{
    const auto table = sharedTable().open(state.range(0) != 0);
    const QString output = sharedTable().file("export.sql");
    for (auto _ : state)
        table->SaveAsMYsql(output, QStringLiteral("kunden"), true);
    report(state, output);
}
BENCHMARK(BM_SaveAsMYsql)
    ->ArgName("exclusive")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A peer program with its output into a file of the temporary folder.
void runPeer(benchmark::State &state, const char *program, const QStringList &arguments, const char *output)
{
    if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
        state.SkipWithError((std::string(program) + " fehlt: scripts/install-deps").c_str());
        return;
    }
    const QString outputFile = sharedTable().file(output);
    for (auto _ : state) {
        QProcess peer;
        peer.setWorkingDirectory(sharedTable().dir.path());
        peer.setStandardOutputFile(outputFile);
        peer.start(QString::fromLatin1(program), arguments);
        if (!peer.waitForFinished(-1) || peer.exitCode() != 0) {
            const std::string reason = peer.readAllStandardError().left(300).toStdString();
            state.SkipWithError((std::string(program) + " ist gescheitert: " + reason).c_str());
            return;
        }
    }
    report(state, outputFile);
}

void BM_Peer_dbfdump(benchmark::State &state)
{
    runPeer(state, "dbfdump", {QStringLiteral("KUNDEN.DBF")}, "dbfdump.txt");
}
BENCHMARK(BM_Peer_dbfdump)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Peer_pgdbf(benchmark::State &state)
{
    runPeer(state, "pgdbf",
            {QStringLiteral("-P"), QStringLiteral("-m"), QStringLiteral("KUNDEN.FPT"),
             QStringLiteral("KUNDEN.DBF")},
            "pgdbf.sql");
}
BENCHMARK(BM_Peer_pgdbf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
