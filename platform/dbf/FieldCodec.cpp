/*
 * Translates between raw DBF record bytes and QVariant or expression values. There is one TypeRule
 * per type letter, found by typeRuleOf (letter 'B' with width 10 gets a separate binary-memo
 * rule), and decodeField and encodeField check widths before calling a rule's decode or encode.
 * Numbers are stored as right-aligned text, dates as eight digits, and I, T, B and Y values as
 * little-endian binary. Memo fields hold only a block reference and reach their data through the
 * read, readInto and write callbacks of MemoAccess.
 */
#include "platform/dbf/FieldCodec.h"

#include "platform/dbf/DbfExpression.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kvt::dbf {
namespace {

// Strips spaces and NULs at both ends; for example "  12 \0" gives "12". The result wraps raw with
// fromRawData, so it must not outlive the record buffer.
QByteArray trimmedAscii(const char *raw, int width)
{
    int b = 0, e = width;
    while (b < e && (raw[b] == ' ' || raw[b] == '\0'))
        ++b;
    while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\0'))
        --e;
    return QByteArray::fromRawData(raw + b, e - b);
}

// A blank string counts as 0. A string that fails to parse is tried again with ',' turned into
// '.', so "3,5" gives 3.5. Unparsable, NaN or infinite values throw.
double numberOf(const FieldDef &f, const QVariant &v)
{
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0;
        d = s.toDouble(&ok);
        if (!ok)
            d = QString(s).replace(u',', u'.').toDouble(&ok);
    } else {
        d = v.toDouble(&ok);
    }
    if (!ok || std::isnan(d) || std::isinf(d))
        throw EApolloError(
            QStringLiteral("„%1“ ist kein gültiger Zahlenwert für Feld %2.").arg(v.toString(), f.name));
    return d;
}

// String input is tried as yyyyMMdd, then dd.MM.yyyy, then ISO. When none matches, the result is
// an invalid QDate, which encodeDate stores as a blank date rather than raising.
QDate dateOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        QDate d = QDate::fromString(s, QStringLiteral("yyyyMMdd"));
        if (!d.isValid())
            d = QDate::fromString(s, QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid())
            d = QDate::fromString(s, Qt::ISODate);
        return d;
    }
    return v.toDate();
}

bool logicalOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return logicalOfText(v.toString());
    return v.toBool();
}

// A decimal text ("-12.345", also with a comma) rounded half away from zero to `decimals`
// places, digit for digit; an empty result when the text is no plain decimal number.
QByteArray roundedDecimal(QString text, int decimals)
{
    text = text.trimmed().replace(u',', u'.');
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text.remove(0, 1);
    }
    const qsizetype dot = text.indexOf(u'.');
    QByteArray whole = (dot < 0 ? text : text.left(dot)).toLatin1();
    QByteArray fraction = dot < 0 ? QByteArray() : text.mid(dot + 1).toLatin1();
    const auto digitsOnly = [](const QByteArray &b) {
        return std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Anything but digits around at most one dot is refused and falls back to the double path in
    // numberText. This includes "1e5", a lone "." or "-", and any non-ASCII character, since
    // Latin-1 and UTF-8 bytes differ only above ASCII.
    if ((whole.isEmpty() && fraction.isEmpty()) || !digitsOnly(whole) || !digitsOnly(fraction) ||
        text.toLatin1() != text.toUtf8())
        return {};
    // Only the first dropped digit decides rounding. For example, "2.345" with 2 decimals keeps
    // "234", rounds up to "235" and gives "2.35". "9.995" carries through all the nines to "1000"
    // and gives "10.00".
    const bool roundUp = fraction.size() > decimals && fraction[decimals] >= '5';
    // With truncation on, the fraction is padded with zeros or cut to exactly `decimals` digits.
    fraction = fraction.leftJustified(decimals, '0', true);
    QByteArray digits = (whole.isEmpty() ? QByteArray("0") : whole) + fraction;
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0 && digits[i] == '9'; --i)
            digits[i] = '0';
        if (i < 0)
            digits.prepend('1');
        else
            ++digits[i];
    }
    whole = digits.left(digits.size() - decimals);
    fraction = digits.right(decimals);
    // Leading zeros are stripped but one digit is kept, so "007.5" becomes "7.5" and "000" becomes
    // "0".
    while (whole.size() > 1 && whole.front() == '0')
        whole.remove(0, 1);
    QByteArray out = whole;
    if (decimals > 0)
        out += '.' + fraction;
    // A negative value that rounds to zero loses its sign, so "-0.004" with 2 decimals gives
    // "0.00".
    const bool isZero = std::all_of(out.begin(), out.end(), [](char c) { return c == '0' || c == '.'; });
    if (negative && !isZero)
        out.prepend('-');
    return out;
}

