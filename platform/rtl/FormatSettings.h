#pragma once

// The process-wide format setting that turns numbers and dates into text and back: what the field
// texts, string lists and date helpers use. Initialised once from the system locale; tests and the
// application may replace it (setFormatSettings). Date and time formats use Qt's pattern letters
// (dd.MM.yyyy, HH:mm:ss).
//
// The setting is read by every thread but changed only while no worker formats text (at start-up or
// in a test's set-up): it is a plain global, not guarded.

#include <QChar>
#include <QString>

struct TFormatSettings
{
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d. MMMM yyyy");
    QString ShortTimeFormat = QStringLiteral("HH:mm");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");

    // The settings of the system locale (QLocale::system()), formats reduced to numeric patterns.
    static TFormatSettings fromSystemLocale();
    // German settings: dd.MM.yyyy, HH:mm:ss, decimal comma, thousands dot.
    static TFormatSettings german();
};

// The current process-wide setting.
const TFormatSettings &FormatSettings();
void setFormatSettings(const TFormatSettings &settings);

// Numbers <-> text with the current setting. The Str... conversions raise EConvertError with the
// platform's German text ("'abc' ist kein gültiger Integerwert", "... Gleitkommawert").
QString IntToStr(qint64 value);
int StrToInt(const QString &text);
bool TryStrToInt(const QString &text, int &value);
qint64 StrToInt64(const QString &text);
bool TryStrToInt64(const QString &text, qint64 &value);
int StrToIntDef(const QString &text, int defaultValue);

// Shortest text with up to 15 significant digits, the setting's decimal separator, no thousands
// separators; exponent form for very large or small magnitudes ("1E20").
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings &settings);
// FloatToStr's text in the common range as ASCII in out (at least 32 bytes), for writers of many
// numbers; returns its length, or 0 when only FloatToStr can give the text.
int FloatToAscii(double value, const TFormatSettings &settings, char *out);
// Accepts the setting's decimal separator, an optional sign and exponent, surrounding blanks.
double StrToFloat(const QString &text);
bool TryStrToFloat(const QString &text, double &value);
bool TryStrToFloat(const QString &text, double &value, const TFormatSettings &settings);

// "True"/"False" as the platform writes Booleans; StrToBool also takes numbers (0 is false) and
// raises "'x' ist kein gültiger Boolescher Wert".
QString BoolToStr(bool value);
bool StrToBool(const QString &text);
bool TryStrToBool(const QString &text, bool &value);
