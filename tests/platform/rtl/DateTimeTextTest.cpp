/*
 * Checks the text conversions of dates, times, integers, floats and booleans under German format
 * settings, and how day counts map to QDate. The DateTimeText fixture installs
 * TFormatSettings::german() before each test and restores the earlier settings afterwards. Tests
 * that change the global settings themselves, like the Qt round-trip test, therefore leave nothing
 * behind for later tests. Several expectations compare against Qt's own formatting, which makes Qt
 * the reference for the patterns used.
 */
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

class DateTimeText : public ::testing::Test
{
protected:
    void SetUp() override { setFormatSettings(TFormatSettings::german()); }
    void TearDown() override { setFormatSettings(FSaved); }

private:
    // Initialised when the fixture is constructed, which happens before SetUp runs. It therefore
    // holds the settings in force before the German ones are installed.
    TFormatSettings FSaved = FormatSettings();
};

TEST_F(DateTimeText, DatesAndTimesAsGermanText)
{
    EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 29)), "29.02.2024");
    EXPECT_EQ(DateToStr(EncodeDate(1600, 7, 1)), "01.07.1600");
    EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 7, 0)), "09:05:07");
    // A value with no fraction has no time part, so only the date is written. The next line adds a
    // time and gets it appended.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 2)), "02.01.2024");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 2) + EncodeTime(23, 59, 0, 0)), "02.01.2024 23:59:00");
    EXPECT_EQ(FloatToStr(-0.5), "-0,5");
    // 1e20 has more than 15 integer digits, so the exponent form is used. 100 below stays plain.
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    EXPECT_EQ(FloatToStr(100), "100");
    // As a double, 0.1 + 0.2 is 0.30000000000000004. At 15 significant digits it prints as 0,3.
    EXPECT_EQ(FloatToStr(0.1 + 0.2), "0,3");
}

TEST_F(DateTimeText, ReadingDates)
{
    struct Case
    {
        const char *text;
        int year, month, day;
    };
    // Read from the clock, so the expectation for a date without a year follows the year the test
    // runs in.
    const int thisYear = QDate::currentDate().year();
    // "5.6." with a trailing separator is rejected, and year 0 marks that failure. "7.8" has no
    // year and takes the current one. "3/4/2001" reads day first, giving 3 April.
    const Case cases[] = {
        {"24.12.2023", 2023, 12, 24}, {" 1.2.1700 ", 1700, 2, 1}, {"3/4/2001", 2001, 4, 3}, {"5.6.", 0, 0, 0},
        {"7.8", thisYear, 8, 7},
    };
    for (const Case &c : cases) {
        TDateTime value = 0;
        const bool ok = TryStrToDate(c.text, value);
        EXPECT_EQ(ok, c.year != 0) << c.text;
        if (ok) {
            EXPECT_EQ(value, EncodeDate(c.year, c.month, c.day)) << c.text;
        }
    }
    TDateTime twoDigit = 0;
    // A two-digit year is placed in a century within 50 years of now, so only the last two digits
    // and that distance are checked.
    ASSERT_TRUE(TryStrToDate("1.1.30", twoDigit));
    int y = 0, m = 0, d = 0;
    DecodeDate(twoDigit, y, m, d);
    EXPECT_LE(std::abs(y - thisYear), 50);
    EXPECT_EQ(y % 100, 30);
    try {
        // February 2023 has 28 days, so the 30th fails and the message quotes the input text.
        StrToDate("30.02.2023");
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'30.02.2023' ist kein gültiges Datum");
    }
    EXPECT_EQ(StrToDateTime("02.01.1700 13:04:05"),
              combineDateTime(EncodeDate(1700, 1, 2), EncodeTime(13, 4, 5, 0)));
    EXPECT_THROW(StrToTime("25:00"), EConvertError);
}

TEST_F(DateTimeText, IntegersAndFloatsFromText)
{
    EXPECT_EQ(StrToInt(" 12 "), 12);
    EXPECT_EQ(StrToInt("$1F"), 31);
    try {
        StrToInt("12a");
        FAIL() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "'12a' ist kein gültiger Integerwert");
    }
    EXPECT_DOUBLE_EQ(StrToFloat("-1,5E3"), -1500.0);
    // With the German settings the decimal separator is a comma, so a point is not accepted.
    EXPECT_THROW(StrToFloat("1.5"), EConvertError);
    EXPECT_TRUE(StrToBool("true"));
    EXPECT_FALSE(StrToBool("0"));
}

