/*
 * Provides the XValue factories, the German type names used in error messages, and the Expression
 * wrapper that compiles text into a tree and evaluates it against a context. It also converts
 * values to text and formats and parses numbers as they appear in fixed-width fields.
 */
#include "platform/dbf/DbfExpression.h"

#include "platform/dbf/DbfExprNodes.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>

#include <cmath>

namespace kvt::dbf {

XValue XValue::chars(QString s)
{
    XValue v;
    v.type = XType::Character;
    v.text = std::move(s);
    return v;
}

XValue XValue::num(double n)
{
    XValue v;
    v.type = XType::Numeric;
    v.number = n;
    return v;
}

XValue XValue::date(qint64 julianDay)
{
    XValue v;
    v.type = XType::Date;
    v.julian = julianDay;
    return v;
}

XValue XValue::logic(bool b)
{
    XValue v;
    v.type = XType::Logical;
    v.logical = b;
    return v;
}

QString typeName(XType type)
{
    switch (type) {
    case XType::Character:
        return QStringLiteral("Zeichen");
    case XType::Numeric:
        return QStringLiteral("Zahl");
    case XType::Date:
        return QStringLiteral("Datum");
    case XType::Logical:
        return QStringLiteral("logisch");
    }
    return {};
}

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(const Expression &) = default;
Expression &Expression::operator=(const Expression &) = default;
Expression::Expression(Expression &&) noexcept = default;
Expression &Expression::operator=(Expression &&) noexcept = default;

Expression Expression::compile(const QString &text, const ExpressionContext &context)
{
    Expression e;
    e.FText = text;
    // The tree is held by a shared_ptr to const, so copies of an Expression share the same tree.
    e.FRoot = std::shared_ptr<const ExprNode>(parseExpression(text, context).release());
    return e;
}

XValue Expression::evaluate(const ExpressionContext &context) const
{
    // A default-constructed Expression has no tree, so evaluating it throws.
    if (!FRoot)
        throw EApolloError(QStringLiteral("Kein Ausdruck übersetzt."));
    return FRoot->eval(context);
}

XType Expression::type() const
{
    return FRoot ? FRoot->type : XType::Logical;
}

int Expression::singleField() const
{
    // Gives a field index only when the whole expression is a bare field; any operator or call
    // yields -1.
    return FRoot ? FRoot->fieldIndex() : -1;
}

int Expression::charWidth() const
{
    return FRoot && FRoot->type == XType::Character ? FRoot->width : -1;
}

QString valueToText(const XValue &v)
{
    switch (v.type) {
    case XType::Character:
        return v.text;
    case XType::Numeric:
        return QString::number(v.number, 'g', 15);
    case XType::Date:
        // The blank date gives eight spaces, the same width as yyyyMMdd.
        return v.julian == 0 ? QString(8, u' ')
                             : QDate::fromJulianDay(v.julian).toString(QStringLiteral("yyyyMMdd"));
    case XType::Logical:
        return v.logical ? QStringLiteral(".T.") : QStringLiteral(".F.");
    }
    return {};
}

QString formatNumber(double value, int width, int decimals)
{
    if (width <= 0)
        return {};
    if (std::isnan(value) || std::isinf(value))
        return QString(width, u'*');
    QString s = QString::number(value, 'f', qMax(0, decimals));
    // Drops the sign of a value that rounds to zero: -0.001 with 2 decimals gives "-0.00", which
    // holds three zeros and one dot, i.e. size minus one, and becomes "0.00".
    if (s.startsWith(QLatin1String("-")) && s.count(u'0') + s.count(u'.') == s.size() - 1)
        s.remove(0, 1); // no "-0.00"
    // Too wide a result is filled with asterisks: 12345.6 with 1 decimal needs 7 characters, so
    // width 5 gives "*****".
    if (s.size() > width)
        return QString(width, u'*');
    return s.rightJustified(width, u' ');
}

// Reads leading spaces, an optional sign, then digits with at most one dot, and ignores the rest:
// "  12.5abc" gives 12.5. Text with no valid number, such as "" or "-", gives 0.
double parseNumber(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    bool dot = false;
    while (i < text.size() && (text[i].isDigit() || (!dot && text[i] == u'.'))) {
        dot = dot || text[i] == u'.';
        ++i;
    }
    bool ok = false;
    const double v = text.mid(start, i - start).toDouble(&ok);
    return ok ? v : 0.0;
}

} // namespace kvt::dbf
