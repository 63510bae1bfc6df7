/*
 * Reads and writes one column's value through its slot in the owning data set's record buffer.
 * bufferValue yields a shared null when the field is detached, unbound or its data set is closed.
 * The As... getters convert that raw value by DataType, with BCD values handled as decimal text.
 * Every setter funnels into storeValue, which checks the data-set state against the field kind and
 * converts the value to buffer form. It then range-checks integers, rounds BCD values and shortens
 * long text before running OnValidate, writing the slot and running OnChange.
 */
#include "platform/data/Field.h"

#include "platform/data/DataSet.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/DecimalText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <cmath>

namespace {

// bufferValue returns this by reference, so it needs static storage that outlives every caller.
const QVariant kNull;

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// The buffer keeps date-time values as TDateTime; Value() hands them out as QDateTime.
QVariant outwardValue(TFieldType type, const QVariant &v)
{
    // A null value stays null; only a present date-time is converted.
    if (v.isValid() && isDateTimeFieldType(type))
        return dateTimeToQDateTime(v.toDouble());
    return v;
}

// Range of the int-valued types.
void integerRange(TFieldType type, qint64 &low, qint64 &high)
{
    switch (type) {
    case TFieldType::ftSmallint:
        low = -32768, high = 32767;
        break;
    case TFieldType::ftShortint:
        low = -128, high = 127;
        break;
    case TFieldType::ftByte:
        low = 0, high = 255;
        break;
    case TFieldType::ftWord:
        low = 0, high = 65535;
        break;
    case TFieldType::ftLongWord:
        low = 0, high = 4294967295LL;
        break;
    default:
        // Any other type that reaches here gets the int range.
        low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
        break;
    }
}

// The first count characters of text (code points; a surrogate pair counts once).
QString leftCharacters(const QString &text, int count)
{
    // For example, count 2 on "a" followed by an emoji and "b" takes 1 unit, then 2 for the
    // surrogate pair: 3 units. An unpaired high surrogate counts as one.
    qsizetype units = 0;
    for (int n = 0; n < count && units < text.size(); ++n)
        units +=
            (text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate())
                ? 2
                : 1;
    return text.left(units);
}

} // namespace

TField::TField(QObject *owner) : QObject(owner) {}

TField::TField(TFieldType dataType, QObject *owner) : QObject(owner), FDataType(dataType) {}

TField::~TField()
{
    // Detaching on deletion keeps the data set from holding a pointer to a destroyed field.
    if (FDataSet)
        FDataSet->detachField(this);
}

void TField::setFieldName(const QString &value)
{
    FFieldName = value;
    // The object name takes the first field name only; later renames keep the name it already has.
    if (objectName().isEmpty())
        setObjectName(value);
}

void TField::setFieldKind(TFieldKind value)
{
    // The kind may change only while the data set is closed; CheckInactive is called before the
    // write.
    if (FDataSet)
        FDataSet->CheckInactive();
    FFieldKind = value;
}

void TField::setCalculated(bool value)
{
    // Turning off either flag yields fkData, whichever kind was set before.
    setFieldKind(value ? TFieldKind::fkCalculated : TFieldKind::fkData);
}

void TField::setLookup(bool value)
{
    setFieldKind(value ? TFieldKind::fkLookup : TFieldKind::fkData);
}

void TField::setSize(int value)
{
    if (FDataSet)
        FDataSet->CheckInactive();
    FSize = value;
}

int TField::DisplayWidth() const
{
    // For example, a text field of size 30 with no width set shows 30 wide, and an integer field
    // shows 10.
    if (FDisplayWidth > 0)
        return FDisplayWidth;
    if (isTextFieldType(FDataType) && FSize > 0)
        return FSize;
    return 10;
}

void TField::setDataSet(TDataSet *dataSet)
{
    if (dataSet == FDataSet)
        return;
    // The new data set is checked before detaching from the old one, so a failed check leaves the
    // attachment as it was.
    if (dataSet)
        dataSet->CheckInactive();
    if (FDataSet)
        FDataSet->detachField(this);
    if (dataSet)
        dataSet->attachField(this);
}

