/*
 * Checks the text-based decimal helpers: parsing into a canonical text, rounding to a scale,
 * converting to and from double, trimming, counting integer digits and comparing. Values are kept
 * as plain digit strings with a point, so each check compares strings rather than numbers.
 */
#include "platform/rtl/DecimalText.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace kvt;

TEST(DecimalText, ParsesToTheCanonicalForm)
{
    // Parsing drops leading zeros and the plus sign, and it gives zero no sign. Zeros after the
    // point are kept and an exponent is expanded into plain digits. Both the point and the given
    // separator count as decimal mark. Anything left over, such as a second point, a letter or an
    // inner space, gives no value.
    const struct
    {
        const char *text;
        const char *canonical; // nullptr: no number
    } cases[] = {
        {"0", "0"},
        {" +007.50 ", "7.50"},
        {"-0.000", "0.000"}, // no negative zero
        {".5", "0.5"},
        {"5.", "5"},
        {"-99999999999999999999999999999.999999", "-99999999999999999999999999999.999999"},
        {"1,25", "1.25"}, // the separator given
        {"1.5E3", "1500"},
        {"-1e-3", "-0.001"},
        {"12345678901234567890e2", "1234567890123456789000"},
        {"", nullptr},
        {"-", nullptr},
        {"1.2.3", nullptr},
        {"12a", nullptr},
        {"1e", nullptr},
        {"1 2", nullptr},
    };
    for (const auto &c : cases) {
        // The comma is passed as the separator, matching the German settings used elsewhere.
        const auto value = parseDecimal(QString::fromLatin1(c.text), QLatin1Char(','));
        if (!c.canonical) {
            EXPECT_FALSE(value.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, QLatin1String(c.canonical)) << c.text;
    }
    // Where parseDecimal returns an empty optional, toDecimal throws instead.
    EXPECT_THROW(toDecimal(QStringLiteral("abc")), EConvertError);
}

TEST(DecimalText, RoundsHalfAwayFromZeroAndPads)
{
    // Ties round away from zero on both sides, so -1.23455 becomes -1.2346. A carry can add an
    // integer digit, as 9.99995 becomes 10.0000. A result of zero has no sign, and shorter
    // fractions are padded with zeros up to the scale.
    const struct
    {
        const char *value;
        int scale;
        const char *rounded;
    } cases[] = {
        {"1.23456", 4, "1.2346"},
        {"-1.23455", 4, "-1.2346"},
        {"9.99995", 4, "10.0000"},
        {"-9.5", 0, "-10"},
        {"0.4", 0, "0"},
        {"-0.4", 0, "0"},
        {"12", 3, "12.000"},
        {"0.00004", 4, "0.0000"},
        {"99999999999999.99995", 4, "100000000000000.0000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(roundDecimal(QLatin1String(c.value), c.scale), QLatin1String(c.rounded)) << c.value;
}

TEST(DecimalText, ConvertsComparesAndTrims)
{
    // The double is written as plain digits without an exponent, so 1e21 comes out with all its
    // zeros. Infinity has no decimal form and throws.
    EXPECT_EQ(decimalFromDouble(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(decimalFromDouble(-1e-7), QStringLiteral("-0.0000001"));
    EXPECT_EQ(decimalFromDouble(1e21), QStringLiteral("1000000000000000000000"));
    EXPECT_THROW(decimalFromDouble(std::numeric_limits<double>::infinity()), EConvertError);
    EXPECT_DOUBLE_EQ(decimalToDouble(QStringLiteral("99999999999999.9999")), 99999999999999.9999);
    EXPECT_EQ(trimDecimal(QStringLiteral("-1.2500")), QStringLiteral("-1.25"));
    EXPECT_EQ(trimDecimal(QStringLiteral("3.000")), QStringLiteral("3"));
    // Only digits before the point count, and a lone leading zero counts as none.
    EXPECT_EQ(decimalIntegerDigits(QStringLiteral("-123.45")), 3);
    EXPECT_EQ(decimalIntegerDigits(QStringLiteral("0.45")), 0);
    // Comparison is by value, so trailing zeros and scale do not matter. Results are -1, 0 or 1,
    // and -2 ranks above -10.
    EXPECT_EQ(compareDecimal(QStringLiteral("1.50"), QStringLiteral("1.5")), 0);
    EXPECT_EQ(compareDecimal(QStringLiteral("0.000"), QStringLiteral("0")), 0);
    EXPECT_EQ(compareDecimal(QStringLiteral("-2"), QStringLiteral("-10")), 1);
    EXPECT_EQ(compareDecimal(QStringLiteral("99999999999999.9999"), QStringLiteral("99999999999999.9998")),
              1);
    EXPECT_EQ(compareDecimal(QStringLiteral("-0.1"), QStringLiteral("0")), -1);
}
