#pragma once

// Exact decimal numbers as text: the values of DECIMAL/NUMERIC columns, which a double cannot hold
// (99999999999999.9999 has 18 significant digits). The canonical form is what SQL servers send:
// an optional "-", the integer digits without leading zeros (at least one), and, when there are
// decimals, "." and the decimals; no exponent, no "+", no blanks, no "-0".

#include <QString>

#include <optional>

namespace kvt {

// The canonical form of text, which may carry a sign, blanks around it, leading zeros, and either "."
// or the given separator; an exponent ("1.5E3") is taken and expanded. Empty when text is no number.
std::optional<QString> parseDecimal(const QString &text, QChar separator = QLatin1Char('.'));
// The canonical form of text; raises EConvertError "'x' ist kein gültiger BCD-Wert" when it is none.
QString toDecimal(const QString &text, QChar separator = QLatin1Char('.'));

// The shortest decimal text that reads back as value (0.1 gives "0.1", not the binary expansion).
// Raises EConvertError for NaN and infinity.
QString decimalFromDouble(double value);
QString decimalFromInteger(qint64 value);
double decimalToDouble(const QString &canonical);

// canonical with exactly scale decimals: padded with zeros, or rounded half away from zero as SQL
// servers round DECIMAL values.
QString roundDecimal(const QString &canonical, int scale);
// canonical without trailing zeros in its decimals (and without "." when none remain).
QString trimDecimal(const QString &canonical);
// Digits before the decimal point ("0.5" has 0, "-12.5" has 2).
int decimalIntegerDigits(const QString &canonical);
// Numerical comparison of two canonical texts: -1, 0 or 1 ("1.50" equals "1.5").
int compareDecimal(const QString &left, const QString &right);

} // namespace kvt
