// TKVTApolloTable: the text exports (separated text, SPSS command and data file, SQL scripts in
// three dialects). Each walks the records in the table's current order and filter, streams its
// lines into a file written aside and goes back to the record it stood on. A table of plain
// fields is written straight from its record bytes (KVTdatabaseApolloTableExportRecords.h).

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableExportFiles.h"
#include "lib/KVTdatabaseApolloTableExportRecords.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace kvtdb::exporting;

// ---------------------------------------------------------------------------------------------------
// Separated text

// Where the separator stands in a text: a letter matches in either case.
class SeparatorMatch
{
public:
    // FCaseless is set when the separator has another case form, so ';' matches only itself while
    // 'x' also matches 'X'.
    explicit SeparatorMatch(QChar separator)
        : FSeparator(separator), FFolded(separator.toCaseFolded()),
          FCaseless(separator.toCaseFolded() != separator || separator.toUpper() != separator)
    {}

    bool operator()(QChar ch) const
    {
        // Case-folded forms are compared only for a separator that has case.
        return ch == FSeparator || (FCaseless && ch.toCaseFolded() == FFolded);
    }

private:
    QChar FSeparator;
    QChar FFolded;
    bool FCaseless;
};

// Appends the value, then replaces separators only inside the appended part. Text already in out
// stays as it is, including separators placed between columns.
void appendReplacing(QString &out, const QString &value, const SeparatorMatch &isSeparator, QChar replacement)
{
    const qsizetype begin = out.size();
    out += value;
    QChar *text = out.data();
    for (qsizetype i = begin; i < out.size(); ++i)
        if (isSeparator(text[i]))
            text[i] = replacement;
}

// ---------------------------------------------------------------------------------------------------
// SPSS

// The column table: dates take 10 columns whatever their stored width.
struct SpssColumn
{
    ExportColumn column;
    int width;
    int start;
};

// Column starts are zero-based and cumulative. Example: a C column of width 8 followed by a date
// stored in 8 gives 0-7 and 8-17.
std::vector<SpssColumn> spssColumns(const TKVTApolloTable &table)
{
    std::vector<SpssColumn> result;
    int start = 0;
    for (const ExportColumn &column : exportColumns(table)) {
        const int width = column.letter == u'D' ? 10 : column.width;
        result.push_back({column, width, start});
        start += width;
    }
    return result;
}

// Numbers and logicals get the numeric format F, dates EDATE, and everything else the string
// format A.
QString spssFormat(QChar letter)
{
    if (letter == u'I' || letter == u'N' || letter == u'L')
        return QStringLiteral("F");
    if (letter == u'D')
        return QStringLiteral("EDATE");
    return QStringLiteral("A"); // C, M and any other
}

QString spssVariableLine(const SpssColumn &c)
{
    // Example: an N column NAME of width 10 with 2 decimals, starting at 8, gives
    // "NAME\t8-17\tF10.2".
    QString line = c.column.name + u'\t' + QString::number(c.start) + u'-' +
                   QString::number(c.start + c.width - 1) + u'\t' + spssFormat(c.column.letter) +
                   QString::number(c.width);
    if (c.column.decimals != 0)
        line += u'.' + QString::number(c.column.decimals);
    return line;
}

void appendSpssValue(QString &line, const SpssColumn &c)
{
    // A logical is one character, 1 or 0, and is not padded to its column width.
    if (c.column.letter == u'L') {
        line += c.column.field->AsBoolean() ? u'1' : u'0';
        return;
    }
    const qsizetype begin = line.size();
    line += c.column.field->AsString();
    // A longer text is written whole and shifts the rest of the line.
    const qsizetype written = line.size() - begin;
    // A shorter text is padded with blanks up to the column width.
    if (written < c.width)
        line.append(QString(c.width - written, u' '));
    QChar *text = line.data();
    // CR and LF in a value become '|', so each record stays on one data line.
    for (qsizetype i = begin; i < line.size(); ++i)
        if (text[i] == u'\r' || text[i] == u'\n')
            text[i] = u'|';
}

