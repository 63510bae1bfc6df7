/*
 * Turns a QSqlQuery into a RowSource: the columns are described once on construction, and each
 * fetched value passes through fetchedValue. That function builds date and time values from their
 * date and time fields only, turning times into fractions of a day. Numbers that arrive as
 * C-locale text become decimals or doubles; everything else goes to toBufferValue.
 */
#include "platform/sql/RowSource.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/DecimalText.h"

#include <QDate>
#include <QLocale>
#include <QSqlQuery>

namespace kvt::sql {

namespace {

// Dividing milliseconds by this gives a fraction of a day, so 12:00 gives 43,200,000 / 86,400,000
// = 0.5.
constexpr double MSecsPerDay = 86400000.0;

class QtRowSource : public RowSource
{
public:
    // FQuery is declared before FColumns, so it is set first and is usable when describeColumns
    // runs.
    explicit QtRowSource(std::unique_ptr<QSqlQuery> query)
        : FQuery(std::move(query)), FColumns(describeColumns(*FQuery))
    {}

    const std::vector<ResultColumn> &columns() const override { return FColumns; }

    // row must already hold at least one slot per column; NULL values become an invalid QVariant.
    bool fetch(TRecordBuffer &row) override
    {
        if (!FQuery->next())
            return false;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const QVariant value = FQuery->value(int(i));
            row[i] = value.isNull() ? QVariant() : fetchedValue(FColumns[i].type, value);
        }
        return true;
    }

    // -1 for an inactive query, and also whenever the driver cannot tell the size.
    int size() const override { return FQuery->isActive() ? FQuery->size() : -1; }
    void finish() override { FQuery->finish(); }

private:
    std::unique_ptr<QSqlQuery> FQuery;
    std::vector<ResultColumn> FColumns;
};

} // namespace

std::unique_ptr<RowSource> qtRowSource(std::unique_ptr<QSqlQuery> query)
{
    return std::make_unique<QtRowSource>(std::move(query));
}

// Asking the local time zone per value is both slow and, for a value the driver labels UTC, wrong.
QVariant fetchedValue(TFieldType type, const QVariant &value)
{
    if (isDateTimeFieldType(type)) {
        QDate date;
        QTime time(0, 0);
        switch (value.typeId()) {
        case QMetaType::QDateTime:
            date = value.toDateTime().date();
            time = value.toDateTime().time();
            break;
        case QMetaType::QDate:
            date = value.toDate();
            break;
        case QMetaType::QTime:
            // A time alone yields only its day fraction, with no date part.
            return value.toTime().msecsSinceStartOfDay() / MSecsPerDay;
        default:
            return toBufferValue(type, value);
        }
        // An invalid date, from either a QDateTime or a QDate, yields NULL rather than a value.
        if (!date.isValid())
            return QVariant();
        return combineDateTime(qDateToDateTime(date), time.msecsSinceStartOfDay() / MSecsPerDay);
    }
    // Numbers asked for in full precision arrive as text in the C locale, whatever the format
    // setting says.
    if (value.typeId() == QMetaType::QString) {
        if (isBcdFieldType(type))
            return kvt::toDecimal(value.toString());
        if (isFloatFieldType(type)) {
            bool ok = false;
            // If the text does not parse, the value falls through to toBufferValue.
            const double number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
            if (ok)
                return number;
        }
    }
    return toBufferValue(type, value);
}

} // namespace kvt::sql