// The stored text of a number: integers and decimal texts exactly, other values through a double.
QByteArray numberText(const FieldDef &f, const QVariant &v)
{
    // Only N and F fields carry decimals; for any other letter the text is a whole number.
    const int decimals = f.type == 'N' || f.type == 'F' ? f.decimals : 0;
    char digits[48];
    // 24 characters hold any 64-bit integer with its sign. Decimals are appended as zeros, so 42
    // with 2 decimals gives "42.00" with no rounding through a double.
    const auto integerText = [&](auto value) {
        const auto r = std::to_chars(digits, digits + 24, value);
        QByteArray out(digits, int(r.ptr - digits));
        if (decimals > 0)
            out.append('.').append(QByteArray(decimals, '0'));
        return out;
    };
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return integerText(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return integerText(v.toULongLong());
    case QMetaType::QString: {
        const QByteArray exact = roundedDecimal(v.toString(), decimals);
        if (!exact.isEmpty())
            return exact;
        break; // "1e5" and the like: read as a double below, or refused
    }
    default:
        break;
    }
    // Other variants, and strings that are no plain decimal, go through numberOf and a fixed-point
    // conversion with `decimals` places.
    const double d = numberOf(f, v);
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return QByteArray(f.width + 1, '*'); // refused by the width check
    QByteArray out(buf, int(r.ptr - buf));
    if (out.startsWith('-') &&
        std::all_of(out.begin() + 1, out.end(), [](char c) { return c == '0' || c == '.'; }))
        out.remove(0, 1); // no "-0.00"
    return out;
}

// Cuts the bytes to the field width and pads the rest on the right with spaces.
void putText(char *raw, int width, const QByteArray &bytes)
{
    const int n = int(qMin<qsizetype>(width, bytes.size()));
    std::memcpy(raw, bytes.constData(), std::size_t(n));
    std::memset(raw + n, ' ', std::size_t(width - n));
}

} // namespace

