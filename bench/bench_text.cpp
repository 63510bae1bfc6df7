// The library's number and date texts (field AsString, exports, date checks) beside the bare
// conversions they rest on: std::to_chars for numbers, QDate/QTime::toString for dates.

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QDate>

#include <benchmark/benchmark.h>
#include <charconv>

namespace {

// Eight values of mixed sign, magnitude and fraction, so the calls do not repeat one input.
const double kNumbers[] = {1234.5, -0.000125, 3.0, 99999.99, 0.1, 123456789.125, -42.75, 1e-3};

void useGermanFormat()
{
    // This sets the process-wide format settings that the library benchmarks rely on. The Peer
    // benchmarks do not call it.
    setFormatSettings(TFormatSettings::german());
}

void BM_FloatToStr(benchmark::State &state)
{
    useGermanFormat();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FloatToStr(kNumbers[i++ % std::size(kNumbers)]));
}
BENCHMARK(BM_FloatToStr);

void BM_Peer_ToChars(benchmark::State &state)
{
    size_t i = 0;
    char buffer[32];
    for (auto _ : state) {
        // 15 significant digits in general format; ptr marks the end of the written text, which is
        // then turned into a QString like the library's result.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, kNumbers[i++ % std::size(kNumbers)],
                                       std::chars_format::general, 15)
                             .ptr;
        benchmark::DoNotOptimize(QString::fromLatin1(buffer, end - buffer));
    }
}
BENCHMARK(BM_Peer_ToChars);

void BM_DateToStr(benchmark::State &state)
{
    useGermanFormat();
    // Adding to the value on every call gives each call a fresh input, starting from a leap day.
    TDateTime day = EncodeDate(2024, 2, 29);
    for (auto _ : state)
        benchmark::DoNotOptimize(DateToStr(day += 1));
}
BENCHMARK(BM_DateToStr);

void BM_Peer_QDateToString(benchmark::State &state)
{
    QDate day(2024, 2, 29);
    // The fixed German day.month.year pattern.
    const QString format = QStringLiteral("dd.MM.yyyy");
    for (auto _ : state) {
        day = day.addDays(1);
        benchmark::DoNotOptimize(day.toString(format));
    }
}
BENCHMARK(BM_Peer_QDateToString);

void BM_DateTimeToStr(benchmark::State &state)
{
    useGermanFormat();
    TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 12, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(DateTimeToStr(moment += 1.25));
}
BENCHMARK(BM_DateTimeToStr);

void BM_TryStrToDate(benchmark::State &state)
{
    useGermanFormat();
    // A leap day, a short form with a two-digit year, and a date in 1752. The results are
    // discarded and value is overwritten each time.
    const QString texts[] = {QStringLiteral("29.02.2024"), QStringLiteral("1.3.24"),
                             QStringLiteral("31.12.1752")};
    size_t i = 0;
    TDateTime value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(TryStrToDate(texts[i++ % std::size(texts)], value));
}
BENCHMARK(BM_TryStrToDate);

void BM_Peer_QDateFromString(benchmark::State &state)
{
    // The peer parses only one text, with a fixed format.
    const QString text = QStringLiteral("29.02.2024");
    const QString format = QStringLiteral("dd.MM.yyyy");
    for (auto _ : state)
        benchmark::DoNotOptimize(QDate::fromString(text, format));
}
BENCHMARK(BM_Peer_QDateFromString);

} // namespace

BENCHMARK_MAIN();
