// Table exports of foreign tables: a table of plain fields is written straight from its record
// bytes, any other through the data set's fields record by record. Both ways must give the same
// files, or fail with the same message. Input as fuzz_dbf_reader's: two little-endian 16-bit
// lengths, the table file, the memo file; the last byte chooses the export (bits 0-2: CSV with
// one of four separators, SPSS, the three SQL dialects), opening exclusive (bit 3), the regional
// settings (bit 4: German, or points and month names) and the ANSI code page (bit 5: UTF-8).

#include "fuzz/FuzzSupport.h"
#include "lib/KVTdatabase.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <QFileInfo>
#include <QtEndian>

#include <functional>

namespace {

using Export = std::function<void(TKVTApolloTable &, const QString &)>;

Export chooseExport(quint8 choice)
{
    switch (choice % 8) {
    case 4:
        return [](TKVTApolloTable &t, const QString &f) { t.SaveAsSPSS(f); };
    case 5:
        return [](TKVTApolloTable &t, const QString &f) { t.SaveAsSQL(f, QStringLiteral("t"), true); };
    case 6:
        return [](TKVTApolloTable &t, const QString &f) { t.SaveAsMSsql(f, QStringLiteral("t"), true); };
    case 7:
        return [](TKVTApolloTable &t, const QString &f) { t.SaveAsMYsql(f, QStringLiteral("t"), true); };
    default: {
        static const QChar separators[] = {u';', u'e', u'\n', u'\''};
        const QChar separator = separators[choice % 4];
        return [separator](TKVTApolloTable &t, const QString &f) {
            t.SaveAsCSV(f, separator, true, QStringLiteral("J;a"), QStringLiteral("N\r\ne"));
        };
    }
    }
}

// The files of one export (SPSS: both), or its error.
QByteArray exportOnce(TKVTApolloTable &table, const Export &run)
{
    const QString target = kvt::fuzz::scratchFile(QStringLiteral("out.sps"));
    const QString data = kvt::fuzz::scratchFile(QStringLiteral("out.txt"));
    QFile::remove(target);
    QFile::remove(data);
    try {
        run(table, target);
    } catch (const Exception &e) {
        return "Fehler: " + e.Message().toUtf8();
    }
    QByteArray bytes = kvt::readFileBytes(target);
    if (QFileInfo::exists(data))
        bytes += "\n--- Daten ---\n" + kvt::readFileBytes(data);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kvt::fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const size_t tableLength = std::min<size_t>(size - 5, qFromLittleEndian<quint16>(data));
    const size_t memoLength = std::min<size_t>(size - 5 - tableLength, qFromLittleEndian<quint16>(data + 2));
    const quint8 flags = data[size - 1];
    kvt::fuzz::writeScratch(QStringLiteral("t.dbf"), kvt::fuzz::bytes(data + 4, tableLength));
    const QByteArray memo = kvt::fuzz::bytes(data + 4 + tableLength, memoLength);
    kvt::fuzz::writeScratch(QStringLiteral("t.fpt"), memo); // FoxPro
    kvt::fuzz::writeScratch(QStringLiteral("t.dbt"), memo); // dBase
    QFile::remove(kvt::fuzz::scratchFile(QStringLiteral("t.kvx")));

    kvt::setAnsiCodePage(flags & 0x20 ? kvt::CP_UTF8 : kvt::CP_WINDOWS_1252);
    TFormatSettings format = TFormatSettings::german();
    if (flags & 0x10) {
        format.DecimalSeparator = u'.';
        format.ShortDateFormat = QStringLiteral("d. MMMM yyyy");
    }
    setFormatSettings(format);

    TKVTApolloTable table;
    table.setLogMode(TLogMode::lmOff);
    table.setDatabaseName(kvt::fuzz::scratchFolder());
    table.setTableName(QStringLiteral("t.dbf"));
    table.setExclusive(flags & 0x08);
    try {
        table.Open();
    } catch (const Exception &) {
        return 0;
    }
    const Export run = chooseExport(flags & 0x07);
    const QByteArray direct = exportOnce(table, run);
    table.setAfterScroll([](TDataSet *) {}); // takes the way through the fields
    const QByteArray walked = exportOnce(table, run);
    kvt::fuzz::require(
        direct == walked, "Export direkt und feldweise verschieden",
        QString::fromLatin1(direct.toPercentEncoding(" ;") + "\n---\n" + walked.toPercentEncoding(" ;")));
    return 0;
}
