// The library's whole-table operations of TKVTApolloTable on a 1e6-record table: the date check
// before a transfer to SQL Server (CheckSQLDateTimeCompability) and ReplaceAll of one field.
// Run: build-release/bench/bench_dbf_library   (needs ~100 MB in the temporary folder)

#include "lib/KVTdatabase.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"

#include <QDate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using kvt::dbf::DbfTable;

namespace {

constexpr int kRecords = 1000000;

// KUNDEN.DBF: NR N(8), NAME C(30), GEBDAT D, BETRAG N(12,2); every 1000th date before 1753.
struct SharedTable
{
    QTemporaryDir dir;

    SharedTable()
    {
        setFormatSettings(TFormatSettings::german());
        DbfTable::CreateTable(
            dir.filePath(QStringLiteral("KUNDEN.DBF")),
            {{"NR", 'N', 8, 0}, {"NAME", 'C', 30, 0}, {"GEBDAT", 'D', 8, 0}, {"BETRAG", 'N', 12, 2}});
        DbfTable t(dir.path(), QStringLiteral("KUNDEN.DBF"));
        t.setExclusive(true);
        t.Open();
        const QDate base(1900, 1, 1);
        for (int i = 0; i < kRecords; ++i) {
            t.AppendBlank();
            t.SetValue(1, i + 1);
            t.SetValue(2, QStringLiteral("Name Nummer %1").arg(i));
            t.SetValue(3, i % 1000 == 0 ? QDate(1700, 1, 1) : base.addDays(i % 40000));
            t.SetValue(4, i * 0.25);
        }
        t.Close();
    }

    // Shared (the component's default: every record read from and written to the file at once) or
    // exclusive (read and written in blocks).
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

void BM_CheckSQLDateTimeCompability(benchmark::State &state)
{
    const auto table = sharedTable().open(state.range(0) != 0);
    for (auto _ : state) {
        TStringList errors;
        if (table->CheckSQLDateTimeCompability(&errors) || errors.Count() != kRecords / 1000)
            state.SkipWithError("the early dates were not all found");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CheckSQLDateTimeCompability)
    ->ArgName("exclusive")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ReplaceAll(benchmark::State &state)
{
    const auto table = sharedTable().open(state.range(0) != 0);
    double value = 0;
    for (auto _ : state)
        table->ReplaceAll(QStringLiteral("BETRAG"), value += 1.25);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReplaceAll)->ArgName("exclusive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
