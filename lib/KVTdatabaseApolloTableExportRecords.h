#pragma once

// The exports straight from the record bytes. The walk through the data set asks its fields for
// every value of every record. A table whose fields are the engine's own (no calculated or
// retyped fields, no scroll events to call) is written from its record bytes instead: the same
// texts byte for byte, without a data-set record and strings per value. Characters go through
// tables built from the very conversions the walk uses. Only for KVTdatabaseApolloTableExport*.cpp.

#include "lib/KVTdatabaseApolloTableExportFiles.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

#include <QDate>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace kvtdb::exporting {

// What one export does to each character of a value before it is written in the ANSI code page.
using CharRule = std::function<QString(QChar)>;

inline QByteArray mapText(const QString &text, const CharRule &rule)
{
    QString mapped;
    mapped.reserve(text.size());
    for (QChar ch : text)
        mapped += rule(ch);
    return kvt::toAnsi(mapped);
}

// The output bytes of one character.
struct MappedChar
{
    char bytes[6];
    quint8 size;
    bool same; // the byte itself
};

// The output of each of the 256 bytes, and the few bytes that do not stay as they are.
struct ByteMap
{
    MappedChar chars[256];
    char changed[16];
    int changedCount = 0; // -1: more than fit into changed

    void noteChanged()
    {
        for (int b = 0; b < 256; ++b) {
            if (chars[b].same)
                continue;
            if (changedCount < 0 || changedCount == int(sizeof changed)) {
                changedCount = -1;
                return;
            }
            changed[changedCount++] = char(b);
        }
    }

    // Where the first byte from `from` on that does not stay as it is stands; end when none does.
    // Sixteen bytes at a time where the processor allows, as most texts hold no such byte.
    qsizetype nextChanged(const char *bytes, qsizetype from, qsizetype end) const
    {
        qsizetype i = from;
#if defined(__SSE2__)
        if (changedCount == 0)
            return end;
        if (changedCount > 0) {
            for (; i + 16 <= end; i += 16) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
                __m128i hit = _mm_setzero_si128();
                for (int k = 0; k < changedCount; ++k)
                    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(changed[k])));
                if (const int mask = _mm_movemask_epi8(hit))
                    return i + __builtin_ctz(unsigned(mask));
            }
        }
#endif
        while (i < end && chars[uchar(bytes[i])].same)
            ++i;
        return i;
    }
};

// The output of each byte of the table's code page, and of each Latin-1 character, under one rule.
// Only for code pages that give one character per byte.
class CharMap
{
public:
    static std::optional<CharMap> build(int tableCodePage, CharRule rule)
    {
        if (tableCodePage == kvt::CP_UTF8)
            return std::nullopt;
        CharMap map(std::move(rule));
        for (int b = 0; b < 256; ++b) {
            const QString decoded = kvt::fromCodePage(QByteArray(1, char(b)), tableCodePage);
            if (decoded.size() != 1 || decoded[0].isSurrogate() || !map.set(map.FTable, b, decoded[0]) ||
                !map.set(map.FLatin1, b, QChar(b)))
                return std::nullopt;
            map.FChars[b] = decoded[0];
        }
        map.FTable.noteChanged();
        map.FLatin1.noteChanged();
        return map;
    }

    // The character a byte of the table stands for.
    QChar tableChar(char b) const { return FChars[uchar(b)]; }

    void appendTable(ByteSink &out, const char *bytes, qsizetype size) const
    {
        appendThrough(out, FTable, bytes, size);
    }
    void appendLatin1(ByteSink &out, const char *chars, qsizetype size) const
    {
        appendThrough(out, FLatin1, chars, size);
    }
    QByteArray mapped(const QString &text) const { return mapText(text, FRule); }

private:
    explicit CharMap(CharRule rule) : FRule(std::move(rule)) {}

    bool set(ByteMap &map, int b, QChar ch) const
    {
        MappedChar &entry = map.chars[b];
        const QByteArray bytes = kvt::toAnsi(FRule(ch));
        if (bytes.size() > qsizetype(sizeof entry.bytes))
            return false;
        std::memcpy(entry.bytes, bytes.constData(), std::size_t(bytes.size()));
        entry.size = quint8(bytes.size());
        entry.same = entry.size == 1 && entry.bytes[0] == char(b);
        return true;
    }

