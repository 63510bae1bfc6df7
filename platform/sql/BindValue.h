#pragma once

// Values bound to statement parameters where QVariant's own types would lose something: DECIMAL
// values (exact decimal text) and date-times with microseconds (QDateTime keeps milliseconds).
// The libmariadb path binds them as they are; Qt's drivers get the nearest value they take.

#include "platform/data/FieldTypes.h"

#include <QDate>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace kvt::sql {

struct DecimalParam
{
    QString text; // canonical decimal text
};

struct TemporalParam
{
    TFieldType type = TFieldType::ftDateTime; // ftDate, ftTime or a date-time type
    QDate date;                               // invalid for ftTime
    qint64 micros = 0;                        // microseconds since midnight
};

// The parameter value for a record buffer value of a column of the given type (null stays null).
QVariant bindValueFor(TFieldType type, const QVariant &bufferValue);
// What Qt's drivers take for value: DecimalParam becomes its text, TemporalParam a QDate, QTime or
// QDateTime (milliseconds, labelled UTC so that no driver shifts the wall-clock value).
QVariant qtBindable(const QVariant &value);

} // namespace kvt::sql

Q_DECLARE_METATYPE(kvt::sql::DecimalParam)
Q_DECLARE_METATYPE(kvt::sql::TemporalParam)
