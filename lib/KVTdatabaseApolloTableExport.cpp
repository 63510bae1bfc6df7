// TKVTApolloTable: the text exports (separated text, SPSS command and data file, SQL scripts in
// three dialects). Each walks the records in the table's current order and filter, streams its
// lines into a file written aside and goes back to the record it stood on.

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <QDate>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------
// Writing

// Bytes gathered for a file, appended through a write pointer: the exports write several bytes per
// character of a table, and a QByteArray's bookkeeping would cost more than the bytes.
class ByteSink
{
public:
    ByteSink() : FData(kInitialCapacity) {}

    // Room for at least n more bytes; advance() takes over what was written into it.
    char *room(qsizetype n)
    {
        if (FSize + n > qsizetype(FData.size()))
            FData.resize(std::max(FData.size() * 2, std::size_t(FSize + n)));
        return FData.data() + FSize;
    }
    void advance(qsizetype n) { FSize += n; }
    void advanceTo(const char *end) { FSize = end - FData.data(); }

    void put(const char *bytes, qsizetype n)
    {
        std::memcpy(room(n), bytes, std::size_t(n));
        FSize += n;
    }
    void put(const QByteArray &bytes) { put(bytes.constData(), bytes.size()); }
    void put(char ch) { *room(1) = ch, ++FSize; }
    template <std::size_t N> void put(const char (&literal)[N]) { put(literal, qsizetype(N - 1)); }
    void fill(char ch, qsizetype n)
    {
        std::memset(room(n), ch, std::size_t(n));
        FSize += n;
    }

    const char *data() const { return FData.data(); }
    qsizetype size() const { return FSize; }
    void clear() { FSize = 0; }

private:
    static constexpr std::size_t kInitialCapacity = 1 << 21;
    std::vector<char> FData;
    qsizetype FSize = 0;
};

// A text file written aside: lines in the ANSI code page, each ended by CR LF, gathered in blocks.
// It takes its name only in commit(); destroyed before, it leaves nothing behind and an existing
// file as it was.
class ExportFile
{
public:
    explicit ExportFile(const QString &fileName) : FName(fileName), FFile(fileName)
    {
        if (!FFile.open(QIODevice::WriteOnly))
            throw EFCreateError(FName, openFailure());
        FPending.reserve(kBlockChars + 1024);
    }

    // The text gathered for the file: a line is appended to it and closed by endLine().
    QString &text() { return FPending; }

    void endLine()
    {
        FPending += QLatin1String("\r\n");
        if (FPending.size() >= kBlockChars)
            writePending();
    }

    void addLine(const QString &line)
    {
        FPending += line;
        endLine();
    }

    // The bytes gathered for the file, for writers that convert their text themselves; a line is
    // closed by endBytesLine(). Text gathered before comes first.
    ByteSink &bytes()
    {
        convertPending();
        return FBytes;
    }

    void endBytesLine()
    {
        FBytes.put("\r\n");
        if (FBytes.size() >= kBlockBytes)
            writePending();
    }

    void commit()
    {
        writePending();
        // Qt 6.4's commit() flushes without checking and would rename a file cut short (full disk,
        // size limit) into place: the flush is checked first.
        if (!FFile.flush() || FFile.error() != QFileDevice::NoError || !FFile.commit())
            throw EFCreateError(FName, writeFailure());
    }

private:
    static constexpr qsizetype kBlockChars = 1 << 16;
    static constexpr qsizetype kBlockBytes = 1 << 20;

    void convertPending()
    {
        if (FPending.isEmpty())
            return;
        FBytes.put(kvt::toAnsi(FPending));
        FPending.resize(0); // keeps the buffer
    }

    void writePending()
    {
        convertPending();
        if (FBytes.size() == 0)
            return;
        if (FFile.write(FBytes.data(), FBytes.size()) != FBytes.size())
            throw EFCreateError(FName, writeFailure());
        FBytes.clear();
    }

