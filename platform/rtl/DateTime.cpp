/*
 * Converts between TDateTime day counts and Qt dates and times, and between TDateTime and text
 * under the process-wide format settings. Encoding counts days from kEpoch with QDate::daysTo and
 * turns the time into a fraction of kMSecsPerDay. Decoding reverses this and takes the fraction's
 * absolute value, so a value before the epoch still counts its time forward into the day. Text
 * output tries formatNumeric first and falls back to Qt's toString. Text input splits digits with
 * splitNumbers, orders them by the short date format and ends in TryEncodeDate or TryEncodeTime,
 * so every parsed value passes the same range checks.
 */
#include "platform/rtl/DateTime.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <QDateTime>
#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <functional>

namespace {

// Day 0 of TDateTime: the day after it encodes as 1.0 and the day before as -1.0.
const QDate kEpoch(1899, 12, 30);
constexpr double kMSecsPerDay = 86400000.0;

// Milliseconds into the day of value, 0 .. 86399999.
qint64 timeMSecs(TDateTime value)
{
    // The absolute value reads the time of a negative value forward into the day, as the sign rule
    // requires. A fraction within half a millisecond of 1 rounds to a full day; that is clamped to
    // 23:59:59.999 rather than carried, because the date is read separately from the integer part.
    const double fraction = std::fabs(value - std::trunc(value));
    qint64 ms = std::llround(fraction * kMSecsPerDay);
    return ms >= qint64(kMSecsPerDay) ? qint64(kMSecsPerDay) - 1 : ms;
}

} // namespace

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date)
{
    // QDate also accepts years outside 1..9999, negative ones included; this check keeps results
    // in the platform's range and turns a bad month or day into false.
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
    // E.g. 06:00:00.000 is 21600000 ms, giving 0.25; the largest result, 23:59:59.999, stays below
    // 1, so the time never changes the date part.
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

qint64 timeMicroseconds(TDateTime value)
{
    // Same rounding and clamp as timeMSecs, at microsecond resolution.
    constexpr double microsPerDay = 86400e6;
    const double fraction = std::fabs(value - std::trunc(value));
    const qint64 micros = std::llround(fraction * microsPerDay);
    return micros >= qint64(microsPerDay) ? qint64(microsPerDay) - 1 : micros;
}

QDate dateTimeToQDate(TDateTime value)
{
    // NaN, infinities and day counts beyond 64 bits (a damaged packet or file) name no date.
    if (!(std::fabs(value) < 9.0e18))
        return QDate();
    // trunc, not floor: -1.25 gives -1, the day before the epoch, which matches combineDateTime's
    // sign rule.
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
    // TDateTime holds local time, so a UTC or offset value is first shifted to the local zone;
    // 06:00 then becomes 21600000 / 86400000 = 0.25.
    const QDateTime local = value.toLocalTime();
    return combineDateTime(qDateToDateTime(local.date()), local.time().msecsSinceStartOfDay() / kMSecsPerDay);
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
    // For -1.25, DateOf gives -1 and TimeOf gives 0.25, the same split the decoding uses.
    return std::fabs(value - std::trunc(value));
}

namespace {

// The Str... functions: the Try... result, or EConvertError "'text' <complaint>".
TDateTime convertOrRaise(bool (*tryConvert)(const QString &, TDateTime &), const QString &text,
                         const QString &complaint)
{
    TDateTime value = 0;
    if (!tryConvert(text, value))
        throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' ") + complaint);
    return value;
}

// Order of the date parts in the short date format: a string like "dmy".
QString dateOrder(const QString &format)
{
    // Each of d, M and y counts at its first appearance; repeats and other characters are ignored.
    // "dd.MM.yyyy" gives "dmy" and "M/d/yy" gives "mdy"; a format that lacks one of the three
    // falls back to "dmy".
    QString order;
    for (QChar c : format) {
        const QChar part = c == QLatin1Char('d')   ? QLatin1Char('d')
                           : c == QLatin1Char('M') ? QLatin1Char('m')
                           : c == QLatin1Char('y') ? QLatin1Char('y')
                                                   : QChar();
        if (!part.isNull() && !order.contains(part))
            order += part;
    }
    return order.size() == 3 ? order : QStringLiteral("dmy");
}

bool isDateSeparator(QChar c, QChar configured)
{
    return c == configured || c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('-');
}

// Splits digits separated by single separators; false when anything else appears.
bool splitNumbers(QStringView text, const std::function<bool(QChar)> &isSeparator, QList<QStringView> &parts)
{
    parts.clear();
    qsizetype start = 0;
    // The loop runs to text.size() inclusive so the last part is closed like the others. A part of
    // length zero fails, so a leading, trailing or doubled separator fails: "1..2" and the empty
    // text both give false.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            if (i == start)
                return false;
            parts.append(text.mid(start, i - start));
            start = i + 1;
        } else if (!text[i].isDigit()) {
            return false;
        }
    }
    return true;
}

