/*
 * Tests the engine's expression language on a table of two records. It checks results of functions
 * and operators as text through EvalString, the 1-based position named in each error message, the
 * range of dates a DBF date field can hold, and a limit on nesting depth. Record 1, Müller, has a
 * full set of values, while record 2 has a blank date and a zero amount.
 */
#include "DbfTestSupport.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

namespace {

class DbfExpression : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createPeople();
        table = folder.open(QStringLiteral("kunden.dbf"));
        addPerson(*table, QStringLiteral("Müller"), 42, 1234.5, true, QDate(1982, 7, 9),
                  QStringLiteral("Notiz"));
        addPerson(*table, QStringLiteral("Zweiter"), 1, 0, false, QDate());
        // Go(1) makes Müller the current record for every test.
        table->Go(1);
    }

    TableFolder folder;
    std::unique_ptr<DbfTable> table;
};

} // namespace

// NAME is C(20) and keeps its trailing spaces. '-' moves the left side's trailing spaces to the
// end, '=' compares only as far as the right side reaches while '==' compares exactly, so 'Mü' =
// NAME is false. STR fills with stars when too narrow. For example ALTER + 8 * 2 - 10 / 4 is 42 +
// 16 - 2.5 = 55.5, and GEBOREN + 30 is 1982-08-08.
TEST_F(DbfExpression, EvaluatesOnTheCurrentRecord)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"NAME", "Müller              "},
        {"kunden->NAME", "Müller              "},
        {"TRIM(NAME) + '!'", "Müller!"},
        {"NAME - '!'", "Müller!              "},
        {"UPPER(TRIM(NAME))", "MÜLLER"},
        {"LOWER(\"ABC\")", "abc"},
        {"LTRIM('  x ')", "x "},
        {"RTRIM('  x ')", "  x"},
        {"ALLTRIM('  x ')", "x"},
        {"LEFT(NAME, 3)", "Mül"},
        {"RIGHT(TRIM(NAME), 2)", "er"},
        {"SUBSTR(NAME, 2, 3)", "üll"},
        {"SUBSTR('abc', 2)", "bc"},
        {"STR(ALTER)", "        42"},
        {"STR(BETRAG, 8, 1)", "  1234.5"},
        {"STR(123456, 3)", "***"},
        {"STR(-0.001, 5, 2)", " 0.00"},
        {"VAL(' 12.5abc') * 2", "25"},
        {"VAL('x')", "0"},
        {"ALTER + 8 * 2 - 10 / 4", "55.5"},
        {"(ALTER + 8) * 2", "100"},
        {"-ALTER % 5", "-2"},
        {"2 ^ 10", "1024"},
        {"DTOS(GEBOREN)", "19820709"},
        {"DTOC(GEBOREN)", "09.07.1982"},
        {"DTOS(CTOD('31.12.1999'))", "19991231"},
        {"DTOS(GEBOREN + 30)", "19820808"},
        {"{^1982-07-19} - GEBOREN", "10"},
        {"YEAR(GEBOREN) * 10000 + MONTH(GEBOREN) * 100 + DAY(GEBOREN)", "19820709"},
        {"IIF(AKTIV, 'ja', 'nein')", "ja"},
        {"LEN(NAME)", "20"},
        {"LEN(SPACE(3))", "3"},
        {"RECNO()", "1"},
        {"DELETED()", ".F."},
        {"AKTIV .AND. ALTER > 40", ".T."},
        {"AKTIV .AND. .NOT. ALTER > 40", ".F."},
        {".F. .OR. !AKTIV", ".F."},
        {"'ll' $ NAME", ".T."},
        {"NAME = 'Mü'", ".T."},
        {"NAME == 'Mü'", ".F."},
        {"'Mü' = NAME", ".F."},
        {"NAME <> 'X'", ".T."},
        {"NAME # 'Mü'", ".F."},
        {"ALTER >= 42 .AND. ALTER <= 42 .AND. ALTER != 41", ".T."},
        {"GEBOREN < {01.01.1990}", ".T."},
        {"AT('ll', NAME)", "3"},
        {"EMPTY(NOTIZ)", ".F."},
        {"NOTIZ + '.'", "Notiz."},
        {"PADL('7', 3, '0')", "007"},
        {"ROUND(2.345, 2)", "2.35"},
    };
    for (const auto &[expr, expected] : cases)
        EXPECT_EQ(table->EvalString(QString::fromUtf8(expr)), QString::fromUtf8(expected)) << expr;
    // Record 2's blank date gives eight spaces from DTOS and counts as empty, as does its zero
    // BETRAG. After Delete, DELETED() turns true.
    table->Go(2);
    EXPECT_EQ(table->EvalString(QStringLiteral("DTOS(GEBOREN)")), QStringLiteral("        "));
    EXPECT_EQ(table->EvalString(QStringLiteral("EMPTY(GEBOREN) .AND. EMPTY(BETRAG)")), QStringLiteral(".T."));
    table->Delete();
    EXPECT_EQ(table->EvalString(QStringLiteral("DELETED()")), QStringLiteral(".T."));
}