    QString openFailure() const
    {
        const QFileInfo folder(QFileInfo(FName).absolutePath());
        if (!folder.isDir())
            return QStringLiteral("Der Ordner \"%1\" existiert nicht.").arg(folder.filePath());
        if (!folder.isWritable())
            return QStringLiteral("Keine Schreibrechte im Ordner \"%1\".").arg(folder.filePath());
        return QStringLiteral("Die Datei kann im Ordner \"%1\" nicht angelegt werden (%2).")
            .arg(folder.filePath(), FFile.errorString());
    }

    QString writeFailure() const
    {
        return QStringLiteral("Die Datei konnte nicht vollständig geschrieben werden (%1).")
            .arg(FFile.errorString());
    }

    QString FName;
    QSaveFile FFile;
    QString FPending;
    ByteSink FBytes;
};

// ---------------------------------------------------------------------------------------------------
// The common frame

// Reports records done of the total to the table's progress handler, about a thousand times per
// export at most.
class ExportProgress
{
public:
    explicit ExportProgress(TKVTApolloTable &table)
        : FHandler(table.OnExportProgress()), FTotal(FHandler ? table.QueryRecCount() : 0),
          FStep(std::max(1, FTotal / 1000))
    {}

    void recordDone()
    {
        if (FHandler && ++FDone % FStep == 0)
            report(FDone);
    }

    // The end shows as all done, also when a filter hid some of the records.
    void finished()
    {
        if (FHandler && FReported != FTotal)
            report(FTotal);
    }

private:
    void report(int done)
    {
        FReported = done;
        FHandler(done, FTotal);
    }

    TExportProgressEvent FHandler;
    int FTotal;
    int FStep;
    int FDone = 0;
    int FReported = -1;
};

// Remembers the current record, runs the export and goes back to that record, also on failure.
template <typename Work> bool runExport(TKVTApolloTable &table, Work work)
{
    table.RequireOpen();
    const int recNo = table.RecNo();
    kvtdb::runRestoring(work, [&] { table.Go(recNo); });
    return true;
}

// Calls perRecord on every record from the first in the current order and filter.
template <typename PerRecord> void walkRecords(TKVTApolloTable &table, PerRecord perRecord)
{
    ExportProgress progress(table);
    for (table.First(); !table.Eof(); table.Next()) {
        perRecord();
        progress.recordDone();
    }
    progress.finished();
}

// One field of the table with what the engine says of it.
struct ExportColumn
{
    const TField *field;
    QString name;
    QChar letter; // the engine's type letter, upper case
    int width;
    int decimals;
};

std::vector<ExportColumn> exportColumns(const TKVTApolloTable &table)
{
    std::vector<ExportColumn> columns;
    for (const TField *field : table.Fields()) {
        const QString &name = field->FieldName();
        const QString letter = table.FieldType(name).toUpper();
        columns.push_back({field, name, letter.isEmpty() ? QChar() : letter[0], table.FieldWidth(name),
                           table.FieldDecimals(name)});
    }
    return columns;
}

// ---------------------------------------------------------------------------------------------------
// Separated text

// Where the separator stands in a text: a letter matches in either case.
class SeparatorMatch
{
public:
    explicit SeparatorMatch(QChar separator)
        : FSeparator(separator), FFolded(separator.toCaseFolded()),
          FCaseless(separator.toCaseFolded() != separator || separator.toUpper() != separator)
    {}

    bool operator()(QChar ch) const
    {
        return ch == FSeparator || (FCaseless && ch.toCaseFolded() == FFolded);
    }

private:
    QChar FSeparator;
    QChar FFolded;
    bool FCaseless;
};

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
    QString line = c.column.name + u'\t' + QString::number(c.start) + u'-' +
                   QString::number(c.start + c.width - 1) + u'\t' + spssFormat(c.column.letter) +
                   QString::number(c.width);
    if (c.column.decimals != 0)
        line += u'.' + QString::number(c.column.decimals);
    return line;
}

void appendSpssValue(QString &line, const SpssColumn &c)
{
    if (c.column.letter == u'L') {
        line += c.column.field->AsBoolean() ? u'1' : u'0';
        return;
    }
    const qsizetype begin = line.size();
    line += c.column.field->AsString();
    // A longer text is written whole and shifts the rest of the line.
    const qsizetype written = line.size() - begin;
    if (written < c.width)
        line.append(QString(c.width - written, u' '));
    QChar *text = line.data();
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
    return dialect == SqlDialect::MySql ? name : u'"' + name + u'"';
}