// The current year, asked of the system at most once a minute: asking means reading the time zone,
// which costs microseconds, and date texts are read record by record.
int currentYear()
{
    // Two relaxed atomics let concurrent callers read a recently asked year without a lock; the
    // first call asks because askAgainAt starts at 0.
    static std::atomic<int> year{0};
    static std::atomic<qint64> askAgainAt{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now >= askAgainAt.load(std::memory_order_relaxed)) {
        year.store(QDate::currentDate().year(), std::memory_order_relaxed);
        askAgainAt.store(now + 60000, std::memory_order_relaxed);
    }
    return year.load(std::memory_order_relaxed);
}

int expandYear(QStringView digits, int year)
{
    if (digits.size() > 2)
        return year;
    const int thisYear = currentYear();
    // Keeps a one- or two-digit year within thisYear-49 .. thisYear+50. With thisYear 2030, "81"
    // gives 2081, which is above 2080, so 1981; "80" stays 2080; "5" gives 2005.
    int candidate = thisYear / 100 * 100 + year;
    if (candidate > thisYear + 50)
        candidate -= 100;
    else if (candidate <= thisYear - 50)
        candidate += 100;
    return candidate;
}

} // namespace

TDateTime combineDateTime(TDateTime date, TDateTime time)
{
    // The fraction is added for a non-negative day and subtracted for a negative one: date -1 with
    // time 0.25 gives -1.25, which decodes as 06:00 of the day before the epoch. The sign of time
    // is ignored.
    const double day = std::trunc(date);
    const double fraction = std::fabs(time - std::trunc(time));
    return day >= 0 ? day + fraction : day - fraction;
}

namespace {

void appendNumber(QString &out, int value, int width)
{
    // Digits are produced least significant first and then copied out in reverse; width pads with
    // leading zeros. 7 with width 2 gives "07", 987 with width 4 gives "0987", and a wider value
    // is written in full.
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i)
        out += QLatin1Char('0');
    while (n > 0)
        out += QLatin1Char(digits[--n]);
}

// Formats by a numeric pattern as Qt's toString does (d dd M MM yy yyyy for dates; H HH h hh m mm s ss
// zzz for times; other characters but letters and quotes stand as they are), without Qt's locale
// machinery, which costs more than the rest of a field's text. False for any other pattern (names of
// days and months, AM/PM, quoted text): Qt formats those.
bool formatNumeric(const QString &format, const QDate *date, const QTime *time, QString &out)
{
    out.reserve(format.size() + 4);
    int year = 0, month = 0, day = 0;
    if (date)
        date->getDate(&year, &month, &day); // one calendar conversion instead of three
    // The format is read in runs of one repeated character, so "dd" is handled as a unit and "ddd"
    // (a day name) falls through to the letter case and returns false.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        const char letter = c.unicode() < 0x80 ? char(c.unicode()) : '\0';
        if (date && (letter == 'd' || letter == 'M') && run <= 2) {
            appendNumber(out, letter == 'd' ? day : month, int(run));
        } else if (date && letter == 'y' && (run == 2 || run == 4) && year > 0) {
            appendNumber(out, run == 2 ? year % 100 : year, int(run));
        } else if (time && (letter == 'H' || letter == 'h' || letter == 'm' || letter == 's') && run <= 2) {
            const int number = letter == 'm' ? time->minute() : letter == 's' ? time->second() : time->hour();
            appendNumber(out, number, int(run));
        } else if (time && letter == 'z' && run == 3) {
            appendNumber(out, time->msec(), 3);
        } else if (c.isLetter() || c == QLatin1Char('\'')) {
            return false;
        } else {
            out.append(format.constData() + i, run);
        }
        i += run;
    }
    return true;
}

} // namespace

QString DateToStr(TDateTime value)
{
    const QDate date = dateTimeToQDate(value);
    const QString &format = FormatSettings().ShortDateFormat;
    QString text;
    // When false is returned, text may hold a partial result; it is discarded and Qt formats the
    // whole pattern.
    return formatNumeric(format, &date, nullptr, text) ? text : date.toString(format);
}

QString TimeToStr(TDateTime value)
{
    const QTime time = dateTimeToQTime(value);
    const QString &format = FormatSettings().LongTimeFormat;
    QString text;
    return formatNumeric(format, nullptr, &time, text) ? text : time.toString(format);
}

