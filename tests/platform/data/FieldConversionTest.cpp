/*
 * Checks how fields of eight types convert between text, numbers, dates and variants under the
 * German format: decimal comma, day.month.year dates, two-digit years and trimmed input. The
 * fixture appends one record so setters run in insert state. The format object is constructed
 * before the dataset. Text that cannot be converted must raise EConvertError with a German
 * message, while values beyond a field's range raise EDatabaseError.
 */
#include "GermanFormat.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

namespace {

using enum TFieldType;

class FieldConversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.FieldDefs().Add("I", ftInteger);
        ds.FieldDefs().Add("SI", ftSmallint);
        ds.FieldDefs().Add("F", ftFloat);
        ds.FieldDefs().Add("B", ftBoolean);
        ds.FieldDefs().Add("D", ftDate);
        ds.FieldDefs().Add("DT", ftDateTime);
        ds.FieldDefs().Add("S", ftString, 5);
        ds.FieldDefs().Add("L", ftLargeint);
        ds.CreateDataSet();
        ds.Append();
    }
    TField *f(const char *name) { return ds.FieldByName(name); }

    GermanFormat german;
    TClientDataSet ds;
};

TEST_F(FieldConversion, TextsOfNumbersAndDatesFollowTheFormatSetting)
{
    f("F")->setAsFloat(-1234.5);
    f("D")->setAsDateTime(EncodeDate(2024, 2, 29));
    // The 1700 date lies before the zero of the date serial, so its serial is negative.
    // Subtracting the time still reads as 13:04:05 on that day.
    f("DT")->setAsDateTime(EncodeDate(1700, 1, 2) - EncodeTime(13, 4, 5, 0));
    f("B")->setAsBoolean(true);
    f("I")->setAsString(" -42 ");
    EXPECT_EQ(f("F")->AsString(), "-1234,5");
    EXPECT_EQ(f("D")->AsString(), "29.02.2024");
    EXPECT_EQ(f("DT")->AsString(), "02.01.1700 13:04:05");
    EXPECT_EQ(f("B")->AsString(), "True");
    EXPECT_EQ(f("I")->AsInteger(), -42);

    f("F")->setAsString("3,25");
    EXPECT_DOUBLE_EQ(f("F")->AsFloat(), 3.25);
    // The two-digit year 24 is read as 2024.
    f("D")->setAsString("1.3.24");
    EXPECT_EQ(f("D")->AsDateTime(), EncodeDate(2024, 3, 1));
    f("DT")->setAsString("24.12.2023 18:30:00");
    EXPECT_EQ(f("DT")->Value(), QVariant(QDateTime(QDate(2023, 12, 24), QTime(18, 30))));
    f("D")->setValue(QDateTime(QDate(2020, 5, 6), QTime(7, 8))); // a date field keeps the date only
    EXPECT_EQ(f("D")->AsDateTime(), EncodeDate(2020, 5, 6));
}

TEST_F(FieldConversion, ConversionErrorsRaiseGermanTexts)
{
    struct Case
    {
        const char *field;
        const char *text;
        const char *message;
    };
    // An integer text beyond the integer range gets the same message as non-numeric text. '1.5'
    // fails for the float because this format expects a comma.
    const Case cases[] = {
        {"I", "abc", "'abc' ist kein gültiger Integerwert"},
        {"I", "99999999999", "'99999999999' ist kein gültiger Integerwert"},
        {"F", "1.5", "'1.5' ist kein gültiger Gleitkommawert"},
        {"D", "31.02.2024", "'31.02.2024' ist kein gültiges Datum"},
        {"B", "vielleicht", "'vielleicht' ist kein gültiger Boolescher Wert"},
    };
    for (const Case &c : cases) {
        try {
            f(c.field)->setAsString(c.text);
            ADD_FAILURE() << c.text;
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
    f("S")->setAsString("abc");
    // Reading non-numeric text as an integer raises too.
    EXPECT_THROW(f("S")->AsInteger(), EConvertError);
    // 40000 exceeds 32767, the upper bound of a small integer, and that is a database error rather
    // than a conversion error.
    EXPECT_THROW(f("SI")->setAsInteger(40000), EDatabaseError);
}

TEST_F(FieldConversion, TextIsCutToTheFieldSize)
{
    f("S")->setAsString("Müllerstraße");
    // Size 5 keeps the first five characters, counting ü as one.
    EXPECT_EQ(f("S")->AsString(), "Mülle");
}

TEST_F(FieldConversion, VariantValuesConvertBetweenTypes)
{
    f("I")->setValue(QVariant(7.0));
    // -9000000000 needs more than 32 bits, which the large integer field holds.
    f("L")->setValue(QVariant("-9000000000"));
    f("B")->setValue(1);
    f("S")->setValue(12);
    // The float 7.0 is stored as the integer 7.
    EXPECT_EQ(f("I")->Value(), QVariant(7));
    EXPECT_EQ(f("L")->AsLargeInt(), -9000000000LL);
    EXPECT_TRUE(f("B")->AsBoolean());
    EXPECT_EQ(f("S")->AsString(), "12");
    EXPECT_EQ(f("I")->AsString(), "7");
    EXPECT_DOUBLE_EQ(f("I")->AsFloat(), 7.0);
}

} // namespace
