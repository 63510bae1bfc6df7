/*
 * Works on decimal numbers held as digit strings rather than binary floating point, so no digit is
 * lost. parseDecimal brings any accepted text to the canonical form, and the other functions
 * expect that form. They take a number apart with split, change the digit strings, and rebuild it
 * with join, which restores the canonical rules. decimalFromDouble uses the shortest round-trip
 * text of std::to_chars and passes it through the same parser.
 */
#include "platform/rtl/DecimalText.h"

#include "platform/rtl/Exceptions.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace kvt {

namespace {

bool isDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// Sign, integer digits and decimals of a canonical text.
struct Parts
{
    bool negative = false;
    QString integer; // at least "0"
    QString fraction;
};

Parts split(const QString &canonical)
{
    Parts parts;
    QString body = canonical;
    if (body.startsWith(QLatin1Char('-'))) {
        parts.negative = true;
        body.remove(0, 1);
    }
    const qsizetype point = body.indexOf(QLatin1Char('.'));
    parts.integer = point < 0 ? body : body.left(point);
    parts.fraction = point < 0 ? QString() : body.mid(point + 1);
    if (parts.integer.isEmpty())
        parts.integer = QStringLiteral("0");
    return parts;
}

// Strips leading zeros but keeps one digit, and drops the minus when every digit is zero:
// "-007.50" gives "-7.50" and "-0.00" gives "0.00". Trailing decimal zeros are kept.
QString join(Parts parts)
{
    qsizetype leading = 0;
    while (leading + 1 < parts.integer.size() && parts.integer[leading] == QLatin1Char('0'))
        ++leading;
    parts.integer.remove(0, leading);
    if (parts.integer.isEmpty())
        parts.integer = QStringLiteral("0");
    bool zero = true;
    for (QChar ch : parts.integer + parts.fraction)
        zero = zero && ch == QLatin1Char('0');
    QString text = (parts.negative && !zero) ? QStringLiteral("-") : QString();
    text += parts.integer;
    if (!parts.fraction.isEmpty())
        text += QLatin1Char('.') + parts.fraction;
    return text;
}

// Adds one unit in the last place of the digit string (which must not be empty); a carry past the
// first digit prepends "1".
void incrementDigits(QString &digits)
{
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return;
        }
        digits[i] = QLatin1Char('0');
    }
    // E.g. "199" becomes "200" and "99" becomes "100".
    digits.prepend(QLatin1Char('1'));
}

} // namespace

std::optional<QString> parseDecimal(const QString &text, QChar separator)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    Parts parts;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        parts.negative = t[i] == QLatin1Char('-');
        ++i;
    }
    parts.integer.clear();
    while (i < t.size() && isDigit(t[i]))
        parts.integer += t[i++];
    if (i < t.size() && (t[i] == QLatin1Char('.') || t[i] == separator)) {
        ++i;
        while (i < t.size() && isDigit(t[i]))
            parts.fraction += t[i++];
    }
    // "5." and ".5" are numbers; a lone "." or sign is not.
    if (parts.integer.isEmpty() && parts.fraction.isEmpty())
        return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool ok = false;
        const int exponent = t.mid(i).toInt(&ok);
        if (!ok || exponent > 400 || exponent < -400)
            return std::nullopt;
        i = t.size();
        // The exponent moves the point within the combined digits, padding with zeros. "1.5E3" has
        // digits "15" and point 1+3=4, giving "1500"; "12.5e-3" has point -1, giving "0125" with
        // the point at 0, so "0.0125". The ±400 limit bounds this padding.
        QString digits = parts.integer + parts.fraction;
        qsizetype point = parts.integer.size() + exponent;
        if (point < 0) {
            digits.prepend(QString(-point, QLatin1Char('0')));
            point = 0;
        } else if (point > digits.size()) {
            digits.append(QString(point - digits.size(), QLatin1Char('0')));
        }
        parts.integer = digits.left(point);
        parts.fraction = digits.mid(point);
        while (parts.fraction.endsWith(QLatin1Char('0')))
            parts.fraction.chop(1);
    }
    if (i != t.size())
        return std::nullopt;
    return join(parts);
}

QString toDecimal(const QString &text, QChar separator)
{
    const std::optional<QString> value = parseDecimal(text, separator);
    if (!value)
        throw EConvertError(QLatin1Char('\'') + text + QStringLiteral("' ist kein gültiger BCD-Wert"));
    return *value;
}

QString decimalFromDouble(double value)
{
    if (!std::isfinite(value))
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger BCD-Wert").arg(value));
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back exactly, possibly in
    // exponent form: 1e-07 comes out as "1e-07" and is expanded to "0.0000001".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return toDecimal(QString::fromLatin1(buffer, result.ptr - buffer));
}

QString decimalFromInteger(qint64 value)
{
    return QString::number(value);
}

double decimalToDouble(const QString &canonical)
{
    // The C locale reads "." as the decimal point, whatever the user's locale is.
    return QLocale::c().toDouble(canonical);
}

QString roundDecimal(const QString &canonical, int scale)
{
    Parts parts = split(canonical);
    scale = std::max(scale, 0);
    if (parts.fraction.size() <= scale) {
        parts.fraction += QString(scale - parts.fraction.size(), QLatin1Char('0'));
        return join(parts);
    }
    // Only the first dropped digit decides, and the magnitude is incremented whatever the sign:
    // "-2.345" rounded to 2 decimals gives "234", then "235", so "-2.35". "9.995" gives "1000",
    // split back into "10" and "00".
    const bool up = parts.fraction[scale] >= QLatin1Char('5');
    QString digits = parts.integer + parts.fraction.left(scale);
    if (up)
        incrementDigits(digits);
    parts.integer = digits.left(digits.size() - scale);
    parts.fraction = digits.right(scale);
    return join(parts);
}

QString trimDecimal(const QString &canonical)
{
    Parts parts = split(canonical);
    while (parts.fraction.endsWith(QLatin1Char('0')))
        parts.fraction.chop(1);
    return join(parts);
}

int decimalIntegerDigits(const QString &canonical)
{
    const Parts parts = split(canonical);
    return parts.integer == QLatin1String("0") ? 0 : int(parts.integer.size());
}

int compareDecimal(const QString &left, const QString &right)
{
    Parts a = split(trimDecimal(left));
    Parts b = split(trimDecimal(right));
    const bool aZero = a.integer == QLatin1String("0") && a.fraction.isEmpty();
    const bool bZero = b.integer == QLatin1String("0") && b.fraction.isEmpty();
    if (aZero && bZero)
        return 0;
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int sign = a.negative ? -1 : 1;
    // With no leading zeros, a longer integer part means a larger magnitude; sign reverses this
    // for negatives.
    if (a.integer.size() != b.integer.size())
        return a.integer.size() < b.integer.size() ? -sign : sign;
    const qsizetype width = std::max(a.fraction.size(), b.fraction.size());
    a.fraction += QString(width - a.fraction.size(), QLatin1Char('0'));
    b.fraction += QString(width - b.fraction.size(), QLatin1Char('0'));
    // Once padded to equal length, the digit strings compare in numeric order as plain text:
    // "12.5" against "12.45" compares "1250" with "1245".
    const int order = QString::compare(a.integer + a.fraction, b.integer + b.fraction);
    return order == 0 ? 0 : (order < 0 ? -sign : sign);
}

} // namespace kvt