QString DateTimeToStr(TDateTime value)
{
    // Compares the rounded milliseconds, so a time under half a millisecond past midnight also
    // prints as the date alone.
    if (timeMSecs(value) == 0)
        return DateToStr(value);
    return DateToStr(value) + QLatin1Char(' ') + TimeToStr(value);
}

QString FormatDateTime(const QString &format, TDateTime value)
{
    return dateTimeToQDateTime(value).toString(format);
}

bool TryStrToDate(const QString &text, TDateTime &value)
{
    const TFormatSettings &fs = FormatSettings();
    QList<QStringView> parts;
    const QString trimmed = text.trimmed();
    if (!splitNumbers(
            trimmed, [&](QChar c) { return isDateSeparator(c, fs.DateSeparator); }, parts))
        return false;
    // A lone number is not a date. Two parts give day and month of the current year; three parts
    // give the full date.
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    const QString order = dateOrder(fs.ShortDateFormat);
    int day = 0, month = 0, year = currentYear();
    if (parts.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            // toInt gives 0 for a run too long for an int. TryEncodeDate rejects 0 as a day or
            // month, and expandYear passes the 0 of a long year run through, so the year check
            // fails too.
            const int n = parts[i].toInt();
            if (order[i] == QLatin1Char('d'))
                day = n;
            else if (order[i] == QLatin1Char('m'))
                month = n;
            else
                year = expandYear(parts[i], n);
        }
    } else {
        // Day and month in the order the format gives them.
        const bool dayFirst = order.indexOf(QLatin1Char('d')) < order.indexOf(QLatin1Char('m'));
        // E.g. "5.3" is 5 March under "dmy" and 3 May under "mdy".
        day = parts[dayFirst ? 0 : 1].toInt();
        month = parts[dayFirst ? 1 : 0].toInt();
    }
    return TryEncodeDate(year, month, day, value);
}

TDateTime StrToDate(const QString &text)
{
    return convertOrRaise(TryStrToDate, text, QStringLiteral("ist kein gültiges Datum"));
}

bool TryStrToTime(const QString &text, TDateTime &value)
{
    const TFormatSettings &fs = FormatSettings();
    QString trimmed = text.trimmed();
    int msec = 0;
    // The part after the last '.' or ',' becomes milliseconds, but only when the text also has ':'
    // or the time separator. The first three characters count, shorter ones padded on the right:
    // "8:15:30,5" gives 500 ms and ",1234" gives 123; an empty fraction fails.
    const qsizetype dot = trimmed.lastIndexOf(QRegularExpression(QStringLiteral("[.,]")));
    if (dot > 0 && trimmed.count(fs.TimeSeparator) + trimmed.count(QLatin1Char(':')) > 0) {
        bool ok = false;
        const QString fraction = trimmed.mid(dot + 1);
        msec = fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt(&ok);
        if (!ok || fraction.isEmpty())
            return false;
        trimmed.truncate(dot);
    }
    QList<QStringView> parts;
    if (!splitNumbers(
            trimmed, [&](QChar c) { return c == fs.TimeSeparator || c == QLatin1Char(':'); }, parts))
        return false;
    // "8" is read as 08:00:00 and "8:15" as 08:15:00; TryEncodeTime does the range checks and
    // rejects, for example, hour 24 or minute 60.
    if (parts.isEmpty() || parts.size() > 3)
        return false;
    const int hour = parts[0].toInt();
    const int minute = parts.size() > 1 ? parts[1].toInt() : 0;
    const int second = parts.size() > 2 ? parts[2].toInt() : 0;
    return TryEncodeTime(hour, minute, second, msec, value);
}

TDateTime StrToTime(const QString &text)
{
    return convertOrRaise(TryStrToTime, text, QStringLiteral("ist keine gültige Uhrzeit"));
}

bool TryStrToDateTime(const QString &text, TDateTime &value)
{
    const QString trimmed = text.trimmed();
    // The first blank separates date from time; text without a blank is read as a date alone, at
    // 00:00.
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return TryStrToDate(trimmed, value);
    TDateTime date = 0, time = 0;
    if (!TryStrToDate(trimmed.left(blank), date) || !TryStrToTime(trimmed.mid(blank + 1), time))
        return false;
    value = combineDateTime(date, time);
    return true;
}

TDateTime StrToDateTime(const QString &text)
{
    return convertOrRaise(TryStrToDateTime, text, QStringLiteral("ist kein gültiges Datum und Uhrzeit"));
}
