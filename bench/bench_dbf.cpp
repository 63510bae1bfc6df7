// The DBF engine beside two peers on the same 1e6-record table: shapelib's DBF layer (libshp) and
// xbase64 (a C++ xBase library). Appending every record, a full scan reading every field, and Seek
// on an index of 1e6 unique keys (shapelib has none; for xbase64 see the note after BM_Seek_Engine).
// The same scan through the data set TApolloTable (First/Next/AsString of every field) stands
// beside the engine's: the data-set layer is to cost at most 1.5 times the engine's scan.
// Run: build-release/bench/bench_dbf   (needs ~300 MB in the temporary folder)

#include "platform/data/Field.h"
#include "platform/dbf/ApolloTable.h"
#include "platform/dbf/DbfTable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <new>
#include <random>
#include <shapefil.h>
#include <xbase64/xbase64.h>

using namespace kvt::dbf;

namespace {

constexpr int kRecords = 1000000;

std::vector<FieldDef> benchFields()
{
    return {{"SCHLUESSEL", 'C', 10, 0}, {"NAME", 'C', 30, 0}, {"BETRAG", 'N', 12, 2},
            {"ANZAHL", 'N', 8, 0},      {"AKTIV", 'L', 1, 0}, {"DATUM", 'D', 8, 0}};
}

// Debian's libxbase64 objects are larger than its headers declare (the library was built with other
// settings): placed on the stack or heap by their declared size they overwrite their neighbours
// and the library writes broken tables. Each gets a generous buffer of its own.
template <typename T> class Xb
{
public:
    template <typename... Args>
    explicit Xb(Args &&...args)
        : FBuffer(std::make_unique<std::max_align_t[]>(kBytes / sizeof(std::max_align_t)))
    {
        FObject = new (FBuffer.get()) T(std::forward<Args>(args)...);
    }
    ~Xb() { FObject->~T(); }
    Xb(const Xb &) = delete;
    Xb &operator=(const Xb &) = delete;
    T *operator->() { return FObject; }
    T *get() { return FObject; }

private:
    static constexpr std::size_t kBytes = 1 << 20;
    std::unique_ptr<std::max_align_t[]> FBuffer;
    T *FObject;
};

QByteArray keyOf(int i)
{
    return QByteArray("K") + QByteArray::number(i).rightJustified(9, '0');
}

// One table for the scans and the seek, written by the engine once per run.
struct SharedTable
{
    QTemporaryDir dir;
    QString file;

    SharedTable()
    {
        file = dir.filePath(QStringLiteral("bench.dbf"));
        DbfTable::CreateTable(file, benchFields());
        DbfTable t(dir.path(), QStringLiteral("bench.dbf"));
        t.setExclusive(true);
        t.Open();
        const QDate base(2000, 1, 1);
        for (int i = 0; i < kRecords; ++i) {
            t.AppendBlank();
            t.SetValue(1, QString::fromLatin1(keyOf(int((qint64(i) * 7919) % kRecords))));
            t.SetValue(2, QStringLiteral("Name Nummer %1").arg(i));
            t.SetValue(3, i * 0.25);
            t.SetValue(4, i);
            t.SetValue(5, i % 2 == 0);
            t.SetValue(6, base.addDays(i % 9000));
        }
        t.IndexTag(QString(), QStringLiteral("SCHLUESSEL"), QStringLiteral("SCHLUESSEL"), 0, false);
        t.Close();
    }
};

SharedTable &sharedTable()
{
    static SharedTable table;
    return table;
}

void BM_Append_Engine(benchmark::State &state)
{
    QTemporaryDir dir;
    const QDate date(2024, 5, 17);
    for (auto _ : state) {
        const QString file = dir.filePath(QStringLiteral("append.dbf"));
        DbfTable::CreateTable(file, benchFields());
        DbfTable t(dir.path(), QStringLiteral("append.dbf"));
        t.setExclusive(true);
        t.Open();
        for (int i = 0; i < kRecords; ++i) {
            t.AppendBlank();
            t.SetValue(1, QStringLiteral("K000000001"));
            t.SetValue(2, QStringLiteral("Ein Name"));
            t.SetValue(3, i * 0.25);
            t.SetValue(4, i);
            t.SetValue(5, true);
            t.SetValue(6, date);
        }
        t.Close();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append_Engine)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Append_Shapelib(benchmark::State &state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("append_shp.dbf")));
        DBFHandle h = DBFCreate(file.constData());
        DBFAddField(h, "SCHLUESSEL", FTString, 10, 0);
        DBFAddField(h, "NAME", FTString, 30, 0);
        DBFAddField(h, "BETRAG", FTDouble, 12, 2);
        DBFAddField(h, "ANZAHL", FTInteger, 8, 0);
        DBFAddNativeFieldType(h, "AKTIV", 'L', 1, 0);
        DBFAddNativeFieldType(h, "DATUM", 'D', 8, 0);
        for (int i = 0; i < kRecords; ++i) {
            DBFWriteStringAttribute(h, i, 0, "K000000001");
            DBFWriteStringAttribute(h, i, 1, "Ein Name");
            DBFWriteDoubleAttribute(h, i, 2, i * 0.25);
            DBFWriteIntegerAttribute(h, i, 3, i);
            DBFWriteLogicalAttribute(h, i, 4, 'T');
            DBFWriteStringAttribute(h, i, 5, "20240517");
        }
        DBFClose(h);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append_Shapelib)->Unit(benchmark::kMillisecond)->Iterations(1);