    // Runs of bytes that stay as they are are copied whole; a long text (a memo) goes in pieces,
    // so that the room asked for stays small.
    static void appendThrough(ByteSink &out, const ByteMap &map, const char *bytes, qsizetype size)
    {
        constexpr qsizetype kPiece = 1 << 16;
        for (qsizetype pieceStart = 0; pieceStart < size; pieceStart += kPiece) {
            const qsizetype end = std::min(size, pieceStart + kPiece);
            char *to = out.room((end - pieceStart) * qsizetype(sizeof MappedChar::bytes));
            for (qsizetype i = pieceStart; i < end;) {
                const qsizetype run = map.nextChanged(bytes, i, end);
                std::memcpy(to, bytes + i, std::size_t(run - i));
                to += run - i;
                for (i = run; i < end && !map.chars[uchar(bytes[i])].same; ++i) {
                    const MappedChar &m = map.chars[uchar(bytes[i])];
                    std::memcpy(to, m.bytes, sizeof m.bytes);
                    to += m.size;
                }
            }
            out.advanceTo(to);
        }
    }

    CharRule FRule;
    ByteMap FTable;
    ByteMap FLatin1;
    QChar FChars[256];
};

// A value's text as the data set's field gives it: nothing (a null field: an empty text), bytes of
// the table, ASCII characters, a date to be written in the short date format, or a text.
struct DirectText
{
    enum class Kind : quint8
    {
        Null,
        Table,
        Ascii,
        Date,
        Text
    };
    Kind kind = Kind::Null;
    const char *bytes = nullptr; // Table, Ascii
    qsizetype size = 0;
    char ascii[32];
    const char *date = nullptr; // Date: the stored digits YYYYMMDD
    QString text;
};

// Whether stored date digits YYYYMMDD name a date the data set's date field holds (QDate's: the
// years 1 to 9999 of the Gregorian calendar), without making one.
inline bool isStoredDate(const char *digits)
{
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return false;
        v[i] = digits[i] - '0';
    }
    const int year = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int month = v[4] * 10 + v[5];
    const int day = v[6] * 10 + v[7];
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The short-date texts of one export, kept for the dates met: a table holds few distinct dates
// and DateToStr is the dearest step of a record. Direct-mapped by day, so that a look-up costs one
// memory access; a text too long for a slot is made each time.
class DateOutput
{
public:
    // Appends the text of the date stored as digits (a valid one) and returns its length in
    // characters.
    qsizetype append(ByteSink &out, const char *digits, const CharMap &map)
    {
        const int year = number(digits, 4), month = number(digits + 4, 2), day = number(digits + 6, 2);
        const int key = (year * 12 + month - 1) * 31 + day - 1;
        if (FSlots.empty())
            FSlots.resize(kSlots); // on the first date: most exports' tables have few date fields or none
        Slot &slot = FSlots[std::size_t(key) % kSlots];
        if (slot.key != key) {
            const QString text = DateToStr(qDateToDateTime(QDate(year, month, day)));
            const QByteArray bytes = map.mapped(text);
            if (bytes.size() > qsizetype(sizeof slot.bytes) || text.size() > 255) {
                out.put(bytes);
                return text.size();
            }
            slot.key = key;
            slot.size = quint8(bytes.size());
            slot.length = quint8(text.size());
            std::memcpy(slot.bytes, bytes.constData(), std::size_t(bytes.size()));
        }
        out.put(slot.bytes, slot.size);
        return slot.length;
    }

private:
    static constexpr std::size_t kSlots = 1 << 17; // 352 years without a collision

    static int number(const char *digits, int size)
    {
        int n = 0;
        for (int i = 0; i < size; ++i)
            n = n * 10 + (digits[i] - '0');
        return n;
    }

    struct Slot
    {
        int key = -1;
        quint8 size = 0;
        quint8 length = 0;
        char bytes[26];
    };
    std::vector<Slot> FSlots;
};

// One field read from the record bytes as the data set's field reads it.
class DirectField
{
public:
    DirectField(kvt::dbf::DbfTable &engine, int fieldNo, TFieldType dataType)
        : FEngine(&engine), FField(&engine.Fields()[std::size_t(fieldNo - 1)]), FFieldNo(fieldNo),
          FDataType(dataType)
    {}

    TFieldType dataType() const { return FDataType; }

    // The field's text; a logical gives nothing (it is asked through logical()).
    void textOf(const char *record, DirectText &out)
    {
        const char *raw = record + FField->offset;
        switch (FDataType) {
        case TFieldType::ftString: {
            int n = FField->width;
            while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0'))
                --n;
            setBytes(out, DirectText::Kind::Table, raw, n);
            return;
        }
        case TFieldType::ftMemo:
            FEngine->MemoBytes(FFieldNo, record, FMemo);
            setBytes(out, DirectText::Kind::Table, FMemo.constData(), FMemo.size());
            return;
        case TFieldType::ftInteger:
        case TFieldType::ftFloat:
            numberText(raw, out);
            return;
        case TFieldType::ftDate:
            out.date = dateDigits(record);
            out.kind = out.date ? DirectText::Kind::Date : DirectText::Kind::Null;
            return;
        default:
            out.kind = DirectText::Kind::Null;
            return;
        }
    }