// Any non-digit among the eight bytes gives an invalid date. Eight digits that name no real day,
// such as month 13, also give an invalid QDate through the constructor.
QDate parseDate8(const char *raw)
{
    int v[8];
    for (int i = 0; i < 8; ++i) {
        if (raw[i] < '0' || raw[i] > '9')
            return {};
        v[i] = raw[i] - '0';
    }
    return QDate(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

// Writes the year as exactly four digits. Callers keep the year within 1 to 9999 by calling
// requireStorableDate before this.
void formatDate8(const QDate &date, char *raw)
{
    int y = date.year(), m = date.month(), d = date.day();
    for (int i = 3; i >= 0; --i, y /= 10)
        raw[i] = char('0' + y % 10);
    raw[4] = char('0' + m / 10);
    raw[5] = char('0' + m % 10);
    raw[6] = char('0' + d / 10);
    raw[7] = char('0' + d % 10);
}

void unsupportedType(const FieldDef &field)
{
    throw EApolloError(QStringLiteral("Feldtyp „%1“ (Feld %2) wird nicht unterstützt.")
                           .arg(QChar::fromLatin1(field.type))
                           .arg(field.name));
}

// Unknown letters, including a blank, give nullopt, which decodeLogical turns into a null bool and
// fieldExpressionValue into false.
std::optional<bool> logicalOfLetter(char letter)
{
    switch (letter) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
    case 'J':
    case 'j':
        return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
        return false;
    default:
        return std::nullopt;
    }
}

// ".T." and "1" are true. Otherwise only the first character counts, so "yes" is true, while ".F."
// starts with '.' and so is false.
bool logicalOfText(const QString &text)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    if (s.compare(QLatin1String(".T."), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
        return true;
    return logicalOfLetter(s.front().toLatin1()).value_or(false);
}

// References are 32-bit little-endian when the table uses binary references or the field is 4
// wide, and right-aligned decimal text otherwise. An overflowing text gives the quint64 maximum,
// so callers can raise. Malformed text such as "12x" counts as 0, meaning no memo.
quint64 memoBlockOf(const FieldDef &f, const char *raw, bool binaryReference)
{
    if (binaryReference || f.width == 4)
        return f.width >= 4 ? qFromLittleEndian<quint32>(raw) : 0;
    const QByteArray t = trimmedAscii(raw, f.width);
    quint64 block = 0;
    const auto r = std::from_chars(t.constData(), t.constData() + t.size(), block);
    if (r.ec == std::errc::result_out_of_range)
        return std::numeric_limits<quint64>::max();
    return (r.ec == std::errc() && r.ptr == t.constData() + t.size()) ? block : 0;
}

QByteArray memoBytes(const FieldDef &f, const char *raw, const MemoAccess &memo)
{
    QByteArray bytes;
    memoBytes(f, raw, memo, bytes);
    return bytes;
}

// A block of 0 empties the buffer. Otherwise readInto is preferred so the buffer can be reused,
// then read; with neither callback present the call throws.
void memoBytes(const FieldDef &f, const char *raw, const MemoAccess &memo, QByteArray &bytes)
{
    const quint64 block = memoBlockOf(f, raw, memo.binaryReference);
    if (block == 0) {
        bytes.resize(0);
        return;
    }
    if (block > std::numeric_limits<quint32>::max())
        throw EApolloError(QStringLiteral("Memo-Verweis „%1“ in Feld %2 liegt außerhalb der Memodatei.")
                               .arg(QString::fromLatin1(trimmedAscii(raw, f.width)), f.name));
    if (memo.readInto)
        memo.readInto(quint32(block), bytes);
    else if (memo.read)
        bytes = memo.read(quint32(block));
    else
        throw EApolloError(QStringLiteral("Memodatei der Tabelle fehlt (Feld %1).").arg(f.name));
}

// The text form is right-aligned in the field width; block 0 in the text form blanks the field.
void putMemoBlock(const FieldDef &f, char *raw, quint32 block, bool binaryReference)
{
    if (binaryReference || f.width == 4)
        qToLittleEndian<quint32>(block, raw);
    else if (block == 0)
        std::memset(raw, ' ', std::size_t(f.width));
    else
        putText(raw, f.width, QByteArray::number(block).rightJustified(f.width, ' '));
}

// ---------------------------------------------------------------- one rule per type letter

namespace {

[[noreturn]] void wrongWidth(const FieldDef &f, int expected)
{
    throw EApolloError(QStringLiteral("Feld %1 vom Typ „%2“ muss %3 Bytes breit sein, ist aber %4 breit.")
                           .arg(f.name, QString(QChar::fromLatin1(f.type)))
                           .arg(expected)
                           .arg(f.width));
}

// Both unsupported handlers always throw. encodeField also compares a rule's decode against
// decodeUnsupported to tell unsupported types apart.
QVariant decodeUnsupported(const FieldDef &f, const char *, int, const MemoAccess &)
{
    unsupportedType(f);
}

void encodeUnsupported(const FieldDef &f, char *, const QVariant &, int, MemoAccess &)
{
    unsupportedType(f);
}

// Only trailing spaces and NULs are removed; leading blanks are part of the value.
QVariant decodeCharacter(const FieldDef &f, const char *raw, int codePage, const MemoAccess &)
{
    int n = f.width;
    while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0'))
        --n;
    return kvt::fromCodePage(QByteArray::fromRawData(raw, n), codePage);
}

// A null value stores an all-space field.
void encodeCharacter(const FieldDef &f, char *raw, const QVariant &v, int codePage, MemoAccess &)
{
    putText(raw, f.width, v.isNull() ? QByteArray() : kvt::toCodePage(v.toString(), codePage));
}

// A blank field reads as a null double. Text with no '.' or 'e' is tried as an integer: "  42"
// gives the integer 42 when decimals are 0, and 42.0 as a double otherwise. A leading '+' is
// skipped first because from_chars rejects it.
QVariant decodeNumeric(const FieldDef &f, const char *raw, int, const MemoAccess &)
{
    const QByteArray t = trimmedAscii(raw, f.width);
    if (t.isEmpty())
        return QVariant(QMetaType::fromType<double>());
    const char *b = t.constData();
    const char *e = b + t.size();
    if (*b == '+')
        ++b;
    if (!std::memchr(b, '.', std::size_t(e - b)) && !std::memchr(b, 'e', std::size_t(e - b))) {
        qlonglong v = 0;
        const auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e)
            return f.decimals == 0 ? QVariant(v) : QVariant(double(v));
    }
    double d = 0;
    const auto r = std::from_chars(b, e, d);
    if (r.ec != std::errc() || r.ptr != e)
        return QVariant(QMetaType::fromType<double>()); // "*****" or other damage reads as empty
    return d;
}

// The text is right-aligned with spaces in front; for example "3.50" in width 6 becomes "  3.50".
// Text wider than the field throws instead of being cut.
void encodeNumeric(const FieldDef &f, char *raw, const QVariant &v, int, MemoAccess &)
{
    const QByteArray text = numberText(f, v);
    if (text.size() > f.width)
        throw EApolloError(QStringLiteral("Wert %1 passt nicht in Feld %2 (Breite %3, %4 Nachkommastellen).")
                               .arg(v.toString(), f.name)
                               .arg(f.width)
                               .arg(f.decimals));
    std::memset(raw, ' ', std::size_t(f.width - text.size()));
    std::memcpy(raw + f.width - text.size(), text.constData(), std::size_t(text.size()));
}

QVariant decodeLogical(const FieldDef &, const char *raw, int, const MemoAccess &)
{
    const std::optional<bool> b = logicalOfLetter(raw[0]);
    return b ? QVariant(*b) : QVariant(QMetaType::fromType<bool>());
}

// Only 'T' or 'F' is ever written, whatever letter the value came from.
void encodeLogical(const FieldDef &, char *raw, const QVariant &v, int, MemoAccess &)
{
    raw[0] = logicalOf(v) ? 'T' : 'F';
}

// Only width 8 is parsed.
QVariant decodeDate(const FieldDef &f, const char *raw, int, const MemoAccess &)
{
    const QDate d = f.width == 8 ? parseDate8(raw) : QDate(); // a foreign odd width reads as empty
    return d.isValid() ? QVariant(d) : QVariant(QMetaType::fromType<QDate>());
}

// A date field holds the years 1 to 9999; a date beyond them is refused rather than stored blank or
// wrapped, so that the caller learns that the value was not kept.
void requireStorableDate(const FieldDef &f, const QDate &d)
{
    if (d.year() < 1 || d.year() > 9999)
        throw EApolloError(QStringLiteral("Datum %1 liegt außerhalb von 01.01.0001 bis 31.12.9999 (Feld %2).")
                               .arg(d.toString(Qt::ISODate), f.name));
}

// A value that yields no valid date is stored as eight spaces, which is a blank date.
void encodeDate(const FieldDef &f, char *raw, const QVariant &v, int, MemoAccess &)
{
    const QDate d = dateOf(v);
    if (!d.isValid()) {
        std::memset(raw, ' ', 8);
        return;
    }
    requireStorableDate(f, d);
    formatDate8(d, raw);
}

// A zero reference returns an empty string without calling any memo callback.
QVariant decodeMemo(const FieldDef &f, const char *raw, int codePage, const MemoAccess &memo)
{
    if (memoBlockOf(f, raw, memo.binaryReference) == 0)
        return QString();
    return kvt::fromCodePage(memoBytes(f, raw, memo), codePage);
}

// Memo fields must be 4 wide with binary references and 10 wide otherwise. The old block is passed
// to write, and the block number write returns is stored back in the field.
void encodeMemo(const FieldDef &f, char *raw, const QVariant &v, int codePage, MemoAccess &memo)
{
    const int expected = memo.binaryReference ? 4 : 10;
    if (f.width != expected)
        wrongWidth(f, expected);
    const quint64 old = memoBlockOf(f, raw, memo.binaryReference);
    const QByteArray data = v.isNull() ? QByteArray() : kvt::toCodePage(v.toString(), codePage);
    if (!memo.write)
        throw EApolloError(QStringLiteral("Memodatei der Tabelle fehlt (Feld %1).").arg(f.name));
    // A reference no memo file can hold is never reused.
    const quint32 block = memo.write(old > std::numeric_limits<quint32>::max() ? 0 : quint32(old), data);
    putMemoBlock(f, raw, block, memo.binaryReference);
}

QVariant decodeInteger(const FieldDef &, const char *raw, int, const MemoAccess &)
{
    return qFromLittleEndian<qint32>(raw);
}

// The value must be whole and within the qint32 range, so 2.5 or 3e9 throws instead of being
// truncated.
void encodeInteger(const FieldDef &f, char *raw, const QVariant &v, int, MemoAccess &)
{
    const double d = numberOf(f, v);
    if (d < -2147483648.0 || d > 2147483647.0 || d != std::trunc(d))
        throw EApolloError(
            QStringLiteral("Wert %1 passt nicht in das Ganzzahlfeld %2.").arg(v.toString(), f.name));
    qToLittleEndian<qint32>(qint32(d), raw);
}

// The first four bytes are a Julian day, and the next four are milliseconds since midnight. Day 0
// means an empty value.
QVariant decodeDateTime(const FieldDef &, const char *raw, int, const MemoAccess &)
{
    const qint32 day = qFromLittleEndian<qint32>(raw);
    const qint32 ms = qFromLittleEndian<qint32>(raw + 4);
    if (day == 0)
        return QVariant(QMetaType::fromType<QDateTime>());
    return QDateTime(QDate::fromJulianDay(day), QTime(0, 0)).addMSecs(ms);
}

// A QDate value is stored as that day at midnight. An invalid value blanks the field with zero
// bytes.
void encodeDateTime(const FieldDef &f, char *raw, const QVariant &v, int, MemoAccess &)
{
    const QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
    if (!dt.isValid()) {
        blankField(f, raw);
        return;
    }
    requireStorableDate(f, dt.date());
    qToLittleEndian<qint32>(qint32(dt.date().toJulianDay()), raw);
    qToLittleEndian<qint32>(dt.time().msecsSinceStartOfDay(), raw + 4);
}

QVariant decodeDouble(const FieldDef &, const char *raw, int, const MemoAccess &)
{
    return qFromLittleEndian<double>(raw);
}

void encodeDouble(const FieldDef &f, char *raw, const QVariant &v, int, MemoAccess &)
{
    qToLittleEndian<double>(numberOf(f, v), raw);
}

// The stored qint64 counts ten-thousandths, so 12345 reads as 1.2345.
QVariant decodeCurrency(const FieldDef &, const char *raw, int, const MemoAccess &)
{
    return double(qFromLittleEndian<qint64>(raw)) / 10000.0;
}

void encodeCurrency(const FieldDef &f, char *raw, const QVariant &v, int, MemoAccess &)
{
    // 2^63 ten-thousandths bound the stored integer; beyond it (and for NaN) llround has no value.
    const double units = std::round(numberOf(f, v) * 10000.0);
    // The upper bound is exclusive because 2^63 is not a qint64. A NaN fails both comparisons and
    // is refused. For example, 1.23456 rounds to 12346 units.
    if (!(units >= -9223372036854775808.0 && units < 9223372036854775808.0))
        throw EApolloError(
            QStringLiteral("Wert %1 passt nicht in das Währungsfeld %2.").arg(v.toString(), f.name));
    qToLittleEndian<qint64>(qint64(units), raw);
}

constexpr XType kC = XType::Character;
constexpr XType kN = XType::Numeric;
constexpr XType kD = XType::Date;
constexpr XType kL = XType::Logical;

// letter, expression type, width when read/written (0 any), binary width (0 never, -1 always),
// memo, stored text, creatable widths, decimals, decode, encode
const TypeRule kRules[] = {
    {'C', kC, 0, 0, false, true, 1, 254, false, decodeCharacter, encodeCharacter},
    {'N', kN, 0, 0, false, true, 1, 20, true, decodeNumeric, encodeNumeric},
    {'F', kN, 0, 0, false, true, 1, 20, true, decodeNumeric, encodeNumeric},
    {'L', kL, 0, 0, false, true, 1, 1, false, decodeLogical, encodeLogical},
    {'D', kD, 8, 0, false, true, 8, 8, false, decodeDate, encodeDate},
    {'M', kC, 0, 4, true, false, 10, 10, false, decodeMemo, encodeMemo},
    {'I', kN, 4, -1, false, false, 4, 4, false, decodeInteger, encodeInteger},
    {'T', kD, 8, -1, false, false, 0, 0, false, decodeDateTime, encodeDateTime},
    {'B', kN, 8, 8, false, false, 0, 0, false, decodeDouble, encodeDouble},
    {'Y', kN, 8, -1, false, false, 0, 0, false, decodeCurrency, encodeCurrency},
    {'G', kC, 0, 4, true, false, 0, 0, false, decodeUnsupported, encodeUnsupported},
    {'P', kC, 0, 4, true, false, 0, 0, false, decodeUnsupported, encodeUnsupported},
    {'0', kC, 0, -1, false, false, 0, 0, false, decodeUnsupported, encodeUnsupported},
};
// dBase IV's binary memo: a 10-digit reference like M.
const TypeRule kBinaryMemo = {'B', kC, 0, 0, true, false, 0, 0, false, decodeUnsupported, encodeUnsupported};
// Any other letter opens fine and raises when its value is used.
const TypeRule kUnknown = {'\0', kC, 0, 0, false, false, 0, 0, false, decodeUnsupported, encodeUnsupported};

} // namespace

// The table is built once, on first use, as a function-local static. A 10-wide 'B' field is the
// only case that depends on width.
const TypeRule &typeRuleOf(char letter, int width)
{
    // Asked for every value read or written: one look into a table by letter.
    static const std::array<const TypeRule *, 256> byLetter = [] {
        std::array<const TypeRule *, 256> table{};
        // Filling with kUnknown first makes every letter missing from kRules resolve to the rule
        // that raises on use.
        table.fill(&kUnknown);
        for (const TypeRule &rule : kRules)
            table[quint8(rule.letter)] = &rule;
        return table;
    }();
    if (letter == 'B' && width == 10)
        return kBinaryMemo;
    return *byLetter[quint8(letter)];
}

bool isMemoType(const FieldDef &f)
{
    return typeRuleOf(f).memo;
}

bool isBinaryField(const FieldDef &f)
{
    const TypeRule &rule = typeRuleOf(f);
    // A binaryWidth of -1 makes the type binary at every width, and a positive value only at that
    // exact width. So 'M' with width 4 holds a binary reference, while 'M' with width 10 holds
    // text.
    return rule.binaryWidth == -1 || (rule.binaryWidth > 0 && rule.binaryWidth == f.width);
}

QVariant decodeField(const FieldDef &f, const char *raw, int codePage, const MemoAccess &memo)
{
    const TypeRule &rule = typeRuleOf(f);
    // 'D' is exempt from the width check so a foreign odd width reads as empty in decodeDate
    // instead of throwing.
    if (rule.fixedWidth != 0 && f.width != rule.fixedWidth && rule.letter != 'D')
        wrongWidth(f, rule.fixedWidth);
    return rule.decode(f, raw, codePage, memo);
}

void encodeField(const FieldDef &f, char *raw, const QVariant &v, int codePage, MemoAccess &memo)
{
    const TypeRule &rule = typeRuleOf(f);
    // Foreign files may declare any width; only the widths of our layouts can be written.
    if (rule.fixedWidth != 0 && f.width != rule.fixedWidth)
        wrongWidth(f, rule.fixedWidth);
    // For supported non-memo types, a null value is written as blanks. For every letter but 'C',
    // so is a blank string; for example "" into an N field gives spaces instead of a parse error.
    // Memo types always reach their encoder.
    if (!rule.memo && rule.decode != decodeUnsupported &&
        (v.isNull() ||
         (rule.letter != 'C' && v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()))) {
        blankField(f, raw);
        return;
    }
    rule.encode(f, raw, v, codePage, memo);
}

QString fieldText(const FieldDef &f, const char *raw, int codePage, const MemoAccess &memo)
{
    // Stored-text types return the whole field width untrimmed, padding included. Other types are
    // decoded, and a null value gives an empty string.
    if (typeRuleOf(f).storedText)
        return kvt::fromCodePage(QByteArray::fromRawData(raw, f.width), codePage);
    const QVariant v = decodeField(f, raw, codePage, memo);
    return v.isNull() ? QString() : v.toString();
}

void blankField(const FieldDef &f, char *raw)
{
    // Binary fields are blanked with NUL bytes and text fields with spaces, which matches what
    // fieldIsBlank accepts.
    std::memset(raw, isBinaryField(f) ? '\0' : ' ', std::size_t(f.width));
}

bool fieldIsBlank(const FieldDef &f, const char *raw, bool binaryReference)
{
    // A memo field is blank when its reference is 0, whatever bytes hold that reference.
    if (isMemoType(f))
        return memoBlockOf(f, raw, binaryReference) == 0;
    for (int i = 0; i < f.width; ++i)
        if (raw[i] != ' ' && raw[i] != '\0')
            return false;
    return true;
}

XValue fieldExpressionValue(const FieldDef &f, const char *raw, int codePage, const MemoAccess &memo)
{
    const TypeRule &rule = typeRuleOf(f);
    switch (rule.expressionType) {
    case XType::Character:
        // 'C' fields keep their trailing padding here, unlike decodeField. Memos and other
        // character-typed fields are decoded in full.
        return XValue::chars(rule.letter == 'C'
                                 ? kvt::fromCodePage(QByteArray::fromRawData(raw, f.width), codePage)
                                 : decodeField(f, raw, codePage, memo).toString());
    case XType::Logical:
        return XValue::logic(logicalOfLetter(raw[0]).value_or(false));
    case XType::Numeric:
        return XValue::num(decodeField(f, raw, codePage, memo).toDouble());
    case XType::Date: {
        const QVariant v = decodeField(f, raw, codePage, memo);
        // Date and DateTime both become a Julian day number, with 0 for an empty or invalid value.
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return XValue::date(d.isValid() ? d.toJulianDay() : 0);
    }
    }
    // This default XValue is returned only for an expression type that none of the four cases
    // covers.
    return {};
}

} // namespace kvt::dbf
