/*
 * Checks parsing and parameter lists. parseParameters turns each :name outside quoted text, quoted
 * identifiers and comments into a ? placeholder and lists the names in order of appearance,
 * repeats included. TParams keeps one parameter per distinct name, looks names up without regard
 * to case, and carries values over when it is given a new name list.
 */
#include "platform/sql/UniParams.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using kvt::sql::parseParameters;

// Colons inside quotes, backticks and comments stay as they are, and so do := assignments and ::
// casts. An escaped quote does not end the string, so the :no after it is still inside quotes.
TEST(UniParams, ParametersBecomePlaceholdersOutsideQuotesAndComments)
{
    const struct
    {
        const char *sql;
        const char *parsed;
        QStringList names;
    } cases[] = {
        {"SELECT * FROM t WHERE a = :a AND b = :b_2", "SELECT * FROM t WHERE a = ? AND b = ?", {"a", "b_2"}},
        {"UPDATE t SET x = :v WHERE y = :v", "UPDATE t SET x = ? WHERE y = ?", {"v", "v"}},
        {"SELECT ':no', \"also :no\", `:no` FROM t", "SELECT ':no', \"also :no\", `:no` FROM t", {}},
        {"SELECT '10:00:00' -- :no\n, :yes /* :no */", "SELECT '10:00:00' -- :no\n, ? /* :no */", {"yes"}},
        {"SET @x := 1; SELECT a::int", "SET @x := 1; SELECT a::int", {}},
        {"SELECT 'it\\'s :no', :p", "SELECT 'it\\'s :no', ?", {"p"}},
    };
    for (const auto &c : cases) {
        const auto parsed = parseParameters(QString::fromUtf8(c.sql));
        EXPECT_EQ(parsed.sql, QString::fromUtf8(c.parsed)) << c.sql;
        EXPECT_EQ(parsed.occurrences, c.names) << c.sql;
    }
}

TEST(UniParams, NewStatementKeepsValuesOfNamesThatStay)
{
    TParams params;
    params.setNames({"von", "bis", "von"});
    // The repeated von becomes a single parameter, which is why the count is two and not three.
    ASSERT_EQ(params.Count(), 2);
    params.ParamByName(QStringLiteral("VON"))->setAsInteger(3);
    // The value set through VON survives the new list. The dropped name bis is gone: FindParam
    // returns null and ParamByName throws.
    params.setNames({"von", "art"});
    EXPECT_EQ(params.ParamByName(QStringLiteral("von"))->AsInteger(), 3);
    EXPECT_TRUE(params.ParamByName(QStringLiteral("art"))->IsNull());
    EXPECT_EQ(params.FindParam(QStringLiteral("bis")), nullptr);
    EXPECT_THROW(params.ParamByName(QStringLiteral("bis")), EDatabaseError);
}
