/*
 * Converts arbitrary QVariant values into the one representation a record buffer holds for each
 * field type. It also sorts the field types into the families that decide that representation.
 * toBufferValue tests the families in a fixed order and passes the value to one helper per
 * representation: int or qint64, double, exact decimal text, day-based TDateTime, text or bytes.
 * The helpers share variantToDateTime for Qt date and time values. They raise EConvertError with
 * the platform's German message when a value cannot be taken. fieldTypeName and the type
 * predicates are plain lookups on the enumeration's ordinals.
 */
#include "platform/data/FieldTypes.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DecimalText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <QDateTime>

#include <array>
#include <cmath>
#include <limits>

namespace {

using enum TFieldType;

// Indexed by the enumeration's ordinal, so the order must match TFieldType entry for entry.
// Because the size is fixed to kFieldTypeCount, too many entries fail to compile and too few leave
// trailing null pointers.
constexpr std::array<const char *, kFieldTypeCount> kNames = {
    "ftUnknown",      "ftString",      "ftSmallint", "ftInteger",       "ftWord",
    "ftBoolean",      "ftFloat",       "ftCurrency", "ftBCD",           "ftDate",
    "ftTime",         "ftDateTime",    "ftBytes",    "ftVarBytes",      "ftAutoInc",
    "ftBlob",         "ftMemo",        "ftGraphic",  "ftFmtMemo",       "ftParadoxOle",
    "ftDBaseOle",     "ftTypedBinary", "ftCursor",   "ftFixedChar",     "ftWideString",
    "ftLargeint",     "ftADT",         "ftArray",    "ftReference",     "ftDataSet",
    "ftOraBlob",      "ftOraClob",     "ftVariant",  "ftInterface",     "ftIDispatch",
    "ftGuid",         "ftTimeStamp",   "ftFMTBcd",   "ftFixedWideChar", "ftWideMemo",
    "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint",      "ftByte",
    "ftExtended",     "ftConnection",  "ftParams",   "ftStream",        "ftTimeStampOffset",
    "ftObject",       "ftSingle",
};

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

bool isTextVariant(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}

bool isDateVariant(const QVariant &v)
{
    const int id = v.typeId();
    return id == QMetaType::QDateTime || id == QMetaType::QDate || id == QMetaType::QTime;
}

// Maps Qt values onto TDateTime, a day count with the time of day as fraction. A QTime alone
// becomes only its fraction: 06:00 is 21600000 ms, and 21600000 / 86400000 = 0.25. Any other type
// is read as a plain double.
TDateTime variantToDateTime(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return qDateTimeToDateTime(v.toDateTime());
    case QMetaType::QDate:
        return qDateToDateTime(v.toDate());
    case QMetaType::QTime:
        return v.toTime().msecsSinceStartOfDay() / 86400000.0;
    default:
        return v.toDouble();
    }
}

qint64 toInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Non-finite doubles and doubles above 9.2e18 are refused before the cast. That bound
        // stays just below the qint64 limit of about 9.22e18, and converting a larger value to an
        // integer is undefined.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            throw EConvertError(quoted(FloatToStr(d)) + QStringLiteral(" ist kein gültiger Integerwert"));
        // nearbyint uses the current rounding mode, by default to nearest with ties to even: 2.5
        // becomes 2 and 3.5 becomes 4.
        return qint64(std::nearbyint(d));
    }
    case QMetaType::QString:
        return StrToInt64(v.toString());
    default:
        // Dates keep only their whole day count; the time of day is cut off toward zero.
        if (isDateVariant(v))
            return qint64(std::trunc(variantToDateTime(v)));
        bool ok = false;
        // Remaining types go through QVariant's own conversion; ok comes back false when it found
        // no number.
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            throw EConvertError(quoted(v.toString()) + QStringLiteral(" ist kein gültiger Integerwert"));
        return n;
    }
}

double toFloat(const QVariant &v)
{
    if (isTextVariant(v))
        return StrToFloat(v.toString());
    if (isDateVariant(v))
        return variantToDateTime(v);
    // Booleans are mapped explicitly to 1.0 or 0.0.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EConvertError(quoted(v.toString()) + QStringLiteral(" ist kein gültiger Gleitkommawert"));
    return d;
}

// Exact decimal text of a BCD value; texts may use "." or the setting's decimal separator.
QString toBcd(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QChar:
        return kvt::toDecimal(v.toString(), FormatSettings().DecimalSeparator);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        return kvt::decimalFromDouble(v.toDouble());
    // Handled before the default branch, which passes through toInteger and a signed 64-bit value;
    // here values above the qint64 maximum keep their exact digits.
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    default:
        if (isDateVariant(v))
            return kvt::decimalFromDouble(variantToDateTime(v));
        // Integers, and anything toInteger can read as one, become decimal text without a
        // fraction; a value toInteger refuses raises its EConvertError.
        return kvt::decimalFromInteger(toInteger(v));
    }
}

