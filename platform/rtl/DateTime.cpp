#include "platform/rtl/DateTime.h"

#include "platform/rtl/Exceptions.h"

#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMSecsPerDay = 86400000.0;

// Milliseconds into the day of value, 0 .. 86399999.
qint64 timeMSecs(TDateTime value)
{
    const double fraction = std::fabs(value - std::trunc(value));
    qint64 ms = std::llround(fraction * kMSecsPerDay);
    return ms >= qint64(kMSecsPerDay) ? qint64(kMSecsPerDay) - 1 : ms;
}

} // namespace

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date)
{
    if (Year < 1 || Year > 9999 || !QDate::isValid(Year, Month, Day))
        return false;
    Date = double(kEpoch.daysTo(QDate(Year, Month, Day)));
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(Year, Month, Day, result))
        throw EConvertError(QStringLiteral("Ungültiges Argument für Datumskodierung"));
    return result;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Time)
{
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
        return false;
    Time = (((Hour * 60.0 + Min) * 60.0 + Sec) * 1000.0 + MSec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, result))
        throw EConvertError(QStringLiteral("Ungültiges Argument für Zeitkodierung"));
    return result;
}

QDate dateTimeToQDate(TDateTime value)
{
    return kEpoch.addDays(qint64(std::trunc(value)));
}

QTime dateTimeToQTime(TDateTime value)
{
    return QTime::fromMSecsSinceStartOfDay(int(timeMSecs(value)));
}

void DecodeDate(TDateTime Date, int &Year, int &Month, int &Day)
{
    dateTimeToQDate(Date).getDate(&Year, &Month, &Day);
}

void DecodeTime(TDateTime Time, int &Hour, int &Min, int &Sec, int &MSec)
{
    const QTime t = dateTimeToQTime(Time);
    Hour = t.hour();
    Min = t.minute();
    Sec = t.second();
    MSec = t.msec();
}

QDateTime dateTimeToQDateTime(TDateTime value)
{
    return QDateTime(dateTimeToQDate(value), dateTimeToQTime(value));
}

TDateTime qDateToDateTime(const QDate &date)
{
    return double(kEpoch.daysTo(date));
}

TDateTime qDateTimeToDateTime(const QDateTime &value)
{
    const QDateTime local = value.toLocalTime();
    const double days = double(kEpoch.daysTo(local.date()));
    const double time = local.time().msecsSinceStartOfDay() / kMSecsPerDay;
    return days >= 0 ? days + time : days - time;
}

TDateTime Now()
{
    return qDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime Date()
{
    return qDateToDateTime(QDate::currentDate());
}

TDateTime DateOf(TDateTime value)
{
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value)
{
    return std::fabs(value - std::trunc(value));
}
