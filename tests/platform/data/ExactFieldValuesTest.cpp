// Field values that must not lose anything on the way: decimal numbers and texts with characters
// outside the BMP.

#include "GermanFormat.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

namespace {

using enum TFieldType;

// Each test gets a fresh dataset with one appended record, so setters run in insert state. N holds
// 18 digits, four after the point, leaving 14 before it.
class ExactFieldValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TFieldDef *amount = ds.FieldDefs().Add("N", ftFMTBcd, 4);
        amount->setPrecision(18);
        ds.FieldDefs().Add("S", ftString, 7);
        ds.CreateDataSet();
        ds.Append();
    }
    TField *f(const char *name) { return ds.FieldByName(name); }

    GermanFormat german; // decimal comma
    TClientDataSet ds;
};

} // namespace

TEST_F(ExactFieldValues, DecimalFieldsHoldTheExactText)
{
    // Fourteen nines before the comma and four after fill all 18 digits. The stored value uses a
    // point, and the displayed text uses a comma.
    f("N")->setAsString(QStringLiteral("99999999999999,9999"));
    EXPECT_EQ(f("N")->Value(), QVariant(QStringLiteral("99999999999999.9999")));
    EXPECT_EQ(f("N")->AsString(), QStringLiteral("99999999999999,9999"));
    EXPECT_DOUBLE_EQ(f("N")->AsFloat(), 99999999999999.9999);

    // 0.1 is stored padded to four decimals, and the displayed text drops the trailing zeros.
    f("N")->setAsFloat(0.1);
    EXPECT_EQ(f("N")->Value(), QVariant(QStringLiteral("0.1000")));
    EXPECT_EQ(f("N")->AsString(), QStringLiteral("0,1"));
    f("N")->setAsInteger(-12);
    EXPECT_EQ(f("N")->Value(), QVariant(QStringLiteral("-12.0000")));
    EXPECT_EQ(f("N")->AsInteger(), -12);
    f("N")->setAsString(QStringLiteral("2.5")); // the C form is taken too
    // 2.5 rounds up to 3.
    EXPECT_EQ(f("N")->AsLargeInt(), 3);
    EXPECT_TRUE(f("N")->AsBoolean());

    EXPECT_THROW(f("N")->setAsString(QStringLiteral("1e")), EConvertError);
    // Fifteen digits before the point exceed the 14 allowed, which raises a database error rather
    // than a conversion error.
    EXPECT_THROW(f("N")->setAsString(QStringLiteral("100000000000000")), EDatabaseError);
    EXPECT_EQ(f("N")->Value(), QVariant(QStringLiteral("2.5000"))) << "a refused value changes nothing";

    ds.Post();
    // Locate accepts the comma form and matches the stored 2.5000.
    EXPECT_TRUE(ds.Locate(QStringLiteral("N"), QStringLiteral("2,5"), {}));
}

TEST_F(ExactFieldValues, DecimalValuesSurviveTheDataPacket)
{
    f("N")->setAsString(QStringLiteral("-99999999999999.9999"));
    ds.Post();
    TClientDataSet copy;
    // Copying through the data packet keeps the value down to the last digit.
    copy.setData(ds.Data());
    EXPECT_EQ(copy.FieldByName("N")->Value(), QVariant(QStringLiteral("-99999999999999.9999")));
}

TEST_F(ExactFieldValues, TextSizesCountCharacters)
{
    // Size 7 counts characters, not UTF-16 units. Each emoji takes two units but counts once, so
    // 'abcdef😀x' keeps seven characters and 'abcdefg😀' loses the emoji.
    const struct
    {
        QString typed;
        QString kept;
    } cases[] = {
        {QStringLiteral("Grüße😀🦄"), QStringLiteral("Grüße😀🦄")},
        {QStringLiteral("Grüße😀🦄!"), QStringLiteral("Grüße😀🦄")},
        {QStringLiteral("abcdef😀x"), QStringLiteral("abcdef😀")},
        {QStringLiteral("abcdefg😀"), QStringLiteral("abcdefg")},
    };
    for (const auto &c : cases) {
        f("S")->setAsString(c.typed);
        EXPECT_EQ(f("S")->AsString(), c.kept) << c.typed.toStdString();
    }
}