// A memo gets a type that holds it whole (its stored width is only that of the memo reference);
// SQL Server's double-precision type is float.
QString sqlColumnType(SqlDialect dialect, const ExportColumn &c)
{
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

// A text literal: quotes doubled. In MySQL, where the backslash escapes, backslashes are doubled
// too, and CR and LF are written as \r and \n: its command-line client reads a script line by line
// and would drop the CR of a CR LF inside a literal.
void appendQuoted(QString &literal, SqlDialect dialect, const QString &text)
{
    literal += u'\'';
    for (QChar ch : text) {
        if (dialect == SqlDialect::MySql) {
            if (ch == u'\\') {
                literal += QLatin1String("\\\\");
                continue;
            }
            if (ch == u'\r' || ch == u'\n') {
                literal += ch == u'\r' ? QLatin1String("\\r") : QLatin1String("\\n");
                continue;
            }
        }
        if (ch == u'\'')
            literal += ch;
        literal += ch;
    }
    literal += u'\'';
}

void appendDigits(QString &out, int n, int width)
{
    const QString digits = QString::number(n);
    for (qsizetype i = digits.size(); i < width; ++i)
        out += u'0';
    out += digits;
}

void appendDate(QString &out, SqlDialect dialect, const TField &field)
{
    const QDate date = dateTimeToQDate(field.AsDateTime());
    out += u'\'';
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
    explicit SqlValues(SqlDialect dialect)
        : FDialect(dialect), FDecimalSeparator(FormatSettings().DecimalSeparator)
    {}

    void appendTo(QString &out, const ExportColumn &c) const
    {
        const TField &field = *c.field;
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
            if (FDecimalSeparator != u'.')
                text.replace(FDecimalSeparator, u'.');
        }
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
    file.addLine(opening);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        appendItem(file.text(), columns[i]);
        if (i + 1 < columns.size())
            file.text() += QLatin1String(", ");
        file.endLine();
    }
    file.addLine(QStringLiteral(");"));
}

// ---------------------------------------------------------------------------------------------------
// Straight from the record bytes
//
// The walk above asks the data set's fields for every value of every record. A table whose fields
// are the engine's own (no calculated or retyped fields, no scroll events to call) is written
// straight from its record bytes instead: the same texts byte for byte, without a data-set record
// and strings per value. Characters go through tables built from the conversions the walk uses.

// What one export does to each character of a value before it is written in the ANSI code page.
using CharRule = std::function<QString(QChar)>;

QByteArray mapText(const QString &text, const CharRule &rule)
{
    QString mapped;
    mapped.reserve(text.size());
    for (QChar ch : text)
        mapped += rule(ch);
    return kvt::toAnsi(mapped);
}

// The output bytes of one character.
struct MappedChar
{
    char bytes[6];
    quint8 size;
    bool same; // the byte itself
};

// The output of each byte of the table's code page, and of each Latin-1 character, under one rule.
// Only for code pages that give one character per byte.
class CharMap
{
public:
    static std::optional<CharMap> build(int tableCodePage, CharRule rule)
    {
        if (tableCodePage == kvt::CP_UTF8)
            return std::nullopt;
        CharMap map(std::move(rule));
        for (int b = 0; b < 256; ++b) {
            const QString decoded = kvt::fromCodePage(QByteArray(1, char(b)), tableCodePage);
            if (decoded.size() != 1 || decoded[0].isSurrogate() || !map.set(map.FTable[b], decoded[0]) ||
                !map.set(map.FLatin1[b], QChar(b)))
                return std::nullopt;
            map.FChars[b] = decoded[0];
            map.FTable[b].same = map.FTable[b].size == 1 && map.FTable[b].bytes[0] == char(b);
            map.FLatin1[b].same = map.FLatin1[b].size == 1 && map.FLatin1[b].bytes[0] == char(b);
        }
        return map;
    }

    // The character a byte of the table stands for.
    QChar tableChar(char b) const { return FChars[uchar(b)]; }

