/*
 * Converts between QString and the byte encodings of Windows-style text files. Each single-byte
 * code page becomes a lookup table once: Windows-1252 from the built-in upper range, others by
 * asking iconv byte by byte. CodePageRegistry caches these tables, failures included, under a
 * mutex. gAnsiCodePage picks the page used by toAnsi, fromAnsi and decodeText. The rest reads and
 * writes whole files, detects byte order marks, splits and joins lines, and trims.
 */
#include "platform/rtl/AnsiText.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <array>
#include <atomic>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>

namespace kvt {
namespace {

// A single-byte code page: one character per byte, and the reverse map for the upper half.
struct SingleByteTable
{
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, quint8> fromUnicode;
};

// Windows-1252 upper control range. The five bytes Windows leaves undefined (81, 8D, 8F, 90, 9D)
// map to the control characters of the same value, as MultiByteToWideChar does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void fillReverse(SingleByteTable &table)
{
    // QHash::insert replaces an existing key. Running downward, the lowest byte is inserted last.
    for (int b = 255; b >= 0; --b) // lower bytes win when two map to the same character
        table.fromUnicode.insert(table.toUnicode[b], quint8(b));
}

std::unique_ptr<SingleByteTable> makeCp1252()
{
    auto table = std::make_unique<SingleByteTable>();
    // Every byte first maps to the code point of its own value; only 0x80 to 0x9F are then
    // replaced, so the rest matches Latin-1.
    for (int b = 0; b < 256; ++b)
        table->toUnicode[b] = char16_t(b);
    for (int b = 0x80; b < 0xA0; ++b)
        table->toUnicode[b] = kCp1252High[b - 0x80];
    fillReverse(*table);
    return table;
}

// Other single-byte code pages come from the C library's converters, byte by byte. A byte the
// converter rejects maps to the control character of the same value, so decoding stays lossless.
std::unique_ptr<SingleByteTable> makeFromIconv(int codePage)
{
    const QByteArray name = "CP" + QByteArray::number(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1))
        return nullptr;
    auto table = std::make_unique<SingleByteTable>();
    bool singleByte = true;
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        char out[8] = {};
        char *inPtr = &in;
        char *outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // Resets the converter's state, so each byte is converted on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const size_t produced = sizeof out - outLeft;
        // Anything but exactly one UTF-16 unit counts as unmapped: a rejected byte, an incomplete
        // one or a surrogate pair.
        if (rc == size_t(-1) || produced != 2) {
            // Only a rejection below 0x80 makes the whole page unsupported. Rejected bytes from
            // 0x80 up keep their own value.
            if (b < 0x80 && rc == size_t(-1))
                singleByte = false; // a lead byte of a multi-byte code page
            table->toUnicode[b] = char16_t(b);
        } else {
            table->toUnicode[b] = char16_t(quint8(out[0]) | (quint8(out[1]) << 8));
        }
    }
    iconv_close(cd);
    if (!singleByte)
        return nullptr;
    fillReverse(*table);
    return table;
}

class CodePageRegistry
{
public:
    // Failed builds are stored too, as null, so an unsupported page is not tried again. Entries
    // are never removed, so returned pointers stay valid as long as the registry.
    const SingleByteTable *table(int codePage)
    {
        std::lock_guard lock(mutex);
        auto it = tables.find(codePage);
        if (it != tables.end())
            return it->second.get();
        std::unique_ptr<SingleByteTable> made =
            codePage == CP_WINDOWS_1252 ? makeCp1252() : makeFromIconv(codePage);
        const SingleByteTable *result = made.get();
        tables.emplace(codePage, std::move(made));
        return result;
    }

private:
    std::mutex mutex;
    std::map<int, std::unique_ptr<SingleByteTable>> tables;
};

CodePageRegistry &registry()
{
    // The local static is initialised once, even when first calls come from several threads.
    static CodePageRegistry instance;
    return instance;
}

// Code page for text without a byte order mark. It changes only through setAnsiCodePage, which
// checks support first.
std::atomic<int> gAnsiCodePage{CP_WINDOWS_1252};

const SingleByteTable &requireTable(int codePage)
{
    const SingleByteTable *table = registry().table(codePage);
    // Unsupported pages raise EArgumentException here, so the conversions never see a null table.
    if (!table)
        throw EArgumentException(QStringLiteral("Codepage %1 wird nicht unterstützt.").arg(codePage));
    return *table;
}

} // namespace

bool isCodePageSupported(int codePage)
{
    // UTF-8 needs no table. Other pages count as supported when a table can be built, which also
    // caches it.
    return codePage == CP_UTF8 || registry().table(codePage) != nullptr;
}

int ansiCodePage()
{
    return gAnsiCodePage.load();
}

void setAnsiCodePage(int codePage)
{
    if (!isCodePageSupported(codePage))
        throw EArgumentException(QStringLiteral("Codepage %1 wird nicht unterstützt.").arg(codePage));
    gAnsiCodePage.store(codePage);
}