TEST(FormatSettingsTest, SystemLocaleGivesNumericFormats)
{
    // Only the shape of the patterns is checked, since the system locale differs from machine to
    // machine.
    const TFormatSettings s = TFormatSettings::fromSystemLocale();
    EXPECT_FALSE(s.ShortDateFormat.contains("MMM"));
    EXPECT_TRUE(s.ShortDateFormat.contains("yyyy"));
    EXPECT_FALSE(s.DecimalSeparator.isNull());
}

// A data packet or file may hold any double where a date belongs.
TEST(DateTimeConversion, DayCountsBeyondEveryDateGiveNoDate)
{
    // These are values far beyond the date range, one near the 64-bit integer limit, NaN and
    // infinity. Each must give an invalid QDate and QDateTime instead of some wrapped date.
    for (const double value : {1e48, -1e48, 9.3e18, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(dateTimeToQDate(value).isValid()) << value;
        EXPECT_FALSE(dateTimeToQDateTime(value).isValid()) << value;
    }
    // The fraction .75 is the time of day and does not move the date.
    EXPECT_EQ(dateTimeToQDate(45000.75), QDate(2023, 3, 15));
    EXPECT_EQ(dateTimeToQDate(-693593.0), QDate(1, 1, 1));
}

} // namespace

// The texts are made without Qt's locale machinery where the pattern is numeric; they must read
// exactly as Qt would write them, for every pattern and value.
TEST_F(DateTimeText, DateAndTimeTextsReadAsQtWritesThem)
{
    // A local copy is changed and installed once per pattern. TearDown restores the settings saved
    // before the test.
    TFormatSettings settings = TFormatSettings::german();
    const char *dateFormats[] = {"dd.MM.yyyy",        "d.M.yy",           "MM/dd/yyyy", "yyyy-MM-dd",
                                 "ddd, d. MMMM yyyy", "dd.MM.yyyy 'Tag'", "d/M/y"};
    const char *timeFormats[] = {"HH:mm:ss", "h:mm", "HH:mm:ss.zzz", "hh:mm AP", "H.m.s"};
    const QDate days[] = {QDate(1, 1, 1),      QDate(99, 12, 31),  QDate(1752, 12, 31),
                          QDate(1899, 12, 30), QDate(2024, 2, 29), QDate(9999, 12, 31)};
    const QTime times[] = {QTime(0, 0), QTime(9, 5, 7, 3), QTime(13, 45, 12, 120), QTime(23, 59, 59, 999)};
    for (const char *format : dateFormats) {
        settings.ShortDateFormat = QString::fromLatin1(format);
        setFormatSettings(settings);
        for (const QDate &day : days)
            EXPECT_EQ(DateToStr(qDateToDateTime(day)), day.toString(settings.ShortDateFormat))
                << format << " " << day.toString(Qt::ISODate).toStdString();
    }
    for (const char *format : timeFormats) {
        settings.LongTimeFormat = QString::fromLatin1(format);
        setFormatSettings(settings);
        for (const QTime &time : times)
            EXPECT_EQ(TimeToStr(time.msecsSinceStartOfDay() / 86400000.0),
                      time.toString(settings.LongTimeFormat))
                << format << " " << time.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_F(DateTimeText, FloatTextsHaveFifteenSignificantDigitsWithoutTrailingZeros)
{
    // Spread over every decade of the range without exponent, and the values at its edges.
    std::vector<double> values = {
        1e-4,   0.00012345678901234567, 999999999999999.4, 999999999999999.9, -1.0 / 3.0, 0.1, 0.5, 100,
        1234.5, 123456789012345.6};
    // Starting just above 1e-4 and multiplying by 7.3 gives about one value per decade up to 1e15.
    // Each value also gets a slightly scaled negative partner.
    double x = 1.000123e-4;
    while (x < 1e15) {
        values.push_back(x);
        values.push_back(-x * 1.0000001);
        x *= 7.3;
    }
    for (const double value : values) {
        // Qt's 15-digit 'g' text is the reference. Where Qt would switch to an exponent, the fixed
        // form without decimals is expected instead, and the point becomes the German comma.
        QString expected = QString::number(value, 'g', 15);
        if (expected.contains(QLatin1Char('e')))
            expected = QString::number(value, 'f', 0);
        expected.replace(QLatin1Char('.'), QLatin1Char(','));
        EXPECT_EQ(FloatToStr(value), expected) << value;
    }
    // At 15 significant places 999999999999999.9 rounds up to 1e15. The fallback to the fixed form
    // therefore gives 16 digits.
    EXPECT_EQ(FloatToStr(999999999999999.9), QStringLiteral("1000000000000000"));
}