TDateTime toDateTime(TFieldType type, const QVariant &v)
{
    TDateTime value = 0;
    // Text is parsed with the date, time or date-and-time parser that matches the target type;
    // ftDateTime and the timestamp types use StrToDateTime.
    if (isTextVariant(v)) {
        const QString text = v.toString();
        if (type == ftDate)
            value = StrToDate(text);
        else if (type == ftTime)
            value = StrToTime(text);
        else
            value = StrToDateTime(text);
    } else if (isDateVariant(v)) {
        value = variantToDateTime(v);
    } else {
        bool ok = false;
        value = v.toDouble(&ok);
        if (!ok)
            throw EConvertError(quoted(v.toString()) +
                                QStringLiteral(" ist kein gültiges Datum und Uhrzeit"));
    }
    // The result is cut to what the type holds: ftDate keeps the day and ftTime the fraction. For
    // -1.25 the time is |-1.25 - (-1)| = 0.25, so negative day counts still give a positive time.
    if (type == ftDate)
        return std::trunc(value);
    if (type == ftTime)
        return std::fabs(value - std::trunc(value));
    return value;
}

// Each branch uses the platform's formatter for its type, and bytes are read as ANSI text.
QString toText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return BoolToStr(v.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble());
    case QMetaType::QByteArray:
        return kvt::fromAnsi(v.toByteArray());
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return DateTimeToStr(variantToDateTime(v));
    case QMetaType::QTime:
        return TimeToStr(variantToDateTime(v));
    default:
        return v.toString();
    }
}

} // namespace

QString fieldTypeName(TFieldType type)
{
    const int i = int(type);
    // Ordinals past the table's end, which the enumeration's quint8 base allows, fall back to
    // 'ftUnknown'.
    return i < kFieldTypeCount ? QString::fromLatin1(kNames[size_t(i)]) : QStringLiteral("ftUnknown");
}

bool isTextFieldType(TFieldType type)
{
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftFmtMemo:
    case ftWideMemo:
    case ftGuid:
    case ftOraClob:
        return true;
    default:
        return false;
    }
}

bool isIntegerFieldType(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftShortint:
    case ftByte:
        return true;
    default:
        return false;
    }
}

bool isFloatFieldType(TFieldType type)
{
    switch (type) {
    case ftFloat:
    case ftCurrency:
    case ftExtended:
    case ftSingle:
        return true;
    default:
        return false;
    }
}

bool isBcdFieldType(TFieldType type)
{
    return type == ftBCD || type == ftFMTBcd;
}

bool isDateTimeFieldType(TFieldType type)
{
    switch (type) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
        return true;
    default:
        return false;
    }
}

bool isBinaryFieldType(TFieldType type)
{
    switch (type) {
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftStream:
        return true;
    default:
        return false;
    }
}

// Overlaps the text and binary groups: memos and blobs belong, but fixed-size types such as
// ftString, ftGuid or ftBytes do not.
bool isBlobFieldType(TFieldType type)
{
    switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
    case ftStream:
        return true;
    default:
        return false;
    }
}

QVariant toBufferValue(TFieldType type, const QVariant &value)
{
    // Both an invalid and a null QVariant come back as QVariant(), the single null form of a
    // buffer value.
    if (!value.isValid() || value.isNull())
        return QVariant();
    if (isTextFieldType(type))
        return toText(value);
    if (isIntegerFieldType(type)) {
        // An int already has the buffer form and is passed through without the range check below.
        if (value.typeId() == QMetaType::Int)
            return value;
        const qint64 n = toInteger(value);
        // The int-valued types hold 32 bits: 3000000000 passes toInteger but is refused here.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            throw EConvertError(
                QStringLiteral("%1 ist kein gültiger Integerwert").arg(quoted(QString::number(n))));
        return int(n);
    }
    switch (type) {
    case ftLargeint:
    case ftLongWord:
        // These two keep the full qint64 from toInteger with no narrowing.
        return toInteger(value);
    case ftBoolean:
        if (isTextVariant(value))
            return StrToBool(value.toString());
        if (value.typeId() == QMetaType::Bool)
            return value;
        // Any other value counts as true when its number is non-zero, so 0.5 gives true; a value
        // toFloat cannot read raises EConvertError.
        return toFloat(value) != 0.0;
    default:
        break;
    }
    if (isFloatFieldType(type))
        return toFloat(value);
    if (isBcdFieldType(type))
        return toBcd(value);
    if (isDateTimeFieldType(type))
        return toDateTime(type, value);
    if (isBinaryFieldType(type)) {
        // Text meant for a binary field is stored as its ANSI bytes.
        if (isTextVariant(value))
            return kvt::toAnsi(value.toString());
        return value.toByteArray();
    }
    // ftVariant and every type outside the groups, ftUnknown included, keep the value unchanged.
    return value;
}