// Errors name a 1-based character position. It is the offending operator (7 in ALTER + 'x', 6 in
// NAME = 1), one past the end for unfinished input (8 for ALTER +, 11 for an unclosed
// parenthesis), or 1 for errors about a whole call, name or alias.
TEST_F(DbfExpression, MalformedExpressionsNameThePosition)
{
    const std::vector<std::pair<const char *, int>> cases = {
        {"ALTER +", 8},
        {"ALTER + 'x'", 7},
        {"UNBEKANNT + 1", 1},
        {"FOO(1)", 1},
        {"UPPER(ALTER)", 1},
        {"LEFT(NAME)", 1},
        {"(ALTER + 1", 11},
        {"'offen", 1},
        {"ALTER .AND. AKTIV", 1},
        {"NAME = 1", 6},
        {"IIF(AKTIV, 1, 'x')", 1},
        {"ALTER @ 2", 7},
        {"andere->NAME", 1},
        {"", 1},
    };
    for (const auto &[expr, position] : cases) {
        try {
            table->EvalString(QString::fromUtf8(expr));
            ADD_FAILURE() << expr << " was accepted";
        } catch (const EApolloError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("an Position %1:").arg(position)))
                << expr << " -> " << e.what();
        }
    }
    // Division by zero raises as well; its message is not checked.
    EXPECT_THROW(table->EvalString(QStringLiteral("ALTER / 0")), EApolloError);
}

// Date arithmetic gives dates a DBF date field can hold (years 1 to 9999) or raises naming the
// operator; huge and non-finite numbers of days included. The blank date stays blank.
TEST_F(DbfExpression, DateArithmeticStaysWithinTheDatesOfAField)
{
    // A fraction of a day is dropped: 9999-12-30 + 1.4 gives 9999-12-31, the last date a field can
    // hold, from either side of the '+'.
    const std::vector<std::pair<const char *, const char *>> inRange = {
        {"DTOS({^9999-12-30} + 1.4)", "99991231"},
        {"DTOS(1 + {^9999-12-30})", "99991231"},
        {"DTOS({^1000-01-02} - 1)", "10000101"},
    };
    for (const auto &[expr, expected] : inRange)
        EXPECT_EQ(table->EvalString(QString::fromUtf8(expr)), QString::fromUtf8(expected)) << expr;
    // The position is that of the operator producing the out-of-range date; in GEBOREN + 3 -
    // 2^2000 the '-' is character 13. These messages end the position with a period rather than a
    // colon.
    const std::vector<std::pair<const char *, int>> outOfRange = {
        {"GEBOREN + 3 - 2^2000", 13},                           // infinite
        {"GEBOREN - 2^64", 9},                                  // beyond a 64-bit day count
        {"2^70 + GEBOREN", 6},        {"GEBOREN + 3000000", 9}, // after 9999
        {"GEBOREN - 800000", 9},                                // before year 1
        {"{^9999-12-31} + 1", 15},
    };
    for (const auto &[expr, position] : outOfRange) {
        try {
            table->EvalString(QString::fromUtf8(expr));
            ADD_FAILURE() << expr << " was accepted";
        } catch (const EApolloError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("an Position %1.").arg(position)))
                << expr << " -> " << e.what();
        }
    }
    // The blank date stays blank through any arithmetic, even with an infinite number of days.
    table->Go(2);
    EXPECT_EQ(table->EvalString(QStringLiteral("DTOS(GEBOREN + 30)")), QStringLiteral("        "));
    EXPECT_EQ(table->EvalString(QStringLiteral("EMPTY(GEBOREN - 2^2000)")), QStringLiteral(".T."));
}

TEST_F(DbfExpression, DeepNestingIsRefusedBeforeTheStackRunsOut)
{
    // Concatenates piece the given number of times.
    const auto repeated = [](const char *piece, int times) {
        QString text;
        for (int i = 0; i < times; ++i)
            text += QString::fromLatin1(piece);
        return text;
    };
    // What people write nests a few levels; a hundred still works.
    EXPECT_EQ(table->EvalString(repeated("(", 100) + QStringLiteral("ALTER") + repeated(")", 100) +
                                QStringLiteral(" + 0 = 42")),
              QStringLiteral(".T."));
    // Each expression nests 5000 levels, through parentheses, unary minus, .NOT., a chain of
    // powers or function calls. Each must be refused with the nesting message.
    const QString hostile[] = {
        repeated("(", 5000) + QStringLiteral("1") + repeated(")", 5000),
        repeated("-", 5000) + QStringLiteral("1"),
        repeated(".NOT. ", 5000) + QStringLiteral(".T."),
        QStringLiteral("1") + repeated("^1", 5000),
        repeated("UPPER(", 5000) + QStringLiteral("'x'") + repeated(")", 5000),
    };
    for (const QString &expr : hostile) {
        try {
            table->EvalString(expr);
            ADD_FAILURE() << expr.left(20).toStdString() << " was accepted";
        } catch (const EApolloError &e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("zu tief geschachtelt"))) << e.what();
        }
    }
}