    void appendTable(ByteSink &out, const char *bytes, qsizetype size) const
    {
        appendThrough(out, FTable, bytes, size);
    }
    void appendLatin1(ByteSink &out, const char *chars, qsizetype size) const
    {
        appendThrough(out, FLatin1, chars, size);
    }
    QByteArray mapped(const QString &text) const { return mapText(text, FRule); }

private:
    explicit CharMap(CharRule rule) : FRule(std::move(rule)) {}

    bool set(MappedChar &entry, QChar ch) const
    {
        const QByteArray bytes = kvt::toAnsi(FRule(ch));
        if (bytes.size() > qsizetype(sizeof entry.bytes))
            return false;
        std::memcpy(entry.bytes, bytes.constData(), std::size_t(bytes.size()));
        entry.size = quint8(bytes.size());
        return true;
    }

    // Runs of bytes that stay as they are are copied whole; a long text (a memo) goes in pieces,
    // so that the room asked for stays small.
    static void appendThrough(ByteSink &out, const MappedChar (&table)[256], const char *bytes,
                              qsizetype size)
    {
        constexpr qsizetype kPiece = 1 << 16;
        for (qsizetype pieceStart = 0; pieceStart < size; pieceStart += kPiece) {
            const qsizetype end = std::min(size, pieceStart + kPiece);
            char *to = out.room((end - pieceStart) * qsizetype(sizeof MappedChar::bytes));
            for (qsizetype i = pieceStart; i < end;) {
                qsizetype run = i;
                while (run < end && table[uchar(bytes[run])].same)
                    ++run;
                std::memcpy(to, bytes + i, std::size_t(run - i));
                to += run - i;
                for (i = run; i < end && !table[uchar(bytes[i])].same; ++i) {
                    const MappedChar &m = table[uchar(bytes[i])];
                    std::memcpy(to, m.bytes, sizeof m.bytes);
                    to += m.size;
                }
            }
            out.advanceTo(to);
        }
    }

    CharRule FRule;
    MappedChar FTable[256];
    MappedChar FLatin1[256];
    QChar FChars[256];
};

// A value's text as the data set's field gives it: nothing (a null field: an empty text), bytes of
// the table, ASCII characters, a date to be written in the short date format, or a text.
struct DirectText
{
    enum class Kind : quint8
    {
        Null,
        Table,
        Ascii,
        Date,
        Text
    };
    Kind kind = Kind::Null;
    const char *bytes = nullptr; // Table, Ascii
    qsizetype size = 0;
    char ascii[32];
    QDate date;
    QString text;
};

// The short-date texts of one export, kept for the dates met: a table holds few distinct dates
// and DateToStr is the dearest step of a record. Direct-mapped by day, so that a look-up costs one
// memory access; a text too long for a slot is made each time.
class DateOutput
{
public:
    DateOutput() : FSlots(kSlots) {}

    // Appends the date's text and returns its length in characters.
    qsizetype append(ByteSink &out, const QDate &date, const CharMap &map)
    {
        const qint64 day = date.toJulianDay();
        Slot &slot = FSlots[std::size_t(day) % kSlots];
        if (slot.day != day) {
            const QString text = DateToStr(qDateToDateTime(date));
            const QByteArray bytes = map.mapped(text);
            if (bytes.size() > qsizetype(sizeof slot.bytes) || text.size() > 255) {
                out.put(bytes);
                return text.size();
            }
            slot.day = day;
            slot.size = quint8(bytes.size());
            slot.length = quint8(text.size());
            std::memcpy(slot.bytes, bytes.constData(), std::size_t(bytes.size()));
        }
        out.put(slot.bytes, slot.size);
        return slot.length;
    }

private:
    static constexpr std::size_t kSlots = 1 << 17; // 358 years without a collision

    struct Slot
    {
        qint64 day = std::numeric_limits<qint64>::min();
        quint8 size = 0;
        quint8 length = 0;
        char bytes[22];
    };
    std::vector<Slot> FSlots;
};

// One field read from the record bytes as the data set's field reads it.
class DirectField
{
public:
    DirectField(kvt::dbf::DbfTable &engine, int fieldNo, TFieldType dataType)
        : FEngine(&engine), FField(&engine.Fields()[std::size_t(fieldNo - 1)]), FFieldNo(fieldNo),
          FDataType(dataType)
    {}

