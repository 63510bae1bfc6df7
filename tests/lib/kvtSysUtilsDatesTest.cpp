/*
 * Tests the date, time, random-number, GUID and temporary-folder-name helpers of KVTSys. It builds
 * TDateTime values with EncodeDate and EncodeTime and checks the exact text each helper produces.
 * The stamp and folder-name tests depend on the clock, so they check against readings taken around
 * the call or against names already taken.
 */
#include "lib/kvtSysUtils.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// EncodeDate gives whole days and EncodeTime the fraction of a day, so their sum is one moment.
TDateTime moment(int year, int month, int day, int hour, int minute, int second, int msec = 0)
{
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

TEST(KVTSysDates, FixedTextForms)
{
    // The 999 ms case still gives :59, so milliseconds are dropped rather than rounded. Year 5 is
    // padded to four digits, and the last form runs day, month, year, hours, minutes, seconds.
    const struct
    {
        TDateTime value;
        const char *iso;
        const char *isoDateTime;
        const char *zeitstempel;
    } cases[] = {
        {moment(2015, 1, 15, 14, 3, 7), "2015-01-15", "2015-01-15T14:03:07", "15012015140307"},
        {moment(2015, 7, 9, 8, 5, 4), "2015-07-09", "2015-07-09T08:05:04", "09072015080504"},
        {EncodeDate(2015, 3, 1), "2015-03-01", "2015-03-01T00:00:00", "01032015000000"},
        {moment(1999, 12, 31, 23, 59, 59, 999), "1999-12-31", "1999-12-31T23:59:59", "31121999235959"},
        {EncodeDate(5, 6, 7), "0005-06-07", "0005-06-07T00:00:00", "07060005000000"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KVTSys::DateToIsoDate(c.value), QLatin1String(c.iso));
        EXPECT_EQ(KVTSys::DateTimeToIsoDateTime(c.value), QLatin1String(c.isoDateTime));
        EXPECT_EQ(KVTSys::DateTimeToZeitstempel(c.value), QLatin1String(c.zeitstempel));
    }
}

TEST(KVTSysDates, RandomNumberStringHasItsLengthAndBound)
{
    // Lengths up to ten give exactly that many digits. A length of 12 gives 11 or 12 characters,
    // while the number itself stays below ten nines.
    const struct
    {
        int length;
        qsizetype minSize;
        qulonglong bound; // exclusive upper limit of the drawn number
    } cases[] = {{1, 1, 9}, {4, 4, 9999}, {10, 10, 9999999999ull}, {12, 11, 9999999999ull}};
    for (const auto &c : cases) {
        for (int i = 0; i < 200; ++i) {
            const QString digits = KVTSys::GetRandomNumberString(c.length);
            ASSERT_TRUE(digits.size() >= c.minSize && digits.size() <= c.length)
                << c.length << " " << digits.toStdString();
            ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(digits).hasMatch());
            bool ok = false;
            // Leading zeros can occur, so the digits are compared as a number against the bound.
            EXPECT_LT(digits.toULongLong(&ok), c.bound) << digits.toStdString();
        }
    }
    EXPECT_EQ(KVTSys::GetRandomNumberString(12).left(1), QStringLiteral("0")); // at most ten digits drawn
}

TEST(KVTSysDates, RandomNumberStringBelowOneIsAConversionError)
{
    // Lengths below one throw EConvertError with the message for an empty integer text.
    for (const int length : {0, -1}) {
        try {
            KVTSys::GetRandomNumberString(length);
            FAIL() << "no error for " << length;
        } catch (const EConvertError &error) {
            EXPECT_EQ(error.Message(), QStringLiteral("'' ist kein gültiger Integerwert"));
        }
    }
}

TEST(KVTSysDates, GuidStringIsBracedUpperCase)
{
    // The braced upper-case 8-4-4-4-12 form has 32 hex digits, 4 dashes and 2 braces, making 38
    // characters.
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const QString first = NewGUIDString();
    EXPECT_EQ(first.size(), 38);
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, NewGUIDString());
}

TEST(KVTSysDates, DateTimeStampIsDayNumberAndMilliseconds)
{
    const int before = QTime::currentTime().msecsSinceStartOfDay();
    const QString stamp = KVTSys::GetDateTimeStampString();
    const int after = QTime::currentTime().msecsSinceStartOfDay();
    // Skipped when midnight falls between the two readings, because the milliseconds would start
    // again from zero.
    if (after < before)
        GTEST_SKIP() << "midnight passed";
    // Adding DateDelta turns a TDateTime day into a count in which 1 January of year 1 is day 1.
    const QString day = QString::number(qint64(Date()) + DateDelta);
    // The stamp is the day number followed by exactly 8 digits of milliseconds since midnight, so
    // one second past midnight gives 00001000. The largest value, 86399999, still fits in 8
    // digits.
    ASSERT_EQ(stamp.size(), day.size() + 8);
    EXPECT_EQ(stamp.left(day.size()), day);
    const int msecs = stamp.mid(day.size()).toInt();
    EXPECT_GE(msecs, before);
    EXPECT_LE(msecs, after);
    EXPECT_EQ(QString::number(qint64(EncodeDate(1, 1, 1)) + DateDelta), QStringLiteral("1")); // day one
}

TEST(KVTSysDates, NewTmpFolderIsFreshAndNotCreated)
{
    QTemporaryDir root;
    const QString base = root.path() + QStringLiteral("/");
    // The doubled slash is collapsed. The name is 8 digits long, and the folder itself is not
    // created.
    const QString name = KVTSys::CreateNewTMPfolder(root.path() + QStringLiteral("//"), 8, false);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(name.mid(base.size())).hasMatch())
        << name.toStdString();
    EXPECT_TRUE(name.startsWith(base));
    EXPECT_FALSE(QFileInfo::exists(name));
    // With true the returned name ends in a slash.
    EXPECT_TRUE(KVTSys::CreateNewTMPfolder(root.path(), 8, true).endsWith(QLatin1Char('/')));
    // A length beyond the stamp gives the whole stamp.
    EXPECT_GT(KVTSys::CreateNewTMPfolder(root.path(), 40, false).size(), base.size() + 8); // whole stamp

    // All one-digit names but "7" taken: the clock moves on until the last digit is 7.
    for (int digit = 0; digit < 10; ++digit) {
        if (digit != 7) {
            ASSERT_TRUE(QDir(root.path()).mkdir(QString::number(digit)));
        }
    }
    EXPECT_EQ(KVTSys::CreateNewTMPfolder(root.path(), 1, false), base + QStringLiteral("7"));
    // A length of 0 would name the root itself, which always exists; one digit is used instead.
    EXPECT_EQ(KVTSys::CreateNewTMPfolder(root.path(), 0, false), base + QStringLiteral("7"));
}

} // namespace