int TField::Index() const
{
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

const QVariant &TField::bufferValue() const
{
    // The result refers into the data set's buffer and holds only until that buffer changes.
    if (!FDataSet || FBufferIndex < 0 || !FDataSet->Active())
        return kNull;
    return FDataSet->slotValue(FBufferIndex);
}

QVariant TField::Value() const
{
    return outwardValue(FDataType, bufferValue());
}

QVariant TField::OldValue() const
{
    if (!FDataSet || FBufferIndex < 0 || !FDataSet->Active())
        return QVariant();
    return outwardValue(FDataType, FDataSet->oldSlotValue(FBufferIndex));
}

QVariant TField::NewValue() const
{
    return Value();
}

bool TField::IsNull() const
{
    return !bufferValue().isValid();
}

void TField::storeValue(QVariant value)
{
    if (!FDataSet)
        throw EDatabaseError(QStringLiteral("Feld '%1' hat keine Datenmenge").arg(FFieldName));
    const TDataSetState state = FDataSet->State();
    // Calculated and lookup fields may also be written while the data set computes calculated
    // fields.
    const bool calculating = state == TDataSetState::dsCalcFields || state == TDataSetState::dsInternalCalc;
    if (FFieldKind == TFieldKind::fkData) {
        if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) {
            if (state == TDataSetState::dsInactive)
                throw EDatabaseError(QStringLiteral("Operation bei geschlossener Datenmenge nicht möglich"));
            throw EDatabaseError(QStringLiteral("Datenmenge nicht im Bearbeitungs- oder Einfügemodus"));
        }
        // Data fields accept writes only in dsEdit or dsInsert, and never when read-only. The
        // read-only flag is not checked for other kinds.
        if (FReadOnly)
            throw EDatabaseError(QStringLiteral("Feld '%1' kann nicht geändert werden").arg(FFieldName));
    } else if (!calculating && state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) {
        throw EDatabaseError(QStringLiteral("Datenmenge nicht im Bearbeitungs- oder Einfügemodus"));
    }
    if (FBufferIndex < 0)
        throw EDatabaseError(QStringLiteral("Feld '%1' hat keine Datenmenge").arg(FFieldName));

    // Conversion to buffer form comes first. A null result skips the range, BCD and length checks.
    value = toBufferValue(FDataType, value);
    if (value.isValid()) {
        if (isIntegerFieldType(FDataType) || FDataType == TFieldType::ftLongWord) {
            qint64 low = 0, high = 0;
            integerRange(FDataType, low, high);
            const qint64 n = value.toLongLong();
            // For example, 300 stored in an ftByte field fails 0..255 and raises.
            if (n < low || n > high)
                throw EDatabaseError(
                    QStringLiteral("%1 ist kein gültiger Wert für das Feld '%2'. Der erlaubte "
                                   "Bereich ist %3 bis %4")
                        .arg(QString::number(n), FFieldName, QString::number(low), QString::number(high)));
        } else if (isBcdFieldType(FDataType)) {
            value = fitBcd(value.toString());
        } else if (FSize > 0 &&
                   (FDataType == TFieldType::ftString || FDataType == TFieldType::ftWideString ||
                    FDataType == TFieldType::ftFixedChar || FDataType == TFieldType::ftFixedWideChar)) {
            // A text longer than the column is cut to its size, as the platform does. The size
            // counts characters, not UTF-16 units: a character outside the BMP is one character,
            // and its two halves are never parted.
            const QString text = value.toString();
            // For example, size 3 cuts "abcd" to "abc".
            if (text.size() > FSize)
                value = leftCharacters(text, FSize);
        }
    }
    // Validation runs after conversion and before the write, so a raising handler leaves the slot
    // unchanged. Both handlers are skipped while calculating.
    if (FOnValidate && !calculating)
        FOnValidate(this);
    FDataSet->setSlotValue(this, std::move(value));
    if (FOnChange && !calculating)
        FOnChange(this);
}

QString TField::fitBcd(const QString &canonical) const
{
    // The field's decimals as the server keeps them: rounded, as DECIMAL columns round.
    const QString value = FSize > 0 ? kvt::roundDecimal(canonical, FSize) : canonical;
    // Size holds the decimals, so Precision minus Size is the integer-digit limit. For example,
    // Precision 5 and Size 2 allow 3 digits, and a value with 4 raises.
    if (FPrecision > 0 && kvt::decimalIntegerDigits(value) > FPrecision - FSize)
        throw EDatabaseError(QStringLiteral("%1 ist kein gültiger Wert für das Feld '%2'. Erlaubt sind %3 "
                                            "Stellen vor und %4 nach dem Komma")
                                 .arg(value, FFieldName)
                                 .arg(FPrecision - FSize)
                                 .arg(FSize));
    return value;
}

void TField::setValue(const QVariant &value)
{
    storeValue(value);
}