// ---------------------------------------------------------------------------------------------------
// SQL scripts

enum class SqlDialect : quint8
{
    Plain,
    MsSql,
    MySql
};

QString sqlName(SqlDialect dialect, const QString &name)
{
    // MySQL names are written bare; the other dialects put them in double quotes.
    return dialect == SqlDialect::MySql ? name : u'"' + name + u'"';
}

// A memo gets a type that holds it whole (its stored width is only that of the memo reference);
// SQL Server's double-precision type is float.
QString sqlColumnType(SqlDialect dialect, const ExportColumn &c)
{
    // Examples: a C column of width 30 gives varchar(30) in MsSql and MySql, and char(30) in
    // Plain. An N column gives int without decimals, otherwise float or double. In Plain every
    // column except dates and memos is char(width).
    const QString width = QString::number(c.width);
    if (c.letter == u'D')
        return QStringLiteral("date");
    if (c.letter == u'M') {
        switch (dialect) {
        case SqlDialect::Plain:
            return QStringLiteral("text");
        case SqlDialect::MsSql:
            return QStringLiteral("varchar(max)");
        case SqlDialect::MySql:
            return QStringLiteral("longtext");
        }
    }
    if (dialect == SqlDialect::Plain)
        return QStringLiteral("char(") + width + u')';
    if (c.letter == u'L')
        return QStringLiteral("bit");
    if (c.letter == u'N') {
        if (c.decimals == 0)
            return QStringLiteral("int");
        return dialect == SqlDialect::MsSql ? QStringLiteral("float") : QStringLiteral("double");
    }
    return QStringLiteral("varchar(") + width + u')';
}

// A character of a text literal: quotes doubled. In MySQL, where the backslash escapes,
// backslashes are doubled too, and CR and LF are written as \r and \n: its command-line client
// reads a script line by line and would drop the CR of a CR LF inside a literal.
void appendQuotedChar(QString &literal, SqlDialect dialect, QChar ch)
{
    if (dialect == SqlDialect::MySql) {
        if (ch == u'\\') {
            literal += QLatin1String("\\\\");
            return;
        }
        if (ch == u'\r' || ch == u'\n') {
            literal += ch == u'\r' ? QLatin1String("\\r") : QLatin1String("\\n");
            return;
        }
    }
    // A single quote is doubled, so it's becomes it''s.
    if (ch == u'\'')
        literal += ch;
    literal += ch;
}

void appendQuoted(QString &literal, SqlDialect dialect, const QString &text)
{
    literal += u'\'';
    for (QChar ch : text)
        appendQuotedChar(literal, dialect, ch);
    literal += u'\'';
}

void appendDigits(QString &out, int n, int width)
{
    // Pads with zeros on the left up to width and never cuts digits: 7 at width 2 gives "07".
    const QString digits = QString::number(n);
    for (qsizetype i = digits.size(); i < width; ++i)
        out += u'0';
    out += digits;
}

void appendDate(QString &out, SqlDialect dialect, const TField &field)
{
    const QDate date = dateTimeToQDate(field.AsDateTime());
    out += u'\'';
    // Plain writes 'MM/DD/YYYY'; the other dialects write 'YYYY-MM-DD'.
    if (dialect == SqlDialect::Plain) {
        appendDigits(out, date.month(), 2);
        out += u'/';
        appendDigits(out, date.day(), 2);
        out += u'/';
        appendDigits(out, date.year(), 4);
    } else {
        appendDigits(out, date.year(), 4);
        out += u'-';
        appendDigits(out, date.month(), 2);
        out += u'-';
        appendDigits(out, date.day(), 2);
    }
    out += u'\'';
}

class SqlValues
{
public:
    // The decimal separator is read once, from the format settings at construction.
    explicit SqlValues(SqlDialect dialect)
        : FDialect(dialect), FDecimalSeparator(FormatSettings().DecimalSeparator)
    {}