QByteArray toCodePage(const QString &text, int codePage)
{
    if (codePage == CP_UTF8)
        return text.toUtf8();
    const SingleByteTable &table = requireTable(codePage);
    // Writes one byte per UTF-16 unit. ASCII passes through, and any other unit without a byte
    // becomes '?', as U+4E00 does in every single-byte page.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    const char16_t *src = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = src[i];
        if (c < 0x80) {
            dst[i] = char(c);
            continue;
        }
        auto it = table.fromUnicode.constFind(c);
        dst[i] = it == table.fromUnicode.constEnd() ? '?' : char(it.value());
    }
    return out;
}

QString fromCodePage(const QByteArray &bytes, int codePage)
{
    if (codePage == CP_UTF8)
        return QString::fromUtf8(bytes);
    const SingleByteTable &table = requireTable(codePage);
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    // Every byte has a table entry, so decoding cannot fail and the length is kept.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = table.toUnicode[quint8(bytes[i])];
    return out;
}

QByteArray toAnsi(const QString &text)
{
    return toCodePage(text, ansiCodePage());
}

QString fromAnsi(const QByteArray &bytes)
{
    return fromCodePage(bytes, ansiCodePage());
}

QString bytesToRawText(const QByteArray &bytes)
{
    // Raw text keeps one character per byte. rawTextToBytes reverses this by keeping the low 8
    // bits, so U+20AC becomes 0xAC.
    return QString::fromLatin1(bytes);
}

QByteArray rawTextToBytes(const QString &text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(text[i].unicode() & 0xFF);
    return out;
}

QString fromUtf16LE(const char *data, qsizetype size)
{
    // An odd trailing byte is dropped: 5 bytes give 2 units.
    const qsizetype units = size / 2;
    QString out(units, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const auto *src = reinterpret_cast<const quint8 *>(data);
    for (qsizetype i = 0; i < units; ++i)
        dst[i] = char16_t(src[2 * i] | (src[2 * i + 1] << 8));
    return out;
}

QByteArray toUtf16LE(const QString &text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    auto *dst = reinterpret_cast<quint8 *>(out.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        dst[2 * i] = quint8(c & 0xFF);
        dst[2 * i + 1] = quint8(c >> 8);
    }
    return out;
}

DecodedText decodeText(const QByteArray &bytes)
{
    DecodedText result;
    const auto *b = reinterpret_cast<const quint8 *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Byte order marks are tested in this order: UTF-8, then FF FE, then FE FF. Text without one
    // is decoded with the ANSI code page.
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        result.encoding = TextEncoding::Utf8;
        result.bomLength = 3;
        result.text = QString::fromUtf8(bytes.constData() + 3, n - 3);
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        result.encoding = TextEncoding::Utf16LE;
        result.bomLength = 2;
        result.text = fromUtf16LE(bytes.constData() + 2, n - 2);
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        result.encoding = TextEncoding::Utf16BE;
        result.bomLength = 2;
        // Big-endian units are assembled by hand, and an odd trailing byte is dropped.
        const qsizetype units = (n - 2) / 2;
        result.text.resize(units);
        char16_t *dst = reinterpret_cast<char16_t *>(result.text.data());
        for (qsizetype i = 0; i < units; ++i)
            dst[i] = char16_t((b[2 + 2 * i] << 8) | b[3 + 2 * i]);
    } else {
        result.text = fromAnsi(bytes);
    }
    return result;
}

QByteArray readFileBytes(const QString &fileName)
{
    QFile file(fileName);
    // Both a failed open and a read error raise EFOpenError with Qt's error text.
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(fileName, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(fileName, file.errorString());
    return bytes;
}

DecodedText readTextFile(const QString &fileName)
{
    return decodeText(readFileBytes(fileName));
}

void writeFileBytes(const QString &fileName, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. When an
    // exception leaves it uncommitted, the old file stays.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(fileName, file.errorString());
    // The explicit flush reports a write cut short (full disk, size limit); commit() in Qt 6.4 flushes
    // on close without checking and would rename the truncated file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw EFCreateError(fileName, file.errorString());
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    const qsizetype n = text.size();
    const QChar *data = text.constData();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = data[i].unicode();
        // CR, LF and CRLF each end a line, and a final terminator adds no empty line. So
        // "a\r\nb\n" gives a and b, "a\n\nb" gives a, an empty line and b, and empty text gives no
        // lines.
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString joinLinesCrLf(const QStringList &lines)
{
    // Every line, the last included, gets CRLF, so the size is exact before reserving. ["a", "b"]
    // gives "a\r\nb\r\n", which splitLines turns back into the same list.
    qsizetype total = 0;
    for (const QString &line : lines)
        total += line.size() + 2;
    QString out;
    out.reserve(total);
    for (const QString &line : lines) {
        out += line;
        out += QLatin1String("\r\n");
    }
    return out;
}

QStringView trimControl(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Code points up to U+0020, the controls and the blank, are trimmed from both ends.
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString trimControl(const QString &text)
{
    const QStringView view = trimControl(QStringView(text));
    // When nothing is trimmed, the original is returned and shares its data instead of copying.
    if (view.size() == text.size())
        return text;
    return view.toString();
}

} // namespace kvt
