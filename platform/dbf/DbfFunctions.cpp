// The functions xBase expressions may call.
//
// UPPER LOWER TRIM RTRIM LTRIM ALLTRIM LEFT RIGHT SUBSTR STR VAL DTOS DTOC CTOD YEAR MONTH DAY
// LEN SPACE RECNO DELETED DATE ABS INT ROUND AT EMPTY REPLICATE PADL PADR (IIF is built into the
// parser because only one of its branches is evaluated).

#include "platform/dbf/DbfExprNodes.h"

#include <QDate>
#include <QHash>

#include <cmath>

namespace kvt::dbf {
namespace {

using Types = std::vector<XType>;
using Values = std::vector<XValue>;

// A signature: the argument types in order (optional ones at the end) and the result type.
std::function<QString(const Types &, XType &)> sig(std::initializer_list<XType> args, XType result)
{
    const Types want(args);
    // The returned checker compares only as many positions as both lists have; it does not check
    // the argument count, so an omitted optional argument is never reported.
    return [want, result](const Types &got, XType &out) -> QString {
        for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
            if (got[i] != want[i])
                return QStringLiteral("Argument %1 muss vom Typ %2 sein, nicht %3")
                    .arg(i + 1)
                    .arg(typeName(want[i]), typeName(got[i]));
        // An empty message means the call is accepted, with out set to the result type.
        out = result;
        return {};
    };
}

constexpr XType C = XType::Character;
constexpr XType N = XType::Numeric;
constexpr XType D = XType::Date;
constexpr XType L = XType::Logical;

QString rtrim(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return s.left(n);
}

QString ltrim(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return s.mid(i);
}

// Turns a numeric argument into a count. NaN and values at or below 0 give 0; larger values are
// capped at one million and cut toward zero, so 2.7 gives 2.
int count(const XValue &v)
{
    if (std::isnan(v.number) || v.number <= 0)
        return 0;
    return int(qMin(v.number, 1.0e6));
}

QDate dateOf(const XValue &v)
{
    // Julian day 0 is the blank date and yields an invalid QDate, so callers can test isValid.
    return v.julian == 0 ? QDate() : QDate::fromJulianDay(v.julian);
}

XValue dateText(const XValue &v)
{
    const QDate d = dateOf(v);
    // A blank date gives the dots with blanks between them, ten characters, as wide as a real
    // DD.MM.YYYY date.
    return XValue::chars(d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy"))
                                     : QStringLiteral("  .  .    "));
}

XValue textDate(const XValue &v)
{
    // Tries the full German form first, then one-digit day and month, then a two-digit year; text
    // matching none of them gives the blank date.
    const QString t = v.text.trimmed();
    QDate d = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!d.isValid())
        d = QDate::fromString(t, QStringLiteral("d.M.yyyy"));
    if (!d.isValid()) {
        d = QDate::fromString(t, QStringLiteral("dd.MM.yy"));
        // Qt reads a two-digit year in the 1900s, so years before 1950 move a century on: 01.02.24
        // becomes 2024-02-01, while 01.02.85 stays in 1985.
        if (d.isValid() && d.year() < 1950)
            d = d.addYears(100);
    }
    return XValue::date(d.isValid() ? d.toJulianDay() : 0);
}

using Nodes = std::vector<const ExprNode *>;

// A whole, non-negative literal number argument; -1 when the argument is not a literal.
int literalCount(const Nodes &args, std::size_t i)
{
    // A negative literal gives 0 through count, not -1; -1 only means the value is unknown at
    // compile time.
    if (i >= args.size() || !args[i]->literal() || args[i]->literal()->type != XType::Numeric)
        return -1;
    return count(*args[i]->literal());
}

int sameAsFirst(const Nodes &a)
{
    // Functions that keep the text's length, or shorten it by trimming, report the first
    // argument's width, including -1.
    return a[0]->width;
}

// At most n characters of the first argument: n when it is a literal, else the argument's width.
int upToCount(const Nodes &a, std::size_t countArg)
{
    // With NAME 20 wide: LEFT(NAME, 3) gives 3, LEFT(NAME, 30) gives 20, and LEFT(NAME, n) gives
    // 20. A first argument of unknown width with literal 5 gives 5.
    const int n = literalCount(a, countArg);
    if (n < 0)
        return a[0]->width;
    return a[0]->width >= 0 ? qMin(n, a[0]->width) : n;
}

QHash<QString, FunctionInfo> buildTable()
{
    QHash<QString, FunctionInfo> t;
    // The width callback is optional; functions added without one have an empty callback.
    auto add = [&t](const char *name, int minA, int maxA, auto check, auto call,
                    std::function<int(const Nodes &)> width = {}) {
        t.insert(QLatin1String(name), FunctionInfo{minA, maxA, check, call, width});
    };
    add(
        "UPPER", 1, 1, sig({C}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(a[0].text.toUpper()); },
        sameAsFirst);
    add(
        "LOWER", 1, 1, sig({C}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(a[0].text.toLower()); },
        sameAsFirst);
    add(
        "TRIM", 1, 1, sig({C}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(rtrim(a[0].text)); },
        sameAsFirst);
    add(
        "RTRIM", 1, 1, sig({C}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(rtrim(a[0].text)); },
        sameAsFirst);
    add(
        "LTRIM", 1, 1, sig({C}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(ltrim(a[0].text)); },
        sameAsFirst);
    add(
        "ALLTRIM", 1, 1, sig({C}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(ltrim(rtrim(a[0].text))); },
        sameAsFirst);
    add(
        "LEFT", 2, 2, sig({C, N}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(a[0].text.left(count(a[1]))); },
        [](const Nodes &a) { return upToCount(a, 1); });
    add(
        "RIGHT", 2, 2, sig({C, N}, C),
        [](const Values &a, const ExpressionContext &) {
            return XValue::chars(a[0].text.right(count(a[1])));
        },
        [](const Nodes &a) { return upToCount(a, 1); });
    add(
        "SUBSTR", 2, 3, sig({C, N, N}, C),
        [](const Values &a, const ExpressionContext &) {
            const int start = count(a[1]);
            // Start is 1-based, and 0, a negative start or a start beyond the text yields an empty
            // string. For example, SUBSTR("ABCDE", 2, 3) gives "BCD" and SUBSTR("ABC", 5) gives
            // "".
            if (start < 1 || start > a[0].text.size())
                return XValue::chars(QString());
            return XValue::chars(a.size() > 2 ? a[0].text.mid(start - 1, count(a[2]))
                                              : a[0].text.mid(start - 1));
        },
        [](const Nodes &a) { return a.size() > 2 ? upToCount(a, 2) : a[0]->width; });
    add(
        "STR", 1, 3, sig({N, N, N}, C),
        [](const Values &a, const ExpressionContext &) {
            // Width defaults to 10 and decimals to 0; width is clamped to 255 and decimals to 18
            // before formatting.
            const int width = a.size() > 1 ? count(a[1]) : 10;
            const int decimals = a.size() > 2 ? count(a[2]) : 0;
            return XValue::chars(formatNumber(a[0].number, qMin(width, 255), qMin(decimals, 18)));
        },
        [](const Nodes &a) { return a.size() > 1 ? qMin(literalCount(a, 1), 255) : 10; });
    add("VAL", 1, 1, sig({C}, N),
        [](const Values &a, const ExpressionContext &) { return XValue::num(parseNumber(a[0].text)); });
    add(
        "DTOS", 1, 1, sig({D}, C),
        [](const Values &a, const ExpressionContext &) {
            const QDate d = dateOf(a[0]);
            // A blank date gives eight blanks, keeping the 8-character width promised below.
            return XValue::chars(d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString(8, u' '));
        },
        [](const Nodes &) { return 8; });
    add(
        "DTOC", 1, 1, sig({D}, C), [](const Values &a, const ExpressionContext &) { return dateText(a[0]); },
        [](const Nodes &) { return 10; });
    add("CTOD", 1, 1, sig({C}, D), [](const Values &a, const ExpressionContext &) { return textDate(a[0]); });
    add("YEAR", 1, 1, sig({D}, N), [](const Values &a, const ExpressionContext &) {
        return XValue::num(dateOf(a[0]).isValid() ? dateOf(a[0]).year() : 0);
    });
    add("MONTH", 1, 1, sig({D}, N), [](const Values &a, const ExpressionContext &) {
        return XValue::num(dateOf(a[0]).isValid() ? dateOf(a[0]).month() : 0);
    });
    add("DAY", 1, 1, sig({D}, N), [](const Values &a, const ExpressionContext &) {
        return XValue::num(dateOf(a[0]).isValid() ? dateOf(a[0]).day() : 0);
    });
    add("LEN", 1, 1, sig({C}, N),
        [](const Values &a, const ExpressionContext &) { return XValue::num(double(a[0].text.size())); });
    add(
        "SPACE", 1, 1, sig({N}, C),
        [](const Values &a, const ExpressionContext &) { return XValue::chars(QString(count(a[0]), u' ')); },
        [](const Nodes &a) { return literalCount(a, 0); });
    add("REPLICATE", 2, 2, sig({C, N}, C), [](const Values &a, const ExpressionContext &) {
        // The copy count is limited so the result stays within one million characters: "AB" asked
        // for 800000 copies gets 500000. Empty text repeats 0 times and is never divided by.
        return XValue::chars(a[0].text.repeated(
            qMin<qsizetype>(count(a[1]), a[0].text.isEmpty() ? 0 : 1000000 / a[0].text.size())));
    });
    add(
        "PADL", 2, 3, sig({C, N, C}, C),
        [](const Values &a, const ExpressionContext &) {
            // Only the first character of the third argument is used, and an empty or missing one
            // pads with spaces. The true flag cuts longer text down to the count.
            const QChar fill = a.size() > 2 && !a[2].text.isEmpty() ? a[2].text[0] : QChar(u' ');
            return XValue::chars(a[0].text.rightJustified(count(a[1]), fill, true));
        },
        [](const Nodes &a) { return literalCount(a, 1); });
    add(
        "PADR", 2, 3, sig({C, N, C}, C),
        [](const Values &a, const ExpressionContext &) {
            const QChar fill = a.size() > 2 && !a[2].text.isEmpty() ? a[2].text[0] : QChar(u' ');
            return XValue::chars(a[0].text.leftJustified(count(a[1]), fill, true));
        },
        [](const Nodes &a) { return literalCount(a, 1); });
    add("AT", 2, 2, sig({C, C}, N), [](const Values &a, const ExpressionContext &) {
        // The first argument is searched for in the second. The result is 1-based, and 0 when
        // nothing is found or the searched text is empty.
        return XValue::num(a[0].text.isEmpty() ? 0.0 : double(a[1].text.indexOf(a[0].text) + 1));
    });
    add("RECNO", 0, 0, sig({}, N),
        [](const Values &, const ExpressionContext &c) { return XValue::num(double(c.recordNumber())); });
    add("DELETED", 0, 0, sig({}, L),
        [](const Values &, const ExpressionContext &c) { return XValue::logic(c.recordDeleted()); });
    add("DATE", 0, 0, sig({}, D), [](const Values &, const ExpressionContext &) {
        // Reads the clock at each evaluation, so results can differ between records evaluated on
        // either side of midnight.
        return XValue::date(QDate::currentDate().toJulianDay());
    });
    add("ABS", 1, 1, sig({N}, N),
        [](const Values &a, const ExpressionContext &) { return XValue::num(std::fabs(a[0].number)); });
    add("INT", 1, 1, sig({N}, N),
        [](const Values &a, const ExpressionContext &) { return XValue::num(std::trunc(a[0].number)); });
    add("ROUND", 2, 2, sig({N, N}, N), [](const Values &a, const ExpressionContext &) {
        // Decimals are cut to a whole number and clamped to ±18, and negative ones round to tens,
        // hundreds and so on: ROUND(1234.5, -2) gives 1200. std::round sends halves away from
        // zero.
        const double f = std::pow(10.0, qBound(-18.0, std::trunc(a[1].number), 18.0));
        return XValue::num(std::round(a[0].number * f) / f);
    });
    add(
        "EMPTY", 1, 1,
        [](const Types &, XType &out) {
            out = L;
            return QString();
        },
        [](const Values &a, const ExpressionContext &) {
            const XValue &v = a[0];
            switch (v.type) {
            case XType::Character:
                // trimmed() drops all whitespace, so text made only of blanks counts as empty.
                return XValue::logic(v.text.trimmed().isEmpty());
            case XType::Numeric:
                return XValue::logic(v.number == 0);
            case XType::Date:
                return XValue::logic(v.julian == 0);
            case XType::Logical:
                return XValue::logic(!v.logical);
            }
            // Only reached for a type value outside the four enumerators.
            return XValue::logic(true);
        });
    return t;
}

} // namespace

const FunctionInfo *findFunction(const QString &upperName)
{
    // The table is built once, on the first lookup. Keys are upper-case, so callers must pass
    // upper-case names; the returned pointer stays valid for the program's life.
    static const QHash<QString, FunctionInfo> table = buildTable();
    const auto it = table.constFind(upperName);
    return it == table.constEnd() ? nullptr : &it.value();
}

} // namespace kvt::dbf