    TFieldType dataType() const { return FDataType; }

    // The field's text; a logical gives nothing (it is asked through logical()).
    void textOf(const char *record, DirectText &out)
    {
        const char *raw = record + FField->offset;
        switch (FDataType) {
        case TFieldType::ftString: {
            int n = FField->width;
            while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0'))
                --n;
            setBytes(out, DirectText::Kind::Table, raw, n);
            return;
        }
        case TFieldType::ftMemo:
            FMemo = FEngine->MemoBytes(FFieldNo, record);
            setBytes(out, DirectText::Kind::Table, FMemo.constData(), FMemo.size());
            return;
        case TFieldType::ftInteger:
        case TFieldType::ftFloat:
            numberText(raw, out);
            return;
        case TFieldType::ftDate:
            out.date = date(record);
            out.kind = out.date.isValid() ? DirectText::Kind::Date : DirectText::Kind::Null;
            return;
        default:
            out.kind = DirectText::Kind::Null;
            return;
        }
    }

    // A logical: true or false; unknown reads as false, as the field's AsBoolean gives it.
    bool logical(const char *record) const
    {
        return kvt::dbf::logicalOfLetter(record[FField->offset]).value_or(false);
    }

    // The date as the data set's date field holds it; invalid for an empty one.
    QDate date(const char *record) const
    {
        return FField->width == 8 ? kvt::dbf::parseDate8(record + FField->offset) : QDate();
    }

    // The stored digits YYYYMMDD of a valid date; null for an empty one.
    const char *dateDigits(const char *record) const
    {
        return date(record).isValid() ? record + FField->offset : nullptr;
    }

private:
    static void setBytes(DirectText &out, DirectText::Kind kind, const char *bytes, qsizetype size)
    {
        out.kind = kind;
        out.bytes = bytes;
        out.size = size;
    }

    void numberText(const char *raw, DirectText &out) const
    {
        if (plainNumberText(raw, out))
            return;
        static const kvt::dbf::MemoAccess noMemo;
        const QVariant v = kvt::dbf::decodeField(*FField, raw, 0, noMemo);
        if (v.isNull()) {
            out.kind = DirectText::Kind::Null;
            return;
        }
        if (FDataType == TFieldType::ftInteger) {
            // The data set's integer field rounds a foreign fraction.
            const int n = v.typeId() == QMetaType::LongLong ? int(v.toLongLong())
                          : v.typeId() == QMetaType::Int    ? v.toInt()
                                                            : int(std::llround(v.toDouble()));
            setBytes(out, DirectText::Kind::Ascii, out.ascii,
                     std::to_chars(out.ascii, out.ascii + sizeof out.ascii, n).ptr - out.ascii);
            return;
        }
        const double d = v.toDouble();
        if (const int length = FloatToAscii(d, FSettings, out.ascii)) {
            setBytes(out, DirectText::Kind::Ascii, out.ascii, length);
            return;
        }
        out.kind = DirectText::Kind::Text;
        out.text = FloatToStr(d, FSettings);
    }

