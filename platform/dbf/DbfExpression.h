#pragma once

// xBase expressions as used by index keys, filters and EvalString. An expression is compiled once
// against a table (field names are resolved and every operand's type is checked then) and
// evaluated on as many records as needed.
//
// Supported: field names (also alias->field), "text" 'text' [text], numbers, .T./.F., dates
// {^2024-12-31} or {31.12.2024}, + - * / % ^, string + and -, date +/- number, date - date,
// = == <> # != < <= > >= $, .AND. .OR. .NOT. !, and the functions listed in DbfFunctions.cpp.
// Date +/- number rounds the days and gives a date of the years 1 to 9999 or raises EApolloError;
// the blank date stays blank.
// String "=" follows xBase without EXACT: the left side must start with the right side.
// DTOC and CTOD use the German form DD.MM.YYYY.

#include <QString>

#include <memory>

namespace kvt::dbf {

enum class XType : quint8
{
    Character,
    Numeric,
    Date,
    Logical
};

struct XValue
{
    XType type = XType::Logical;
    QString text;
    double number = 0;
    qint64 julian = 0; // QDate::toJulianDay; 0 is the blank date
    bool logical = false;

    static XValue chars(QString s);
    static XValue num(double n);
    static XValue date(qint64 julianDay);
    static XValue logic(bool b);
};

// What an expression sees of its table.
class ExpressionContext
{
public:
    virtual ~ExpressionContext() = default;
    // The field's index, or -1 when there is none; sets the field's expression type.
    virtual int resolveField(const QString &alias, const QString &name, XType &type) const = 0;
    virtual XValue fieldValue(int index) const = 0;
    // The stored width of a character field; -1 when it has none (memo fields).
    virtual int fieldWidth(int index) const = 0;
    virtual quint32 recordNumber() const = 0;
    virtual bool recordDeleted() const = 0;
};

struct ExprNode;

class Expression
{
public:
    Expression();
    ~Expression();
    Expression(const Expression &);
    Expression &operator=(const Expression &);
    Expression(Expression &&) noexcept;
    Expression &operator=(Expression &&) noexcept;

    // Raises EApolloError naming the position (1-based) and what is wrong.
    static Expression compile(const QString &text, const ExpressionContext &context);

    bool isValid() const { return bool(FRoot); }
    XValue evaluate(const ExpressionContext &context) const;
    XType type() const;
    const QString &text() const { return FText; }
    // The field's index when the whole expression is one field, else -1.
    int singleField() const;
    // The most characters a character expression can give, known from its fields and functions
    // alone (TRIM(NAME) is as wide as NAME); -1 when only the data can tell.
    int charWidth() const;

private:
    std::shared_ptr<const ExprNode> FRoot;
    QString FText;
};

// A value as EvalString shows it: text as is, numbers without needless zeros, dates as YYYYMMDD,
// logical values as .T. / .F.
QString valueToText(const XValue &value);

// Numeric text of the width and decimals of an xBase STR(); "*" fill when it does not fit.
QString formatNumber(double value, int width, int decimals);
// Leading number of a text as VAL() reads it; 0 when there is none.
double parseNumber(QStringView text);

} // namespace kvt::dbf
