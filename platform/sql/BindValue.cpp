/*
 * Turns record buffer values into parameter values: BCD columns become DecimalParam text and date
 * or time columns TemporalParam; qtBindable then lowers both to plain QVariant types for Qt's
 * drivers.
 */
#include "platform/sql/BindValue.h"

#include "platform/rtl/DateTime.h"

#include <QDateTime>
#include <QTime>

namespace kvt::sql {

QVariant bindValueFor(TFieldType type, const QVariant &bufferValue)
{
    // Invalid and null buffer values both give a null QVariant.
    if (!bufferValue.isValid() || bufferValue.isNull())
        return QVariant();
    if (isBcdFieldType(type))
        return QVariant::fromValue(DecimalParam{bufferValue.toString()});
    if (isDateTimeFieldType(type)) {
        // The buffer holds a TDateTime as a double; ftDate fills only date, ftTime only micros,
        // other date-time types both.
        const TDateTime value = bufferValue.toDouble();
        TemporalParam param;
        param.type = type;
        if (type != TFieldType::ftTime)
            param.date = dateTimeToQDate(value);
        if (type != TFieldType::ftDate)
            param.micros = timeMicroseconds(value);
        return QVariant::fromValue(param);
    }
    return bufferValue;
}

QVariant qtBindable(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<DecimalParam>())
        return value.value<DecimalParam>().text;
    if (value.metaType() == QMetaType::fromType<TemporalParam>()) {
        const TemporalParam param = value.value<TemporalParam>();
        // Dividing by 1000 drops the last three digits: 45296789123 µs gives 45296789 ms,
        // 12:34:56.789.
        const QTime time = QTime::fromMSecsSinceStartOfDay(int(param.micros / 1000));
        if (param.type == TFieldType::ftDate)
            return param.date;
        if (param.type == TFieldType::ftTime)
            return time;
        return QDateTime(param.date, time, Qt::UTC);
    }
    return value;
}

} // namespace kvt::sql
