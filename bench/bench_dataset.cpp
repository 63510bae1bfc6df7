// TClientDataSet throughput: append 1e6 records of 8 fields, read them all back.
// Run: build-release/bench/bench_dataset   (items_per_second of BM_ReadFields = field accesses)

#include "platform/data/ClientDataSet.h"

#include <benchmark/benchmark.h>

namespace {

using enum TFieldType;

// One million records for both the append and the read benchmark; items_per_second in
// BM_AppendRecords counts records, in BM_ReadFields field reads.
constexpr int kRecords = 1000000;

// The position of each definition matters: fill and the read loops index Fields() by number, so 0
// is ID and 7 is NR. It must run before CreateDataSet.
void defineEight(TClientDataSet &ds)
{
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 30);
    ds.FieldDefs().Add("BETRAG", ftFloat);
    ds.FieldDefs().Add("DATUM", ftDateTime);
    ds.FieldDefs().Add("AKTIV", ftBoolean);
    ds.FieldDefs().Add("MENGE", ftSmallint);
    ds.FieldDefs().Add("ORT", ftWideString, 30);
    ds.FieldDefs().Add("NR", ftLargeint);
}

void fill(TClientDataSet &ds, int count)
{
    // The field pointers are fetched once, so the loop times the setters and not the lookup by
    // index.
    TField *f[8];
    for (int i = 0; i < 8; ++i)
        f[i] = ds.Fields()[i];
    const QString name = QStringLiteral("Müller");
    const QString town = QStringLiteral("München");
    for (int i = 0; i < count; ++i) {
        ds.Append();
        f[0]->setAsInteger(i);
        f[1]->setAsString(name);
        f[2]->setAsFloat(i * 0.5);
        f[3]->setAsDateTime(45000.25 + i);
        f[4]->setAsBoolean(i % 2 == 0);
        f[5]->setAsInteger(i % 1000);
        f[6]->setAsString(town);
        // The cast comes before the multiplication: for i = 999999 the product is about 1e12,
        // which an int cannot hold.
        f[7]->setAsLargeInt(qint64(i) * 1000000);
        ds.Post();
    }
}

void BM_AppendRecords(benchmark::State &state)
{
    for (auto _ : state) {
        TClientDataSet ds;
        defineEight(ds);
        ds.CreateDataSet();
        fill(ds, kRecords);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    // With one iteration this reports 1 × 1e6 records.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
// A single iteration, since each one builds and fills a fresh data set of a million records.
BENCHMARK(BM_AppendRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReadFields(benchmark::State &state)
{
    TClientDataSet ds;
    defineEight(ds);
    ds.CreateDataSet();
    // The table is filled outside the timed loop, so only navigation and reading are measured.
    fill(ds, kRecords);
    TField *f[8];
    for (int i = 0; i < 8; ++i)
        f[i] = ds.Fields()[i];
    for (auto _ : state) {
        qint64 sum = 0;
        qsizetype chars = 0;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            sum += f[0]->AsInteger();
            chars += f[1]->AsString().size();
            sum += qint64(f[2]->AsFloat());
            sum += qint64(f[3]->AsDateTime());
            sum += f[4]->AsBoolean();
            sum += f[5]->AsInteger();
            chars += f[6]->AsString().size();
            sum += f[7]->AsLargeInt();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(chars);
    }
    // Eight reads per record: three iterations count 3 × 1e6 × 8 = 24e6 items.
    state.SetItemsProcessed(state.iterations() * kRecords * 8);
}
BENCHMARK(BM_ReadFields)->Unit(benchmark::kMillisecond)->Iterations(3);

// Field access alone, on one record: the cost of AsInteger / AsString without navigation.
void BM_FieldAccessOnly(benchmark::State &state)
{
    TClientDataSet ds;
    defineEight(ds);
    ds.CreateDataSet();
    // A single record, so the loop measures only the getters and never moves the cursor.
    fill(ds, 1);
    TField *id = ds.Fields()[0];
    TField *name = ds.Fields()[1];
    for (auto _ : state) {
        benchmark::DoNotOptimize(id->AsInteger());
        benchmark::DoNotOptimize(name->AsString());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FieldAccessOnly);

} // namespace

BENCHMARK_MAIN();
