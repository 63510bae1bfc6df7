#pragma once

// Date-time values as the library passes them: TDateTime, a double counting days since
// 30 Dec 1899 00:00 local time; the fraction is the time of day. For dates before that day the
// integer part is negative and the fraction still counts forward into the day (-1.25 is
// 29 Dec 1899 06:00), as the original platform defines it.

#include <QDate>
#include <QDateTime>
#include <QTime>

using TDateTime = double;

// Days from 1 Jan 0001 to 30 Dec 1899 (the platform's DateDelta).
constexpr int DateDelta = 693594;

// Raise EConvertError for an invalid date or time ("Ungültiges Argument für Datumskodierung").
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Time);
void DecodeDate(TDateTime Date, int &Year, int &Month, int &Day);
void DecodeTime(TDateTime Time, int &Hour, int &Min, int &Sec, int &MSec);

TDateTime Now();
TDateTime Date(); // today, 00:00
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

QDate dateTimeToQDate(TDateTime value);
QTime dateTimeToQTime(TDateTime value); // rounded to the millisecond
// The time part as microseconds since midnight, rounded to the nearest. A TDateTime (a double)
// holds the microsecond exactly up to 06.06.2079; later values may be one microsecond off.
qint64 timeMicroseconds(TDateTime value);
QDateTime dateTimeToQDateTime(TDateTime value);
TDateTime qDateToDateTime(const QDate &date);
TDateTime qDateTimeToDateTime(const QDateTime &value); // taken in local time

// Texts with the process-wide format setting (FormatSettings.h): DateToStr uses ShortDateFormat,
// TimeToStr LongTimeFormat, DateTimeToStr both separated by a blank and leaves out a time of 00:00:00.
QString DateToStr(TDateTime value);
QString TimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value);
// Qt date-time pattern letters (dd.MM.yyyy HH:mm:ss.zzz).
QString FormatDateTime(const QString &format, TDateTime value);

// Reading texts with the format setting: the order of day, month and year follows ShortDateFormat;
// the parts are separated by the DateSeparator (also '.', '/' and '-'); a missing year is the
// current year; a two-digit year lies within 50 years of today. Times: hours[:minutes[:seconds
// [.milliseconds]]]. Str... raise EConvertError: "'x' ist kein gültiges Datum", "'x' ist keine
// gültige Uhrzeit", "'x' ist kein gültiges Datum und Uhrzeit".
bool TryStrToDate(const QString &text, TDateTime &value);
TDateTime StrToDate(const QString &text);
bool TryStrToTime(const QString &text, TDateTime &value);
TDateTime StrToTime(const QString &text);
bool TryStrToDateTime(const QString &text, TDateTime &value);
TDateTime StrToDateTime(const QString &text);

// Combines a date (integer part) and a time of day (fraction) with the platform's sign rule.
TDateTime combineDateTime(TDateTime date, TDateTime time);