    // The usual stored number - blanks, a sign, digits, a point and digits, not zero, at most 15
    // significant digits - reads as a double whose text (FloatToStr: 15 significant digits, no
    // trailing zeros) is the stored decimal itself: it is made from the digits. False for any
    // other number, which takes the data set's way.
    bool plainNumberText(const char *raw, DirectText &out) const
    {
        const char *begin = raw;
        const char *end = raw + FField->width;
        while (begin < end && (*begin == ' ' || *begin == '\0'))
            ++begin;
        while (end > begin && (end[-1] == ' ' || end[-1] == '\0'))
            --end;
        if (begin == end) {
            out.kind = DirectText::Kind::Null;
            return true;
        }
        const bool negative = *begin == '-';
        if (negative || *begin == '+')
            ++begin;
        const char *whole = begin;
        while (begin < end && *begin >= '0' && *begin <= '9')
            ++begin;
        const char *wholeEnd = begin;
        const char *fraction = wholeEnd;
        if (begin < end && *begin == '.') {
            fraction = ++begin;
            while (begin < end && *begin >= '0' && *begin <= '9')
                ++begin;
            if (begin == fraction || FDataType == TFieldType::ftInteger)
                return false;
        }
        const char *fractionEnd = begin;
        if (begin != end || whole == wholeEnd)
            return false;
        while (whole < wholeEnd && *whole == '0')
            ++whole;
        while (fractionEnd > fraction && fractionEnd[-1] == '0')
            --fractionEnd;
        // Significant digits, and leading zeros of a fraction below 1 (at most 3: from 0.0001 on).
        const char *firstFraction = fraction;
        if (whole == wholeEnd)
            while (firstFraction < fractionEnd && *firstFraction == '0')
                ++firstFraction;
        const qsizetype significant = (wholeEnd - whole) + (fractionEnd - firstFraction);
        if (significant == 0 || significant > 15 || (whole == wholeEnd && firstFraction - fraction > 3) ||
            FDecimalSeparator >= 0x80)
            return false;
        char *to = out.ascii;
        if (negative)
            *to++ = '-';
        if (whole == wholeEnd)
            *to++ = '0';
        to = std::copy(whole, wholeEnd, to);
        if (fractionEnd > fraction) {
            *to++ = char(FDecimalSeparator);
            to = std::copy(fraction, fractionEnd, to);
        }
        setBytes(out, DirectText::Kind::Ascii, out.ascii, to - out.ascii);
        return true;
    }

    kvt::dbf::DbfTable *FEngine;
    const kvt::dbf::FieldDef *FField;
    int FFieldNo;
    TFieldType FDataType;
    const TFormatSettings &FSettings = FormatSettings();
    char16_t FDecimalSeparator = FSettings.DecimalSeparator.unicode();
    QByteArray FMemo;
};

// The data set's type of an engine field the direct path reads; ftUnknown for the others.
TFieldType directTypeOf(const kvt::dbf::FieldDef &f)
{
    switch (f.type) {
    case 'C':
        return TFieldType::ftString;
    case 'N':
        return f.decimals == 0 && f.width <= 9 ? TFieldType::ftInteger : TFieldType::ftFloat;
    case 'L':
        return TFieldType::ftBoolean;
    case 'D':
        return TFieldType::ftDate;
    case 'M':
        return TFieldType::ftMemo;
    default:
        return TFieldType::ftUnknown;
    }
}

// The fields for the direct path; none when the table needs the walk through the data set.
std::vector<DirectField> directFields(TKVTApolloTable &table, const std::vector<ExportColumn> &columns)
{
    kvt::dbf::DbfTable &engine = table.Engine();
    if (table.BeforeScroll() || table.AfterScroll() || table.OnCalcFields() ||
        int(columns.size()) != engine.FieldCount() || engine.CodePage() == kvt::CP_UTF8)
        return {};
    std::vector<DirectField> fields;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TField &field = *columns[i].field;
        const kvt::dbf::FieldDef &def = engine.Fields()[i];
        const TFieldType type = directTypeOf(def);
        if (field.FieldKind() != TFieldKind::fkData || field.FieldNo() != int(i) + 1 ||
            type == TFieldType::ftUnknown || field.DataType() != type ||
            columns[i].letter != QChar::fromLatin1(def.type))
            return {};
        fields.emplace_back(engine, int(i) + 1, type);
    }
    return fields;
}

// Calls perRecord with the bytes of every record from the first in the current order and filter.
template <typename PerRecord> void scanRecords(TKVTApolloTable &table, PerRecord perRecord)
{
    ExportProgress progress(table);
    table.First(); // as the walk: a pending change is posted first
    table.Engine().ScanRecords([&](const char *record) {
        perRecord(record);
        progress.recordDone();
    });
    progress.finished();
}

// Appends a value's text through the export's map.
void appendDirect(ByteSink &out, const DirectText &t, const CharMap &map, DateOutput &dates)
{
    switch (t.kind) {
    case DirectText::Kind::Null:
        return;
    case DirectText::Kind::Table:
        map.appendTable(out, t.bytes, t.size);
        return;
    case DirectText::Kind::Ascii:
        map.appendLatin1(out, t.bytes, t.size);
        return;
    case DirectText::Kind::Date:
        dates.append(out, t.date, map);
        return;
    case DirectText::Kind::Text:
        out.put(map.mapped(t.text));
        return;
    }
}