    // A logical: true or false; unknown reads as false, as the field's AsBoolean gives it.
    bool logical(const char *record) const
    {
        return kvt::dbf::logicalOfLetter(record[FField->offset]).value_or(false);
    }

    // The stored digits YYYYMMDD of a date; null for an empty or invalid one, which the data set's
    // date field holds as empty.
    const char *dateDigits(const char *record) const
    {
        const char *digits = record + FField->offset;
        return FField->width == 8 && isStoredDate(digits) ? digits : nullptr;
    }

private:
    static void setBytes(DirectText &out, DirectText::Kind kind, const char *bytes, qsizetype size)
    {
        out.kind = kind;
        out.bytes = bytes;
        out.size = size;
    }

    void numberText(const char *raw, DirectText &out) const
    {
        if (plainNumberText(raw, out))
            return;
        static const kvt::dbf::MemoAccess noMemo;
        const QVariant v = kvt::dbf::decodeField(*FField, raw, 0, noMemo);
        if (v.isNull()) {
            out.kind = DirectText::Kind::Null;
            return;
        }
        if (FDataType == TFieldType::ftInteger) {
            // The data set's integer field rounds a foreign fraction.
            const int n = v.typeId() == QMetaType::LongLong ? int(v.toLongLong())
                          : v.typeId() == QMetaType::Int    ? v.toInt()
                                                            : int(std::llround(v.toDouble()));
            setBytes(out, DirectText::Kind::Ascii, out.ascii,
                     std::to_chars(out.ascii, out.ascii + sizeof out.ascii, n).ptr - out.ascii);
            return;
        }
        const double d = v.toDouble();
        if (const int length = FloatToAscii(d, FSettings, out.ascii)) {
            setBytes(out, DirectText::Kind::Ascii, out.ascii, length);
            return;
        }
        out.kind = DirectText::Kind::Text;
        out.text = FloatToStr(d, FSettings);
    }

    // The usual stored number - blanks, a sign, digits, a point and digits, not zero, at most 15
    // significant digits - reads as a double whose text (FloatToStr: 15 significant digits, no
    // trailing zeros) is the stored decimal itself: it is made from the digits. False for any
    // other number, which takes the data set's way.
    bool plainNumberText(const char *raw, DirectText &out) const
    {
        const char *begin = raw;
        const char *end = raw + FField->width;
        while (begin < end && (*begin == ' ' || *begin == '\0'))
            ++begin;
        while (end > begin && (end[-1] == ' ' || end[-1] == '\0'))
            --end;
        if (begin == end) {
            out.kind = DirectText::Kind::Null;
            return true;
        }
        const bool negative = *begin == '-';
        if (negative || *begin == '+')
            ++begin;
        const char *whole = begin;
        while (begin < end && *begin >= '0' && *begin <= '9')
            ++begin;
        const char *wholeEnd = begin;
        const char *fraction = wholeEnd;
        if (begin < end && *begin == '.') {
            fraction = ++begin;
            while (begin < end && *begin >= '0' && *begin <= '9')
                ++begin;
            if (begin == fraction || FDataType == TFieldType::ftInteger)
                return false;
        }
        const char *fractionEnd = begin;
        if (begin != end || whole == wholeEnd)
            return false;
        while (whole < wholeEnd && *whole == '0')
            ++whole;
        while (fractionEnd > fraction && fractionEnd[-1] == '0')
            --fractionEnd;
        // Significant digits, and leading zeros of a fraction below 1 (at most 3: from 0.0001 on).
        const char *firstFraction = fraction;
        if (whole == wholeEnd)
            while (firstFraction < fractionEnd && *firstFraction == '0')
                ++firstFraction;
        const qsizetype significant = (wholeEnd - whole) + (fractionEnd - firstFraction);
        if (significant == 0 || significant > 15 || (whole == wholeEnd && firstFraction - fraction > 3) ||
            FDecimalSeparator >= 0x80)
            return false;
        char *to = out.ascii;
        if (negative)
            *to++ = '-';
        if (whole == wholeEnd)
            *to++ = '0';
        to = std::copy(whole, wholeEnd, to);
        if (fractionEnd > fraction) {
            *to++ = char(FDecimalSeparator);
            to = std::copy(fraction, fractionEnd, to);
        }
        setBytes(out, DirectText::Kind::Ascii, out.ascii, to - out.ascii);
        return true;
    }