    void appendTo(QString &out, const ExportColumn &c) const
    {
        const TField &field = *c.field;
        // A null date gives an unquoted null.
        if (c.letter == u'D') {
            if (field.IsNull())
                out += QLatin1String("null");
            else
                appendDate(out, FDialect, field);
            return;
        }
        if (c.letter == u'L') {
            const bool value = field.AsBoolean();
            switch (FDialect) {
            case SqlDialect::Plain:
                out += value ? QLatin1String("'t'") : QLatin1String("'f'");
                break;
            case SqlDialect::MsSql:
                out += value ? QLatin1String("'1'") : QLatin1String("'0'");
                break;
            case SqlDialect::MySql: // MySQL takes the text '0' for bit 1: plain numbers
                out += value ? u'1' : u'0';
                break;
            }
            return;
        }
        QString text = field.AsString();
        if (c.letter == u'N' && FDialect != SqlDialect::Plain) {
            // Number columns: an empty number is no number, and the regional decimal comma is none
            // of SQL's.
            if (field.IsNull()) {
                out += QLatin1String("null");
                return;
            }
            // Example: with a decimal comma, 3,5 is written as '3.5'.
            if (FDecimalSeparator != u'.')
                text.replace(FDecimalSeparator, u'.');
        }
        // A text that is exactly null, in any column, becomes an unquoted SQL null instead of a
        // quoted text.
        if (text == QLatin1String("null"))
            out += text;
        else
            appendQuoted(out, FDialect, text);
    }

private:
    SqlDialect FDialect;
    QChar FDecimalSeparator;
};

// A statement of several lines: the opening line, one line per column ending in ", " (the last
// without), and ");".
template <typename AppendItem>
void addStatement(ExportFile &file, const QString &opening, const std::vector<ExportColumn> &columns,
                  AppendItem appendItem)
{
    // With two columns the lines read: the opening line, then "'a', ", then "'b'", then ");".
    file.addLine(opening);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        appendItem(file.text(), columns[i]);
        if (i + 1 < columns.size())
            file.text() += QLatin1String(", ");
        file.endLine();
    }
    file.addLine(QStringLiteral(");"));
}

// The characters of a literal as appendQuoted writes them.
CharRule quotedRule(SqlDialect dialect)
{
    // Returns a rule per character for the byte path, so each character is escaped exactly as
    // appendQuoted would escape it.
    return [dialect](QChar ch) {
        QString quoted;
        appendQuotedChar(quoted, dialect, ch);
        return quoted;
    };
}

// The SQL values of a script straight from the record bytes, as SqlValues writes them.
class DirectSqlValues
{
public:
    DirectSqlValues(SqlDialect dialect, CharMap map)
        : FDialect(dialect), FMap(std::move(map)), FDecimalSeparator(FormatSettings().DecimalSeparator)
    {}

