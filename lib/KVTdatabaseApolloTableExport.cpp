// TKVTApolloTable: the text exports (separated text, SPSS command and data file, SQL scripts in
// three dialects). Each walks the records in the table's current order and filter, streams its
// lines into a file written aside and goes back to the record it stood on.

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <QDate>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------
// Writing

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

    void writePending()
    {
        if (FPending.isEmpty())
            return;
        const QByteArray bytes = kvt::toAnsi(FPending);
        FPending.resize(0); // keeps the buffer
        if (FFile.write(bytes) != bytes.size())
            throw EFCreateError(FName, writeFailure());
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
    const SqlValues values(dialect);
    walkRecords(table, [&] {
        addStatement(file, insert, columns,
                     [&](QString &out, const ExportColumn &c) { values.appendTo(out, c); });
    });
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
        walkRecords(*this, [&] {
            for (const SpssColumn &c : columns)
                appendSpssValue(data.text(), c);
            data.endLine();
        });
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
