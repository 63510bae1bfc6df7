/*
 * Checks that TFirstWorkingDirectory upper-cases only ASCII letters and ends with exactly one '/',
 * and that InitializeTVXINI creates FirstWorkingDirectory and FinalizeTVXINI releases it.
 */
#include "lib/TVXINI.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(TVXINI, FirstWorkingDirectoryIsUpperCaseAsciiWithOneDelimiter)
{
    struct Case
    {
        QString current;
        QString expected;
    };
    // "ä" stays small because only ASCII letters are raised; "/" gets no second '/'; an empty
    // directory stays empty.
    const Case cases[] = {
        {QStringLiteral("/home/praxis/daten"), QStringLiteral("/HOME/PRAXIS/DATEN/")},
        {QStringLiteral("/srv/ärzte/"), QStringLiteral("/SRV/äRZTE/")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TFirstWorkingDirectory(c.current).Fdir(), c.expected) << c.current.toStdString();
}

TEST(TVXINI, UnitGlobalsLiveFromInitialisationToFinalisation)
{
    EXPECT_EQ(SuiteDirectoryHolder, nullptr);
    InitializeTVXINI();
    ASSERT_TRUE(FirstWorkingDirectory);
    EXPECT_TRUE(FirstWorkingDirectory->Fdir().endsWith(u'/'));
    FinalizeTVXINI();
    EXPECT_FALSE(FirstWorkingDirectory);
}
