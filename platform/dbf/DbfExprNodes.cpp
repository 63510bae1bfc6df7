// Evaluation of the operators of compiled expressions.

#include "platform/dbf/DbfExprNodes.h"

#include "platform/rtl/Exceptions.h"

#include <QDate>

#include <cmath>

namespace kvt::dbf {
namespace {

// A date shifted by a number of days. The result must be a date a DBF date field can hold
// (YYYYMMDD, years 1 to 9999); the blank date stays blank, as in xBase.
XValue shiftedDate(qint64 julian, double days, int position)
{
    if (julian == 0)
        return XValue::date(0);
    static const double first = double(QDate(1, 1, 1).toJulianDay());
    static const double last = double(QDate(9999, 12, 31).toJulianDay());
    // In doubles: a huge or non-finite number of days must not overflow the day count.
    const double result = double(julian) + std::round(days);
    if (!(result >= first && result <= last))
        throw EApolloError(
            QStringLiteral("Datum außerhalb von 01.01.0001 bis 31.12.9999 im Ausdruck an Position %1.")
                .arg(position));
    return XValue::date(qint64(result));
}

QString rtrimmed(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return s.left(n);
}

int compareValues(const XValue &a, const XValue &b)
{
    switch (a.type) {
    case XType::Character:
        return a.text.compare(b.text);
    case XType::Numeric:
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    case XType::Date:
        return a.julian < b.julian ? -1 : (a.julian > b.julian ? 1 : 0);
    case XType::Logical:
        return int(a.logical) - int(b.logical);
    }
    return 0;
}

// xBase "=" on text without EXACT: equal when the left side starts with the right side.
bool looseEqual(const XValue &a, const XValue &b)
{
    if (a.type == XType::Character)
        return a.text.startsWith(b.text);
    return compareValues(a, b) == 0;
}

} // namespace

XValue BinaryNode::eval(const ExpressionContext &c) const
{
    const XValue a = left->eval(c);
    const XValue b = right->eval(c);
    const QChar o = op[0];
    if (op == QLatin1String("=="))
        return XValue::logic(a.type == XType::Character ? a.text == b.text : compareValues(a, b) == 0);
    if (op == QLatin1String("="))
        return XValue::logic(looseEqual(a, b));
    if (op == QLatin1String("<>") || op == QLatin1String("#") || op == QLatin1String("!="))
        return XValue::logic(!looseEqual(a, b));
    if (op == QLatin1String("<"))
        return XValue::logic(compareValues(a, b) < 0);
    if (op == QLatin1String("<="))
        return XValue::logic(compareValues(a, b) <= 0);
    if (op == QLatin1String(">"))
        return XValue::logic(compareValues(a, b) > 0);
    if (op == QLatin1String(">="))
        return XValue::logic(compareValues(a, b) >= 0);
    if (o == u'$')
        return XValue::logic(b.text.contains(a.text));
    if (o == u'+') {
        if (a.type == XType::Character)
            return XValue::chars(a.text + b.text);
        if (a.type == XType::Date)
            return shiftedDate(a.julian, b.number, position);
        if (b.type == XType::Date)
            return shiftedDate(b.julian, a.number, position);
        return XValue::num(a.number + b.number);
    }
    if (o == u'-') {
        if (a.type == XType::Character) {
            // Trailing blanks of the left side move to the end of the result.
            const QString trimmed = rtrimmed(a.text);
            const QString joined = trimmed + b.text;
            return XValue::chars(joined + QString(a.text.size() - trimmed.size(), u' '));
        }
        if (a.type == XType::Date && b.type == XType::Date)
            return XValue::num(double(a.julian - b.julian));
        if (a.type == XType::Date)
            return shiftedDate(a.julian, -b.number, position);
        return XValue::num(a.number - b.number);
    }
    if (o == u'*')
        return XValue::num(a.number * b.number);
    if (o == u'/') {
        if (b.number == 0)
            throw EApolloError(QStringLiteral("Division durch 0 im Ausdruck an Position %1.").arg(position));
        return XValue::num(a.number / b.number);
    }
    if (o == u'%') {
        if (b.number == 0)
            throw EApolloError(QStringLiteral("Division durch 0 im Ausdruck an Position %1.").arg(position));
        return XValue::num(std::fmod(a.number, b.number));
    }
    return XValue::num(std::pow(a.number, b.number)); // ^
}

} // namespace kvt::dbf
