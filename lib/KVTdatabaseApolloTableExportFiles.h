#pragma once

// What the exports of TKVTApolloTable share: the file written aside, the progress reports, the
// frame that goes back to the record the table stood on, and the columns with what the engine
// says of them. Only for KVTdatabaseApolloTableExport*.cpp.

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kvtdb::exporting {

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
    static constexpr std::size_t kInitialCapacity = 1 << 16; // grows to a block of the file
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

inline std::vector<ExportColumn> exportColumns(const TKVTApolloTable &table)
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

} // namespace kvtdb::exporting