    void append(ByteSink &out, DirectField &field, QChar letter, const char *record)
    {
        if (letter == u'D') {
            // dateDigits gives null for an empty date. Otherwise the year is read at offset 0, the
            // month at 4 and the day at 6.
            const char *digits = field.dateDigits(record);
            if (!digits) {
                out.put("null");
                return;
            }
            const char *year = digits, *month = digits + 4, *day = digits + 6;
            const bool plain = FDialect == SqlDialect::Plain;
            const char separator = plain ? '/' : '-';
            // Twelve characters hold the whole literal: quote, 4+2+2 digits and three separators.
            // The last separator is then overwritten by the closing quote, giving 'YYYY-MM-DD' or
            // 'MM/DD/YYYY'.
            char text[12] = {'\''};
            char *to = text + 1;
            for (const auto &[part, size] :
                 plain ? std::array<std::pair<const char *, int>, 3>{{{month, 2}, {day, 2}, {year, 4}}}
                       : std::array<std::pair<const char *, int>, 3>{{{year, 4}, {month, 2}, {day, 2}}}) {
                to = std::copy(part, part + size, to);
                *to++ = separator;
            }
            to[-1] = '\'';
            out.put(text, to - text);
            return;
        }
        if (letter == u'L') {
            const bool value = field.logical(record);
            switch (FDialect) {
            case SqlDialect::Plain:
                out.put(value ? "'t'" : "'f'", 3);
                break;
            case SqlDialect::MsSql:
                out.put(value ? "'1'" : "'0'", 3);
                break;
            case SqlDialect::MySql:
                out.put(value ? '1' : '0');
                break;
            }
            return;
        }
        field.textOf(record, FText);
        // Number columns follow SqlValues: a null number gives an unquoted null, and the regional
        // separator becomes a point.
        if (letter == u'N' && FDialect != SqlDialect::Plain) {
            if (FText.kind == DirectText::Kind::Null) {
                out.put("null");
                return;
            }
            decimalPoint(FText);
        }
        // A value reading null is written unquoted, as in SqlValues.
        if (isNullWord(FText)) {
            out.put("null");
            return;
        }
        out.put('\'');
        // The bytes go through the map built from quotedRule, which escapes them for the dialect.
        appendDirect(out, FText, FMap, FDates);
        out.put('\'');
    }

private:
    // SQL's decimal point for the regional separator.
    void decimalPoint(DirectText &t) const
    {
        if (FDecimalSeparator == u'.')
            return;
        if (t.kind == DirectText::Kind::Text) {
            t.text.replace(FDecimalSeparator, u'.');
        } else if (t.kind == DirectText::Kind::Ascii && FDecimalSeparator.unicode() < 0x80) {
            std::replace(t.ascii, t.ascii + t.size, char(FDecimalSeparator.unicode()), '.');
        }
    }

    bool isNullWord(const DirectText &t) const
    {
        static constexpr char kNull[] = "null";
        switch (t.kind) {
        case DirectText::Kind::Table:
            // Table-coded bytes are first mapped to characters and then compared with "null".
            return t.size == 4 && std::equal(t.bytes, t.bytes + 4, kNull, [&](char b, char c) {
                       return FMap.tableChar(b) == QLatin1Char(c);
                   });
        case DirectText::Kind::Ascii:
            return t.size == 4 && std::memcmp(t.bytes, kNull, 4) == 0;
        case DirectText::Kind::Text:
            return t.text == QLatin1String(kNull);
        default:
            return false;
        }
    }

    SqlDialect FDialect;
    CharMap FMap;
    QChar FDecimalSeparator;
    // FText and FDates are reused across calls, and each append overwrites FText.
    DirectText FText;
    DateOutput FDates;
};

// Writes an optional CREATE TABLE, then one INSERT statement of several lines per record, each
// column on its own line, in the layout addStatement gives.
void saveAsSqlScript(TKVTApolloTable &table, SqlDialect dialect, const QString &strFileName,
                     const QString &strAlias, bool blnCreateNew)
{
    const std::vector<ExportColumn> columns = exportColumns(table);
    const QString target = sqlName(dialect, strAlias);
    ExportFile file(strFileName);
    if (blnCreateNew) {
        addStatement(file, QStringLiteral("CREATE TABLE ") + target + QStringLiteral(" ("), columns,
                     [&](QString &out, const ExportColumn &c) {
                         out += sqlName(dialect, c.name) + u' ' + sqlColumnType(dialect, c);
                     });
        // Only the Plain dialect gets a COMMIT after the CREATE TABLE.
        if (dialect == SqlDialect::Plain)
            file.addLine(QStringLiteral("COMMIT;"));
    }
    const QString insert = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" VALUES (");
    // The byte path is used when directPath offers one for these columns; otherwise each record is
    // read through its fields. Both write the same layout.
    if (std::optional<DirectPath> path = directPath(table, columns, quotedRule(dialect))) {
        std::vector<DirectField> &direct = path->fields;
        const QByteArray insertLine = kvt::toAnsi(insert);
        DirectSqlValues values(dialect, std::move(path->map));
        scanRecords(table, [&](const char *record) {
            ByteSink &out = file.bytes();
            out.put(insertLine);
            file.endBytesLine();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                values.append(out, direct[i], columns[i].letter, record);
                if (i + 1 < columns.size())
                    out.put(", ");
                file.endBytesLine();
            }
            out.put(");");
            file.endBytesLine();
        });
    } else {
        const SqlValues values(dialect);
        walkRecords(table, [&] {
            addStatement(file, insert, columns,
                         [&](QString &out, const ExportColumn &c) { values.appendTo(out, c); });
        });
    }
    // The file is committed only after every record has been written.
    file.commit();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The exports