    kvt::dbf::DbfTable *FEngine;
    const kvt::dbf::FieldDef *FField;
    int FFieldNo;
    TFieldType FDataType;
    const TFormatSettings &FSettings = FormatSettings();
    char16_t FDecimalSeparator = FSettings.DecimalSeparator.unicode();
    QByteArray FMemo;
};

// The engine's letters and the data set's types of the fields the direct path reads.
inline bool isDirectType(char letter, TFieldType type)
{
    switch (letter) {
    case 'C':
        return type == TFieldType::ftString;
    case 'N':
        return type == TFieldType::ftInteger || type == TFieldType::ftFloat;
    case 'L':
        return type == TFieldType::ftBoolean;
    case 'D':
        return type == TFieldType::ftDate;
    case 'M':
        return type == TFieldType::ftMemo;
    default:
        return false;
    }
}

// The direct path writes line ends, quotes, blanks and digits as ASCII bytes.
inline bool ansiKeepsAscii()
{
    QString ascii(128, QChar());
    for (int c = 0; c < 128; ++c)
        ascii[c] = QChar(c);
    const QByteArray bytes = kvt::toAnsi(ascii);
    for (int c = 0; c < 128; ++c)
        if (bytes.size() != 128 || bytes[c] != char(c))
            return false;
    return true;
}

// The fields for the direct path; none when the table needs the walk through the data set.
inline std::vector<DirectField> directFields(TKVTApolloTable &table, const std::vector<ExportColumn> &columns)
{
    kvt::dbf::DbfTable &engine = table.Engine();
    if (table.BeforeScroll() || table.AfterScroll() || table.OnCalcFields() ||
        int(columns.size()) != engine.FieldCount() || engine.CodePage() == kvt::CP_UTF8 || !ansiKeepsAscii())
        return {};
    std::vector<DirectField> fields;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The field as the table describes it: not retyped, not calculated.
        const TField &field = *columns[i].field;
        const kvt::dbf::FieldDef &def = engine.Fields()[i];
        const TFieldType type = table.FieldDefs().Count() == int(columns.size())
                                    ? table.FieldDefs()[int(i)]->DataType()
                                    : TFieldType::ftUnknown;
        if (field.FieldKind() != TFieldKind::fkData || field.FieldNo() != int(i) + 1 ||
            field.DataType() != type || !isDirectType(def.type, type) ||
            columns[i].letter != QChar::fromLatin1(def.type))
            return {};
        fields.emplace_back(engine, int(i) + 1, type);
    }
    return fields;
}

// The fields and the character map of an export straight from the record bytes; none when the
// table (its fields, its code page) needs the walk through the data set.
struct DirectPath
{
    std::vector<DirectField> fields;
    CharMap map;
};

inline std::optional<DirectPath> directPath(TKVTApolloTable &table, const std::vector<ExportColumn> &columns,
                                            CharRule rule)
{
    std::vector<DirectField> fields = directFields(table, columns);
    if (fields.empty())
        return std::nullopt;
    std::optional<CharMap> map = CharMap::build(table.Engine().CodePage(), std::move(rule));
    if (!map)
        return std::nullopt;
    return DirectPath{std::move(fields), std::move(*map)};
}

// Calls perRecord with the bytes of every record from the first in the current order and filter.
template <typename PerRecord> void scanRecords(TKVTApolloTable &table, PerRecord perRecord)
{
    ExportProgress progress(table);
    table.First(); // as the walk: a pending change is posted first
    table.Engine().ScanRecords([&](const char *record) {
        perRecord(record);
        progress.recordDone();
    });
    progress.finished();
}

// Appends a value's text through the export's map.
inline void appendDirect(ByteSink &out, const DirectText &t, const CharMap &map, DateOutput &dates)
{
    switch (t.kind) {
    case DirectText::Kind::Null:
        return;
    case DirectText::Kind::Table:
        map.appendTable(out, t.bytes, t.size);
        return;
    case DirectText::Kind::Ascii:
        map.appendLatin1(out, t.bytes, t.size);
        return;
    case DirectText::Kind::Date:
        dates.append(out, t.date, map);
        return;
    case DirectText::Kind::Text:
        out.put(map.mapped(t.text));
        return;
    }
}

} // namespace kvtdb::exporting