// What appendQuoted does to one character of a literal.
CharRule quotedRule(SqlDialect dialect)
{
    return [dialect](QChar ch) -> QString {
        if (dialect == SqlDialect::MySql) {
            if (ch == u'\\')
                return QStringLiteral("\\\\");
            if (ch == u'\r')
                return QStringLiteral("\\r");
            if (ch == u'\n')
                return QStringLiteral("\\n");
        }
        if (ch == u'\'')
            return QStringLiteral("''");
        return QString(ch);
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
            const char *digits = field.dateDigits(record);
            if (!digits) {
                out.put("null");
                return;
            }
            const char *year = digits, *month = digits + 4, *day = digits + 6;
            const bool plain = FDialect == SqlDialect::Plain;
            const char separator = plain ? '/' : '-';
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
        if (letter == u'N' && FDialect != SqlDialect::Plain) {
            if (FText.kind == DirectText::Kind::Null) {
                out.put("null");
                return;
            }
            decimalPoint(FText);
        }
        if (isNullWord(FText)) {
            out.put("null");
            return;
        }
        out.put('\'');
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
    DirectText FText;
    DateOutput FDates;
};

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
        if (dialect == SqlDialect::Plain)
            file.addLine(QStringLiteral("COMMIT;"));
    }
    const QString insert = QStringLiteral("INSERT INTO ") + target + QStringLiteral(" VALUES (");
    std::vector<DirectField> direct = directFields(table, columns);
    std::optional<CharMap> map;
    if (!direct.empty())
        map = CharMap::build(table.Engine().CodePage(), quotedRule(dialect));
    if (map) {
        const QByteArray insertLine = kvt::toAnsi(insert);
        DirectSqlValues values(dialect, std::move(*map));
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
        const QChar separatorReplacement = chSeparator == u'_' ? u'|' : u'_';
        const QChar lineBreakReplacement = chSeparator == u'|' ? u',' : u'|';
        const std::vector<ExportColumn> columns = exportColumns(*this);
        ExportFile file(strFileName);
        QString &text = file.text();
        if (blnMitFeldNamen) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i > 0)
                    text += chSeparator;
                appendReplacing(text, columns[i].name, isSeparator, separatorReplacement);
            }
            file.endLine();
        }
        std::vector<DirectField> direct = directFields(*this, columns);
        std::optional<CharMap> map;
        if (!direct.empty())
            map = CharMap::build(Engine().CodePage(), [&](QChar ch) {
                if (isSeparator(ch))
                    ch = separatorReplacement;
                if (ch == u'\n' || ch == u'\r')
                    ch = lineBreakReplacement;
                return QString(ch);
            });
        if (map) {
            // The separator joins the replaced values: only a line break in it is replaced.
            const QChar joiner =
                chSeparator == u'\n' || chSeparator == u'\r' ? lineBreakReplacement : chSeparator;
            const QByteArray separator = kvt::toAnsi(QString(joiner));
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
        const QString dataFileName = kvtdb::withoutExtension(strFileName) + QStringLiteral(".txt");
        if (dataFileName == strFileName)
            throw Exception(QStringLiteral("SPSS-Export: Die Befehlsdatei \"%1\" darf nicht die Endung .txt "
                                           "haben, die Datendatei bekäme ihren Namen.")
                                .arg(strFileName));
        const std::vector<SpssColumn> columns = spssColumns(*this);

        ExportFile commands(strFileName);
        for (const char *line : {"GET DATA", "/TYPE = TXT"})
            commands.addLine(QLatin1String(line));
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
        std::vector<DirectField> direct = directFields(*this, plainColumns);
        std::optional<CharMap> map;
        if (!direct.empty())
            map = CharMap::build(Engine().CodePage(),
                                 [](QChar ch) { return QString(ch == u'\r' || ch == u'\n' ? u'|' : ch); });
        if (map) {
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