bool TKVTApolloTable::SaveAsCSV(const QString &strFileName, QChar chSeparator, bool blnMitFeldNamen,
                                const QString &strBoolTrue, const QString &strBoolFalse)
{
    return runExport(*this, [&] {
        const SeparatorMatch isSeparator(chSeparator);
        // Separators in values become '_', or '|' when the separator itself is '_'. With ';', the
        // value a;b is written a_b.
        const QChar separatorReplacement = chSeparator == u'_' ? u'|' : u'_';
        // Line breaks in values become '|', or ',' when the separator is '|', so a record never
        // spans lines.
        const QChar lineBreakReplacement = chSeparator == u'|' ? u',' : u'|';
        const std::vector<ExportColumn> columns = exportColumns(*this);
        ExportFile file(strFileName);
        QString &text = file.text();
        if (blnMitFeldNamen) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    text += chSeparator;
                // Field names in the header get the same separator replacement as values.
                appendReplacing(text, columns[i].name, isSeparator, separatorReplacement);
            }
            file.endLine();
        }
        // The rule per character combines both replacements, and the map applies it to every byte
        // of a direct value.
        std::optional<DirectPath> path = directPath(*this, columns, [&](QChar ch) {
            if (isSeparator(ch))
                ch = separatorReplacement;
            if (ch == u'\n' || ch == u'\r')
                ch = lineBreakReplacement;
            return QString(ch);
        });
        if (path) {
            std::vector<DirectField> &direct = path->fields;
            const CharMap *map = &path->map;
            // The separator joins the replaced values: only a line break in it is replaced.
            const QChar joiner =
                chSeparator == u'\n' || chSeparator == u'\r' ? lineBreakReplacement : chSeparator;
            const QByteArray separator = kvt::toAnsi(QString(joiner));
            // The true and false texts pass through the same map, so they get the same
            // replacements as values.
            const QByteArray boolTrue = map->mapped(strBoolTrue);
            const QByteArray boolFalse = map->mapped(strBoolFalse);
            DateOutput dates;
            DirectText value;
            scanRecords(*this, [&](const char *record) {
                ByteSink &out = file.bytes();
                for (std::size_t i = 0; i < direct.size(); ++i) {
                    if (i > 0)
                        out.put(separator);
                    if (direct[i].dataType() == TFieldType::ftBoolean) {
                        out.put(direct[i].logical(record) ? boolTrue : boolFalse);
                    } else {
                        direct[i].textOf(record, value);
                        appendDirect(out, value, *map, dates);
                    }
                }
                file.endBytesLine();
            });
            file.commit();
            return;
        }
        // Without a byte path each record is read through its fields. Separators are replaced per
        // value, then line breaks across the whole line.
        walkRecords(*this, [&] {
            const qsizetype lineStart = text.size();
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const TField *field = columns[i].field;
                if (i > 0)
                    text += chSeparator;
                if (field->DataType() == TFieldType::ftBoolean)
                    appendReplacing(text, field->AsBoolean() ? strBoolTrue : strBoolFalse, isSeparator,
                                    separatorReplacement);
                else
                    appendReplacing(text, field->AsString(), isSeparator, separatorReplacement);
            }
            // Line breaks in the values (and in the texts for logicals) end no line.
            QChar *line = text.data();
            for (qsizetype i = lineStart; i < text.size(); ++i)
                if (line[i] == u'\n' || line[i] == u'\r')
                    line[i] = lineBreakReplacement;
            file.endLine();
        });
        file.commit();
    });
}

