/*
 * Tests reading provider-specific options from a TStringList of name=value lines. A line qualified
 * as "provider.option" beats a plain line only for that provider, and matching ignores letter case
 * ("sql server.connectiontimeout" serves "SQL Server"). loginTimeoutSeconds always returns a
 * usable value: a positive number is taken, and a missing, zero, negative or non-numeric value
 * gives 15.
 */
#include "platform/sql/ProviderOptions.h"

#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

using kvt::sql::loginTimeoutSeconds;
using kvt::sql::specificOption;

TEST(SpecificOptions, QualifiedLineWinsOverPlainOneForItsProviderOnly)
{
    TStringList options;
    options.setValues(QStringLiteral("ConnectionTimeout"), QStringLiteral("5"));
    options.Add(QStringLiteral("sql server.connectiontimeout=9"));
    EXPECT_EQ(specificOption(options, QStringLiteral("SQL Server"), QStringLiteral("ConnectionTimeout")),
              QStringLiteral("9"));
    EXPECT_EQ(specificOption(options, QStringLiteral("MySQL"), QStringLiteral("ConnectionTimeout")),
              QStringLiteral("5"));
    EXPECT_EQ(specificOption(options, QStringLiteral("MySQL"), QStringLiteral("Missing")), QString());
}

TEST(SpecificOptions, LoginTimeoutIsAlwaysSet)
{
    const struct
    {
        const char *line;
        int expected;
    } cases[] = {
        {"", 15},
        {"ConnectionTimeout=5", 5},
        {"ConnectionTimeout=0", 15},
        {"ConnectionTimeout=-3", 15},
        {"ConnectionTimeout=fünf", 15},
        {"MySQL.ConnectionTimeout=7", 7},
    };
    for (const auto &c : cases) {
        TStringList options;
        // An empty case adds no line at all, testing a completely empty option list.
        if (*c.line)
            options.Add(QString::fromUtf8(c.line));
        EXPECT_EQ(loginTimeoutSeconds(options, QStringLiteral("MySQL")), c.expected) << c.line;
    }
}