// xbase64 formats numbers itself only from text; the texts are made here as a caller would.
void BM_Append_Xbase64(benchmark::State &state)
{
    QTemporaryDir dir;
    xbSchema schema[] = {{"SCHLUESSEL", XB_CHAR_FLD, 10, 0},
                         {"NAME", XB_CHAR_FLD, 30, 0},
                         {"BETRAG", XB_NUMERIC_FLD, 12, 2},
                         {"ANZAHL", XB_NUMERIC_FLD, 8, 0},
                         {"AKTIV", XB_LOGICAL_FLD, 1, 0},
                         {"DATUM", XB_DATE_FLD, 8, 0},
                         {"", 0, 0, 0}};
    for (auto _ : state) {
        const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("append_xb.dbf")));
        Xb<xbXBase> x;
        Xb<xbDbf> d(x.get());
        d->AutoLockOff();
        if (d->CreateDatabase(file.constData(), schema, XB_OVERLAY) != XB_NO_ERROR) {
            state.SkipWithError("xbase64 cannot create the table");
            return;
        }
        char betrag[32];
        char anzahl[16];
        for (int i = 0; i < kRecords; ++i) {
            d->BlankRecord();
            d->PutField(xbShort(0), "K000000001");
            d->PutField(xbShort(1), "Ein Name");
            std::snprintf(betrag, sizeof betrag, "%.2f", i * 0.25);
            d->PutField(xbShort(2), betrag);
            std::snprintf(anzahl, sizeof anzahl, "%d", i);
            d->PutField(xbShort(3), anzahl);
            d->PutField(xbShort(4), "T");
            d->PutField(xbShort(5), "20240517");
            if (d->AppendRecord() != XB_NO_ERROR) {
                state.SkipWithError("xbase64 cannot append");
                return;
            }
        }
        d->CloseDatabase();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append_Xbase64)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Scan_Engine(benchmark::State &state)
{
    SharedTable &shared = sharedTable();
    for (auto _ : state) {
        DbfTable t(shared.dir.path(), QStringLiteral("bench.dbf"));
        t.setExclusive(true);
        t.setReadOnly(true);
        t.Open();
        qint64 checksum = 0;
        for (t.GoTop(); !t.Eof(); t.Skip(1)) {
            checksum += t.GetValue(1).toString().size();
            checksum += t.GetValue(2).toString().size();
            checksum += qint64(t.GetValue(3).toDouble());
            checksum += t.GetValue(4).toLongLong();
            checksum += t.GetValue(5).toBool();
            checksum += t.GetValue(6).toDate().day();
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Scan_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine's scan making the texts AsString makes, with the same functions: what the data set's
// own machinery adds shows beside it.
void BM_Scan_EngineTexts(benchmark::State &state)
{
    SharedTable &shared = sharedTable();
    for (auto _ : state) {
        DbfTable t(shared.dir.path(), QStringLiteral("bench.dbf"));
        t.setExclusive(true);
        t.setReadOnly(true);
        t.Open();
        qint64 checksum = 0;
        for (t.GoTop(); !t.Eof(); t.Skip(1)) {
            checksum += t.GetValue(1).toString().size();
            checksum += t.GetValue(2).toString().size();
            checksum += FloatToStr(t.GetValue(3).toDouble()).size();
            checksum += IntToStr(t.GetValue(4).toLongLong()).size();
            checksum += BoolToStr(t.GetValue(5).toBool()).size();
            checksum += DateToStr(qDateToDateTime(t.GetValue(6).toDate())).size();
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Scan_EngineTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

// First/Next through the data set; text: AsString of every field, else the values as the record
// buffer holds them (what the engine's scan reads).
template <bool text> void scanApolloTable(benchmark::State &state)
{
    SharedTable &shared = sharedTable();
    for (auto _ : state) {
        TApolloTable t;
        t.setDatabaseName(shared.dir.path());
        t.setTableName(QStringLiteral("bench.dbf"));
        t.setExclusive(true);
        t.setReadOnly(true);
        t.Open();
        const std::vector<const TField *> fields(t.Fields().begin(), t.Fields().end());
        qint64 checksum = 0;
        qint64 rows = 0;
        for (t.First(); !t.Eof(); t.Next(), ++rows)
            for (const TField *field : fields)
                checksum += text ? field->AsString().size() : field->bufferValue().isValid();
        if (rows != kRecords)
            state.SkipWithError("the data set did not read every record");
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Scan_ApolloTable(benchmark::State &state)
{
    scanApolloTable<true>(state);
}
BENCHMARK(BM_Scan_ApolloTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Scan_ApolloTableValues(benchmark::State &state)
{
    scanApolloTable<false>(state);
}
BENCHMARK(BM_Scan_ApolloTableValues)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Scan_Shapelib(benchmark::State &state)
{
    SharedTable &shared = sharedTable();
    const QByteArray file = QFile::encodeName(shared.file);
    for (auto _ : state) {
        DBFHandle h = DBFOpen(file.constData(), "rb");
        const int n = DBFGetRecordCount(h);
        qint64 checksum = 0;
        for (int i = 0; i < n; ++i) {
            checksum += qint64(strlen(DBFReadStringAttribute(h, i, 0)));
            checksum += qint64(strlen(DBFReadStringAttribute(h, i, 1)));
            checksum += qint64(DBFReadDoubleAttribute(h, i, 2));
            checksum += DBFReadIntegerAttribute(h, i, 3);
            checksum += *DBFReadLogicalAttribute(h, i, 4) == 'T';
            checksum += qint64(strlen(DBFReadStringAttribute(h, i, 5)));
        }
        DBFClose(h);
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Scan_Shapelib)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Scan_Xbase64(benchmark::State &state)
{
    SharedTable &shared = sharedTable();
    const QByteArray file = QFile::encodeName(shared.file);
    for (auto _ : state) {
        Xb<xbXBase> x;
        Xb<xbDbf> d(x.get());
        d->AutoLockOff();
        if (d->OpenDatabase(file.constData()) != XB_NO_ERROR) {
            state.SkipWithError("xbase64 cannot open the table");
            return;
        }
        qint64 checksum = 0;
        qint64 rows = 0;
        for (xbShort rc = d->GetFirstRecord(); rc == XB_NO_ERROR; rc = d->GetNextRecord(), ++rows) {
            checksum += qint64(strlen(d->GetField(xbShort(0))));
            checksum += qint64(strlen(d->GetField(xbShort(1))));
            checksum += qint64(d->GetDoubleField(xbShort(2)));
            checksum += d->GetLongField(xbShort(3));
            checksum += d->GetLogicalField(xbShort(4));
            checksum += qint64(strlen(d->GetField(xbShort(5))));
        }
        d->CloseDatabase();
        if (rows != kRecords)
            state.SkipWithError("xbase64 did not read every record");
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Scan_Xbase64)->Unit(benchmark::kMillisecond)->Iterations(3);

// One Seek per iteration; run with repetitions to read the median.
void BM_Seek_Engine(benchmark::State &state)
{
    SharedTable &shared = sharedTable();
    DbfTable t(shared.dir.path(), QStringLiteral("bench.dbf"));
    t.setExclusive(true);
    t.setReadOnly(true);
    t.Open();
    t.SetOrder(t.TagArea(QStringLiteral("SCHLUESSEL")));
    std::mt19937 rng(42);
    std::vector<QString> keys(4096);
    for (QString &k : keys)
        k = QString::fromLatin1(keyOf(int(rng() % kRecords)));
    std::size_t i = 0;
    qint64 found = 0;
    for (auto _ : state) {
        found += t.Seek(keys[i++ & 4095]);
    }
    if (found != state.iterations())
        state.SkipWithError("a key was not found");
}
BENCHMARK(BM_Seek_Engine)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// No Seek for xbase64: Debian's build crashes or finds nothing when it builds an NDX index over a
// table of this size (also over one written by python3-dbf), so it has no figure to compare.

} // namespace

BENCHMARK_MAIN();