QString TField::AsString() const
{
    const QVariant &v = bufferValue();
    if (!v.isValid())
        return QString();
    if (isBcdFieldType(FDataType))
        return kvt::trimDecimal(v.toString()).replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    switch (FDataType) {
    case TFieldType::ftDate:
        return DateToStr(v.toDouble());
    case TFieldType::ftTime:
        return TimeToStr(v.toDouble());
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftOraTimeStamp:
        return DateTimeToStr(v.toDouble());
    case TFieldType::ftBoolean:
        return BoolToStr(v.toBool());
    default:
        break;
    }
    if (isFloatFieldType(FDataType))
        return FloatToStr(v.toDouble());
    if (v.typeId() == QMetaType::QByteArray)
        return kvt::fromAnsi(v.toByteArray());
    if (v.typeId() == QMetaType::Double)
        return FloatToStr(v.toDouble());
    if (v.typeId() == QMetaType::Bool)
        return BoolToStr(v.toBool());
    return v.toString();
}

void TField::setAsString(const QString &value)
{
    // An empty text clears every field that is not a text.
    if (value.isEmpty() && !isTextFieldType(FDataType))
        storeValue(QVariant());
    else
        storeValue(value);
}

int TField::AsInteger() const
{
    const QVariant &v = bufferValue();
    // An int buffer value is returned directly; any other value goes through AsLargeInt and the
    // int range check.
    if (v.typeId() == QMetaType::Int)
        return *static_cast<const int *>(v.constData());
    if (!v.isValid())
        return 0;
    const qint64 n = AsLargeInt();
    // For example, 3000000000 does not fit an int and raises EConvertError.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw EConvertError(quoted(QString::number(n)) + QStringLiteral(" ist kein gültiger Integerwert"));
    return int(n);
}

void TField::setAsInteger(int value)
{
    storeValue(value);
}

qint64 TField::AsLargeInt() const
{
    const QVariant &v = bufferValue();
    if (!v.isValid())
        return 0;
    if (isBcdFieldType(FDataType)) {
        bool ok = false;
        // The BCD text is rounded to zero decimals, then parsed. A result outside qint64 fails
        // parsing and raises.
        const qint64 n = kvt::roundDecimal(v.toString(), 0).toLongLong(&ok);
        if (!ok)
            throw EConvertError(quoted(v.toString()) + QStringLiteral(" ist kein gültiger Integerwert"));
        return n;
    }
    return toBufferValue(TFieldType::ftLargeint, v).toLongLong();
}

void TField::setAsLargeInt(qint64 value)
{
    storeValue(value);
}

bool TField::AsBoolean() const
{
    const QVariant &v = bufferValue();
    if (v.typeId() == QMetaType::Bool)
        return *static_cast<const bool *>(v.constData());
    if (!v.isValid())
        return false;
    if (isBcdFieldType(FDataType))
        return kvt::compareDecimal(v.toString(), QStringLiteral("0")) != 0;
    return toBufferValue(TFieldType::ftBoolean, v).toBool();
}

void TField::setAsBoolean(bool value)
{
    storeValue(value);
}

double TField::AsFloat() const
{
    const QVariant &v = bufferValue();
    if (v.typeId() == QMetaType::Double)
        return *static_cast<const double *>(v.constData());
    if (!v.isValid())
        return 0;
    if (isBcdFieldType(FDataType))
        return kvt::decimalToDouble(v.toString());
    return toBufferValue(TFieldType::ftFloat, v).toDouble();
}

void TField::setAsFloat(double value)
{
    storeValue(value);
}

TDateTime TField::AsDateTime() const
{
    const QVariant &v = bufferValue();
    if (!v.isValid())
        return 0;
    // Date-time buffers already hold a TDateTime as a double, as do plain double values.
    if (isDateTimeFieldType(FDataType) || v.typeId() == QMetaType::Double)
        return v.toDouble();
    if (isBcdFieldType(FDataType))
        return kvt::decimalToDouble(v.toString());
    return toBufferValue(TFieldType::ftDateTime, v).toDouble();
}

void TField::setAsDateTime(TDateTime value)
{
    // Date-time, float and BCD fields take the TDateTime number directly.
    if (isDateTimeFieldType(FDataType) || isFloatFieldType(FDataType) || isBcdFieldType(FDataType)) {
        storeValue(value);
        return;
    }
    if (isTextFieldType(FDataType)) {
        // Text fields receive the date-time as formatted text.
        storeValue(FDataType == TFieldType::ftDate ? DateToStr(value) : DateTimeToStr(value));
        return;
    }
    // Every remaining type receives a QDateTime for the buffer conversion to handle.
    storeValue(dateTimeToQDateTime(value));
}

QByteArray TField::AsBytes() const
{
    const QVariant &v = bufferValue();
    if (!v.isValid())
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // A value that is not bytes is rendered with AsString and encoded through toAnsi.
    return kvt::toAnsi(AsString());
}

void TField::setAsBytes(const QByteArray &value)
{
    // Text fields decode the bytes with fromAnsi; all other types store them unchanged.
    if (isTextFieldType(FDataType))
        storeValue(kvt::fromAnsi(value));
    else
        storeValue(value);
}
