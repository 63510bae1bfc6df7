/*
 * Holds one process-wide TFormatSettings, built from the system locale on first use and
 * replaceable as a whole, and converts integers, doubles and Booleans to and from text with it.
 * Integer parsing goes through TryStrToInt64, and float parsing through the overload of
 * TryStrToFloat that takes settings. Each throwing Str... function wraps its Try... partner and
 * raises EConvertError with the input in quotes. FloatToStr first tries the ASCII path of
 * FloatToAscii and builds the text with QString only for special values, zero, exponent form or a
 * separator beyond ASCII.
 */
#include "platform/rtl/FormatSettings.h"

#include "platform/rtl/Exceptions.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Qt's locale formats may use textual months or two-letter years; the field texts want the
// numeric short form with four-digit years.
QString numericDateFormat(QString format)
{
    // "MMMM" must be replaced before "MMM": done the other way round, "MMMM" would first turn into
    // "MMM" and keep a textual month.
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MM"));
    format.replace(QStringLiteral("MMM"), QStringLiteral("MM"));
    // The contains check keeps an existing "yyyy" from growing to "yyyyyyyy"; "d/M/yy" becomes
    // "d/M/yyyy".
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

// Returns the first character that is not a letter, e.g. '.' for "dd.MM.yyyy", or fallback for an
// empty format or one made only of letters.
QChar firstSeparator(const QString &format, QChar fallback)
{
    for (QChar c : format)
        if (!c.isLetter())
            return c;
    return fallback;
}

TFormatSettings &current()
{
    // A function-local static is initialised on the first call, so the system locale is read only
    // when a setting is first needed.
    static TFormatSettings settings = TFormatSettings::fromSystemLocale();
    return settings;
}

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// "1.2500" -> "1.25", "3.000" -> "3"; text without a decimal point stays as it is.
void chopTrailingZeros(QString &number)
{
    if (!number.contains(QLatin1Char('.')))
        return;
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
}

} // namespace

TFormatSettings TFormatSettings::fromSystemLocale()
{
    const QLocale locale = QLocale::system();
    TFormatSettings s;
    // Only the first character of the locale's separator text is kept; an empty text gives the
    // default separator.
    s.DecimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
    s.ThousandSeparator =
        locale.groupSeparator().isEmpty() ? QLatin1Char(',') : locale.groupSeparator().at(0);
    s.ShortDateFormat = numericDateFormat(locale.dateFormat(QLocale::ShortFormat));
    s.LongDateFormat = locale.dateFormat(QLocale::LongFormat);
    s.ShortTimeFormat = locale.timeFormat(QLocale::ShortFormat);
    s.LongTimeFormat = locale.timeFormat(QLocale::LongFormat);
    // Qt's long time format may name the time zone; the field texts do not.
    s.LongTimeFormat.remove(QLatin1Char('t'));
    s.LongTimeFormat = s.LongTimeFormat.trimmed();
    // The separators are read from the reduced formats, so they match what the field texts
    // actually use.
    s.DateSeparator = firstSeparator(s.ShortDateFormat, QLatin1Char('/'));
    s.TimeSeparator = firstSeparator(s.LongTimeFormat, QLatin1Char(':'));
    return s;
}

TFormatSettings TFormatSettings::german()
{
    TFormatSettings s;
    s.DecimalSeparator = QLatin1Char(',');
    s.ThousandSeparator = QLatin1Char('.');
    s.DateSeparator = QLatin1Char('.');
    s.TimeSeparator = QLatin1Char(':');
    s.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    s.LongDateFormat = QStringLiteral("dddd, d. MMMM yyyy");
    s.ShortTimeFormat = QStringLiteral("HH:mm");
    s.LongTimeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

const TFormatSettings &FormatSettings()
{
    return current();
}

void setFormatSettings(const TFormatSettings &settings)
{
    // Assigns over the static instance, so references that FormatSettings() handed out earlier see
    // the new values.
    current() = settings;
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

bool TryStrToInt64(const QString &text, qint64 &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    qint64 v = 0;
    // "$1F" and "0x1F" both read as hexadecimal 31; anything else is read as decimal.
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    // On failure value keeps what the caller put in it.
    if (ok)
        value = v;
    return ok;
}

bool TryStrToInt(const QString &text, int &value)
{
    qint64 v = 0;
    // Text that fits qint64 but not int, such as "3000000000", is rejected rather than truncated.
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = int(v);
    return true;
}

int StrToInt(const QString &text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError(quoted(text) + QStringLiteral(" ist kein gültiger Integerwert"));
    return v;
}

qint64 StrToInt64(const QString &text)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v))
        throw EConvertError(quoted(text) + QStringLiteral(" ist kein gültiger Integerwert"));
    return v;
}

