/*
 * Reads and writes OLE DB "Key=Value;" connection strings. quoteValue wraps a value in double
 * quotes only when it could otherwise be misread. parse splits a string into ordered key/value
 * pairs and undoes either style of quoting through readQuoted. value then looks up a key in the
 * parsed list.
 */
#include "platform/sql/OleDbConnectionString.h"

#include "platform/sql/ADOConnection.h"

namespace kvt::oledb {

QString quoteValue(const QString &value)
{
    // An empty value needs no quotes and comes back empty. A single quote also forces quoting, but
    // it is not doubled, because the enclosing quote is always the double quote.
    const bool needsQuotes = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('=')) ||
                             value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\'')) ||
                             (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needsQuotes)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // For example, say "hi" becomes "say ""hi""", and a;b becomes "a;b".
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

namespace {

// Reads a quoted value starting at text[pos] (the quote); leaves pos after the closing quote.
QString readQuoted(const QString &text, qsizetype &pos)
{
    // The opening character, ' or ", decides which quote closes the value and which one is
    // undoubled.
    const QChar quote = text[pos++];
    QString result;
    while (pos < text.size()) {
        const QChar ch = text[pos++];
        if (ch != quote) {
            result += ch;
            continue;
        }
        // A doubled quote stands for one quote character: 'it''s' reads as it's.
        if (pos < text.size() && text[pos] == quote) {
            result += quote;
            ++pos;
            continue;
        }
        return result;
    }
    // Reached only when the text ends before a closing quote.
    throw EOleException(QStringLiteral("Ungültige Verbindungszeichenfolge: ein Anführungszeichen wird nicht "
                                       "geschlossen"));
}

} // namespace

Attributes parse(const QString &connectionString)
{
    Attributes attributes;
    qsizetype pos = 0;
    const qsizetype size = connectionString.size();
    while (pos < size) {
        const qsizetype equals = connectionString.indexOf(QLatin1Char('='), pos);
        const qsizetype semicolon = connectionString.indexOf(QLatin1Char(';'), pos);
        // A ";" that comes before the next "=" means this part has no key; it is skipped up to
        // that ";", and when no ";" is left parsing stops.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // A part without "=" (an empty part between two ";" for instance) carries nothing.
            if (semicolon < 0)
                break;
            pos = semicolon + 1;
            continue;
        }
        const QString key = connectionString.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        while (pos < size && connectionString[pos].isSpace())
            ++pos;
        QString value;
        if (pos < size &&
            (connectionString[pos] == QLatin1Char('"') || connectionString[pos] == QLatin1Char('\''))) {
            // Anything between the closing quote and the next ";" is dropped, so "a;b" x; yields
            // a;b.
            value = readQuoted(connectionString, pos);
            const qsizetype next = connectionString.indexOf(QLatin1Char(';'), pos);
            pos = next < 0 ? size : next + 1;
        } else {
            const qsizetype next = connectionString.indexOf(QLatin1Char(';'), pos);
            const qsizetype end = next < 0 ? size : next;
            // Unquoted values are trimmed and end at the next ";" or at the end of the string.
            value = connectionString.mid(pos, end - pos).trimmed();
            pos = end + 1;
        }
        attributes.emplace_back(key, value);
    }
    return attributes;
}

QString value(const Attributes &attributes, const QString &key)
{
    QString result;
    // The loop does not stop at the first match, so a later duplicate key overrides an earlier
    // one.
    for (const auto &[name, text] : attributes) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            result = text;
    }
    return result;
}

} // namespace kvt::oledb
