// Settings cipher throughput beside a bare RC4-style byte loop (the practical limit of a
// byte-serial cipher), and parsing a settings text of 100k lines.

#include "lib/kvtIni.h"
#include "platform/rtl/AnsiText.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

// 16 × 1024 × 1024 = 16777216 bytes of UTF-16 text.
constexpr qsizetype kCipherBytes = 16 * 1024 * 1024;

// A QChar takes two bytes, so bytes / 2 characters fill exactly the requested size. The codes
// cycle through 0x20..0x7E (95 values); for example i = 1 gives 0x20 + 31 = 0x3F.
QString sampleText(qsizetype bytes)
{
    QString text(bytes / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(0x20 + (i * 31) % 0x5F));
    return text;
}

void BM_SettingsCipherEncrypt(benchmark::State &state)
{
    const QString text = sampleText(kCipherBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(EncryptText(text, QStringLiteral("Passwort")));
    // Throughput counts the plaintext's UTF-16 bytes and not the size of the cipher text.
    state.SetBytesProcessed(state.iterations() * kCipherBytes);
}
BENCHMARK(BM_SettingsCipherEncrypt)->Unit(benchmark::kMillisecond);

void BM_SettingsCipherDecrypt(benchmark::State &state)
{
    // The cipher text is made once, so only DecryptText is timed.
    const QString cipher = EncryptText(sampleText(kCipherBytes), QStringLiteral("Passwort"));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecryptText(cipher, QStringLiteral("Passwort")));
    state.SetBytesProcessed(state.iterations() * kCipherBytes);
}
BENCHMARK(BM_SettingsCipherDecrypt)->Unit(benchmark::kMillisecond);

// The peer: plain RC4 output step over the same bytes, same allocation of the result.
void BM_BareRc4Loop(benchmark::State &state)
{
    const QString text = sampleText(kCipherBytes);
    for (auto _ : state) {
        // 167 is odd, so n * 167 + 13 taken mod 256 is a permutation of 0..255 (n = 0 gives 13, n
        // = 1 gives 180). Rebuilding it on each iteration keeps the runs equal.
        std::array<std::uint8_t, 256> box{};
        for (int n = 0; n < 256; ++n)
            box[n] = std::uint8_t(n * 167 + 13);
        QString out(text.size(), Qt::Uninitialized);
        // The UTF-16 buffer is read as raw bytes: text.size() * 2 = kCipherBytes, so src and dst
        // both span the whole loop.
        const auto *src = reinterpret_cast<const std::uint8_t *>(text.utf16());
        auto *dst = reinterpret_cast<std::uint8_t *>(out.data());
        // Eight-bit counters wrap at 256 by themselves, so box is never indexed out of range.
        std::uint8_t i = 0;
        std::uint8_t j = 0;
        for (qsizetype n = 0; n < kCipherBytes; ++n) {
            ++i;
            const std::uint8_t t = box[i];
            j = std::uint8_t(j + t);
            box[i] = box[j];
            box[j] = t;
            dst[n] = src[n] ^ box[std::uint8_t(t + box[i])];
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * kCipherBytes);
}
BENCHMARK(BM_BareRc4Loop)->Unit(benchmark::kMillisecond);

void BM_ParseSettingsText100kLines(benchmark::State &state)
{
    // 1000 sections, each with one header and 99 keys, give the 100000 lines reported below.
    QString text;
    for (int section = 0; section < 1000; ++section) {
        text += QStringLiteral("[Abschnitt%1]\r\n").arg(section);
        for (int key = 0; key < 99; ++key)
            text += QStringLiteral("Schluessel%1 = Wert %2 mit Text\r\n").arg(key).arg(section * 100 + key);
    }
    for (auto _ : state) {
        // Each iteration parses the whole text, then reads the last key of the last section so
        // that the result stays in use.
        auto ini = TKVTini::CreateFromTEXT(text, QString());
        benchmark::DoNotOptimize(
            ini->ReadString(QStringLiteral("Abschnitt999"), QStringLiteral("Schluessel98"), {}));
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ParseSettingsText100kLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