bool TKVTApolloTable::SaveAsSPSS(const QString &strFileName)
{
    return runExport(*this, [&] {
        // The data file takes the command file's name with .txt, so export.sps gives export.txt. A
        // command file already ending in .txt is refused, because both would get the same name.
        const QString dataFileName = kvtdb::withoutExtension(strFileName) + QStringLiteral(".txt");
        if (dataFileName == strFileName)
            throw Exception(QStringLiteral("SPSS-Export: Die Befehlsdatei \"%1\" darf nicht die Endung .txt "
                                           "haben, die Datendatei bekäme ihren Namen.")
                                .arg(strFileName));
        const std::vector<SpssColumn> columns = spssColumns(*this);

        ExportFile commands(strFileName);
        for (const char *line : {"GET DATA", "/TYPE = TXT"})
            commands.addLine(QLatin1String(line));
        // Only the file name part of the data file is written into the command.
        commands.addLine(QStringLiteral("/FILE = \"") + kvtdb::extractFileName(dataFileName) + u'"');
        for (const char *line :
             {"/ARRANGEMENT = FIXED", "/FIRSTCASE = 1", "/IMPORTCASE = ALL", "/VARIABLES ="})
            commands.addLine(QLatin1String(line));
        for (const SpssColumn &c : columns)
            commands.addLine(spssVariableLine(c));
        commands.addLine(QStringLiteral("."));
        commands.commit();

        ExportFile data(dataFileName);
        std::vector<ExportColumn> plainColumns;
        for (const SpssColumn &c : columns)
            plainColumns.push_back(c.column);
        std::optional<DirectPath> path = directPath(
            *this, plainColumns, [](QChar ch) { return QString(ch == u'\r' || ch == u'\n' ? u'|' : ch); });
        if (path) {
            std::vector<DirectField> &direct = path->fields;
            const CharMap *map = &path->map;
            DateOutput dates;
            DirectText value;
            scanRecords(*this, [&](const char *record) {
                ByteSink &out = data.bytes();
                for (std::size_t i = 0; i < direct.size(); ++i) {
                    if (columns[i].column.letter == u'L') {
                        out.put(direct[i].logical(record) ? '1' : '0');
                        continue;
                    }
                    direct[i].textOf(record, value);
                    // length counts the characters written and sets the padding. A null value
                    // writes nothing and is padded to the full width.
                    qsizetype length = 0;
                    switch (value.kind) {
                    case DirectText::Kind::Null:
                        break;
                    case DirectText::Kind::Date:
                        length = dates.append(out, value.date, *map);
                        break;
                    case DirectText::Kind::Text:
                        length = value.text.size();
                        appendDirect(out, value, *map, dates);
                        break;
                    default:
                        length = value.size;
                        appendDirect(out, value, *map, dates);
                        break;
                    }
                    // A longer text is written whole and shifts the rest of the line.
                    if (length < columns[i].width)
                        out.fill(' ', columns[i].width - length);
                }
                data.endBytesLine();
            });
        } else {
            walkRecords(*this, [&] {
                for (const SpssColumn &c : columns)
                    appendSpssValue(data.text(), c);
                data.endLine();
            });
        }
        data.commit();
    });
}

bool TKVTApolloTable::SaveAsSQL(const QString &strFileName, const QString &strAlias, bool blnCreateNew)
{
    // The three SQL exports differ only in their dialect.
    return runExport(*this,
                     [&] { saveAsSqlScript(*this, SqlDialect::Plain, strFileName, strAlias, blnCreateNew); });
}

bool TKVTApolloTable::SaveAsMSsql(const QString &strFileName, const QString &strAlias, bool blnCreateNew)
{
    return runExport(*this,
                     [&] { saveAsSqlScript(*this, SqlDialect::MsSql, strFileName, strAlias, blnCreateNew); });
}

bool TKVTApolloTable::SaveAsMYsql(const QString &strFileName, const QString &strAlias, bool blnCreateNew)
{
    return runExport(*this,
                     [&] { saveAsSqlScript(*this, SqlDialect::MySql, strFileName, strAlias, blnCreateNew); });
}