int StrToIntDef(const QString &text, int defaultValue)
{
    int v = 0;
    return TryStrToInt(text, v) ? v : defaultValue;
}

int FloatToAscii(double value, const TFormatSettings &settings, char *out)
{
    const double magnitude = std::fabs(value);
    // The negated comparison also sends NaN to 0, because every comparison with NaN is false; zero
    // goes there too, since 0 is below 1e-4. A separator at 0x80 or above cannot be written as one
    // char.
    if (!(magnitude >= 1e-4 && magnitude < 1e15) || settings.DecimalSeparator.unicode() >= 0x80)
        return 0;
    // The common range: 15 significant digits without exponent and without trailing zeros is what
    // the general format with precision 15 writes here, unless rounding reaches 1e15.
    char *end = std::to_chars(out, out + 32, value, std::chars_format::general, 15).ptr;
    // 999999999999999.9 rounds at 15 digits to "1e+15", so exponent form appears even below 1e15;
    // FloatToStr then takes over.
    if (std::find(out, end, 'e') != end)
        return 0;
    for (char *c = out; c != end; ++c) {
        if (*c == '.')
            *c = char(settings.DecimalSeparator.unicode());
    }
    return int(end - out);
}

QString FloatToStr(double value, const TFormatSettings &settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buffer[32];
    // A nonzero length means the fast path produced the whole text.
    if (const int length = FloatToAscii(value, settings, buffer))
        return QString::fromLatin1(buffer, length);
    QString text;
    const double magnitude = std::fabs(value);
    // Zero is excluded so that it takes the 'g' branch and becomes "0".
    if (magnitude != 0 && (magnitude >= 1e15 || magnitude < 1e-5)) {
        // Fourteen decimals after the first digit give 15 significant digits: 1e20 gives
        // "1.00000000000000E+20", then mantissa "1" and exponent 20, so "1E20".
        text = QString::number(value, 'E', 14);
        // mantissa without trailing zeros, exponent without leading zeros or plus sign
        const qsizetype e = text.indexOf(QLatin1Char('E'));
        QString mantissa = text.left(e);
        int exponent = text.mid(e + 1).toInt();
        chopTrailingZeros(mantissa);
        text = mantissa + QLatin1Char('E') + QString::number(exponent);
    } else {
        text = QString::number(value, 'g', 15);
        const qsizetype e = text.indexOf(QLatin1Char('e'));
        if (e >= 0) {
            // 'g' chose exponent form inside our fixed range (below 1e-4, or rounded up to 1e15):
            // the same 15 significant digits without exponent. The exponent is read from the
            // rounded text; log10 of the value can round up a decade.
            const int exponent = text.mid(e + 1).toInt();
            // For 5e-5 'g' writes "5e-05", exponent -5, precision 15+5-1 = 19, giving
            // "0.0000500000000000000" and after chopping "0.00005"; for "1e+15" the precision is
            // max(0, -1) = 0, giving "1000000000000000".
            text = QString::number(value, 'f', std::max(0, 15 - exponent - 1));
        }
        chopTrailingZeros(text);
    }
    // QString::number always writes '.', so the separator is swapped in only at the end; the
    // exponent part contains no point.
    text.replace(QLatin1Char('.'), settings.DecimalSeparator);
    return text;
}

QString FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings());
}

bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &settings)
{
    QString t = text.trimmed();
    // With a separator other than '.', any '.' is refused, so under german() "1.5" fails instead
    // of being read as 1.5.
    if (t.isEmpty() || (t.contains(QLatin1Char('.')) && settings.DecimalSeparator != QLatin1Char('.')))
        return false;
    t.replace(settings.DecimalSeparator, QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (ok)
        value = v;
    return ok;
}

bool TryStrToFloat(const QString &text, double &value)
{
    return TryStrToFloat(text, value, FormatSettings());
}

double StrToFloat(const QString &text)
{
    double v = 0;
    if (!TryStrToFloat(text, v))
        throw EConvertError(quoted(text) + QStringLiteral(" ist kein gültiger Gleitkommawert"));
    return v;
}

QString BoolToStr(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool TryStrToBool(const QString &text, bool &value)
{
    const QString t = text.trimmed();
    // The names are compared without regard to case, so "true" and "FALSE" are accepted.
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    double number = 0;
    // Numbers are read with the current setting: "0" gives false and "2.5" gives true, while "2,5"
    // is accepted only with a decimal comma.
    if (TryStrToFloat(t, number)) {
        value = number != 0;
        return true;
    }
    return false;
}

bool StrToBool(const QString &text)
{
    bool v = false;
    if (!TryStrToBool(text, v))
        throw EConvertError(quoted(text) + QStringLiteral(" ist kein gültiger Boolescher Wert"));
    return v;
}
