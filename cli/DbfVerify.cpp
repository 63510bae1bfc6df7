/*
 * Checks a table for damage and collects findings into a VerifyReport, each with a place label and
 * German text, as either damage or notes. verifyTable runs the checks in a fixed order. It first
 * compares the file length with the header, then decides once which field types can be read at
 * all. Next it checks every record, deleted ones included, and last the tags of the index file.
 * One engine is shared throughout. checkRecord and expectedEntries move its record pointer with
 * Go, and both rely on verifyTable having switched showDeleted on.
 */
#include "cli/DbfVerify.h"

#include "lib/KVTdatabase.h"
#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/DbfIndex.h"
#include "platform/dbf/DbfTable.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kvt::cli {

namespace {

using kvt::dbf::DbfTable;
using kvt::dbf::FieldDef;

// ---------------------------------------------------------------------------------------------
// The file against its header

void checkFileLength(const TableFile &file, VerifyReport &report)
{
    const kvt::dbf::DbfHeader &h = file.header;
    // Example: a header length of 97, a record length of 20 and 3 records expect 60 bytes of data.
    // With a file size of 150 the data is 53, so whole is 2 and cut is 13, and record 3 is
    // reported as breaking off after 13 of 20 bytes.
    const qint64 data = file.size - h.headerLength;
    const qint64 expected = qint64(h.recordCount) * h.recordLength;
    if (data < expected) {
        // A file shorter than its own header gives negative data, which is clamped to 0 whole
        // records.
        const qint64 whole = qMax<qint64>(0, data) / h.recordLength;
        QString what = QStringLiteral("Die Datei ist zu kurz: der Kopf nennt %1 Datensätze, vollständig "
                                      "vorhanden sind %2.")
                           .arg(h.recordCount)
                           .arg(whole);
        const qint64 cut = qMax<qint64>(0, data) % h.recordLength;
        if (cut > 0)
            what += QStringLiteral(" Datensatz %1 bricht nach %2 von %3 Bytes ab.")
                        .arg(whole + 1)
                        .arg(cut)
                        .arg(h.recordLength);
        report.damage.push_back({QStringLiteral("Datei"), what});
        return;
    }
    // One byte more is the end-of-file mark; whole records more are records the header does not
    // count, which no reader sees.
    const qint64 extra = data - expected;
    // With a record length of 20, an extra of 41 is damage naming 2 uncounted records. An extra of
    // 5 is only a note, and an extra of 0 or 1 is not reported.
    if (extra >= h.recordLength)
        report.damage.push_back(
            {QStringLiteral("Datei"),
             QStringLiteral("Hinter dem letzten gezählten Datensatz (%1) stehen %2 Bytes, so viel wie %3 "
                            "weitere Datensätze, die der Kopf nicht zählt.")
                 .arg(h.recordCount)
                 .arg(extra)
                 .arg(extra / h.recordLength)});
    else if (extra > 1)
        report.notes.push_back({QStringLiteral("Datei"),
                                QStringLiteral("Hinter dem letzten Datensatz stehen %1 Bytes mehr als die "
                                               "Endemarke.")
                                    .arg(extra)});
}

// ---------------------------------------------------------------------------------------------
// Records and memos

// Fields whose type the engine cannot read: each is named once instead of failing every record.
std::vector<bool> readableFields(const DbfTable &engine, int codePage, VerifyReport &report)
{
    // Holds one flag per field, in engine.Fields() order; checkRecord indexes it by the same
    // position.
    std::vector<bool> readable;
    for (const FieldDef &f : engine.Fields()) {
        QByteArray blank(f.width, ' ');
        kvt::dbf::blankField(f, blank.data());
        bool ok = true;
        try {
            // A blanked value is decoded with a default MemoAccess. A type that throws even on
            // blank input would throw on every record, so it is named once here.
            kvt::dbf::decodeField(f, blank.constData(), codePage, kvt::dbf::MemoAccess{});
        } catch (const EApolloError &) {
            ok = false;
            report.notes.push_back({QStringLiteral("Feld %1").arg(f.name),
                                    QStringLiteral("Den Typ \"%1\" liest kvt nicht; seine Werte bleiben "
                                                   "ungeprüft.")
                                        .arg(QString(QLatin1Char(f.type)))});
        }
        readable.push_back(ok);
    }
    return readable;
}

// A value the engine reads as empty although bytes are stored: a number that is none ("*****"), a
// date that is none, a logical letter that means nothing ("?" is FoxPro's own "unknown").
bool storedButUnreadable(const FieldDef &f, const QByteArray &raw, const QVariant &value)
{
    // A non-null value never counts, and neither does a memo field.
    if (!value.isNull() || isMemoType(f))
        return false;
    if (f.type == 'L' && raw.startsWith('?'))
        return false;
    // Example: a numeric "*****" decodes to null but trims to non-empty, so it is damage. Bytes
    // that are all spaces or all NUL are a genuinely empty value.
    return !raw.trimmed().isEmpty() && raw.count('\0') != raw.size();
}

void checkRecord(DbfTable &engine, quint32 recNo, const std::vector<bool> &readable, VerifyReport &report)
{
    engine.Go(recNo);
    const QByteArray record = engine.ApolloGetRecord();
    const QString where = QStringLiteral("Datensatz %1").arg(recNo);
    // Byte 0 of a record is its deletion mark; an empty record skips this test.
    if (!record.isEmpty() && record[0] != ' ' && record[0] != '*')
        report.damage.push_back(
            {where, QStringLiteral("Die Löschmarke ist weder Leerzeichen noch \"*\" (Byte 0x%1).")
                        .arg(quint8(record[0]), 2, 16, QLatin1Char('0'))});
    const std::vector<FieldDef> &fields = engine.Fields();
    for (int i = 0; i < int(fields.size()); ++i) {
        if (!readable[size_t(i)])
            continue;
        const FieldDef &f = fields[size_t(i)];
        const QString field = QStringLiteral("%1, Feld %2").arg(where, f.name);
        const bool memo = kvt::dbf::isMemoType(f);
        try {
            // GetValue and IsBlank count fields from 1, while the loop and readable count from 0.
            const QVariant value = engine.GetValue(i + 1);
            // Only memo fields that are not blank add to the memo count.
            if (memo && !engine.IsBlank(i + 1))
                ++report.memos;
            // The raw bytes are cut from the record by the field's offset and width, for the
            // report and the emptiness test.
            const QByteArray raw = record.mid(f.offset, f.width);
            if (storedButUnreadable(f, raw, value))
                report.damage.push_back({field, QStringLiteral("\"%1\" ist kein gültiger Wert des Typs %2.")
                                                    .arg(kvt::fromCodePage(raw, engine.CodePage()).trimmed(),
                                                         QString(QLatin1Char(f.type)))});
        } catch (const EApolloError &error) {
            // An engine error on one field is recorded, and the loop goes on with the next field.
            report.damage.push_back({field, error.Message()});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Index tags

struct Entries
{
    // keys holds every entry's key back to back, keyWidth bytes each; recs holds the matching
    // record numbers at the same positions.
    int keyWidth = 0;
    std::vector<char> keys;
    std::vector<quint32> recs;
};

// The entries the tag must hold: every record's key (deleted ones too), in key order and within
// equal keys in record order, as the engine keeps them.
Entries expectedEntries(DbfTable &engine, const kvt::dbf::StoredTag &stored)
{
    const kvt::dbf::TagKeys probe(stored.def, stored.keyType, stored.keyWidth);
    std::vector<QByteArray> keys;
    const quint32 count = engine.QueryRecCount();
    keys.reserve(count);
    // Every record from 1 to the count is keyed by evaluating the tag's expression on it.
    for (quint32 r = 1; r <= count; ++r) {
        engine.Go(r);
        keys.push_back(probe.makeKey(engine.Evaluate(stored.def.expression), engine.CodePage()));
    }
    // order holds 1-based record numbers. stable_sort keeps equal keys in ascending record order:
    // keys "B", "A", "B" for records 1 to 3 give the order 2, 1, 3.
    std::vector<quint32> order(count);
    std::iota(order.begin(), order.end(), 1U);
    std::stable_sort(order.begin(), order.end(), [&keys](quint32 a, quint32 b) {
        return std::memcmp(keys[a - 1].constData(), keys[b - 1].constData(), size_t(keys[a - 1].size())) < 0;
    });
    Entries entries;
    entries.keyWidth = stored.keyWidth;
    for (quint32 r : order) {
        entries.keys.insert(entries.keys.end(), keys[r - 1].begin(), keys[r - 1].end());
        entries.recs.push_back(r);
    }
    return entries;
}

// Empty when the stored tag holds exactly the expected entries, else what differs first.
QString entryDifference(const kvt::dbf::StoredTag &stored, const Entries &expected)
{
    // A differing entry count is reported before any key comparison.
    if (stored.recs.size() != expected.recs.size())
        return QStringLiteral("Sie hat %1 Einträge, die Tabelle %2 Datensätze.")
            .arg(stored.recs.size())
            .arg(expected.recs.size());
    const size_t width = size_t(stored.keyWidth);
    // Entries are compared position by position, and the first position whose key or record number
    // differs is reported, counted from 1.
    for (size_t i = 0; i < stored.recs.size(); ++i) {
        const bool sameKey =
            std::memcmp(stored.keys.data() + i * width, expected.keys.data() + i * width, width) == 0;
        if (stored.recs[i] != expected.recs[i] || !sameKey)
            return QStringLiteral("Ihr Eintrag %1 (Datensatz %2) passt nicht zu den Datensätzen; erwartet "
                                  "war Datensatz %3.")
                .arg(i + 1)
                .arg(stored.recs[i])
                .arg(expected.recs[i]);
    }
    return QString();
}

void checkIndex(DbfTable &engine, const TableFile &file, VerifyReport &report)
{
    kvt::dbf::FileSystem &files = kvt::dbf::FileSystem::posix();
    const QString indexFile = kvt::dbf::indexFileNameFor(file.fileName);
    // A table without an index file has nothing to check here.
    if (!files.exists(indexFile))
        return;
    // The cipher is only built for encrypted tables; otherwise a null pointer is passed to the
    // reader.
    std::unique_ptr<kvt::dbf::DbfCipher> cipher;
    if (engine.IsEncrypted())
        cipher = std::make_unique<kvt::dbf::DbfCipher>(TablePassword(), file.header.salt);
    const auto stored = kvt::dbf::readIndexFile(files, indexFile, cipher.get());
    const QString whereFile = QStringLiteral("Indexdatei %1").arg(indexFile);
    // An unreadable or checksum-failing index file is one finding for the whole file, and its tags
    // are not examined.
    if (!stored) {
        report.damage.push_back({whereFile, QStringLiteral("Ihre Marken sind nicht lesbar; die Tabelle wird "
                                                           "ohne sie geöffnet.")});
        return;
    }
    if (!stored->entriesValid) {
        report.damage.push_back({whereFile, QStringLiteral("Die Prüfsumme stimmt nicht: der Inhalt ist "
                                                           "beschädigt. \"kvt dbf reindex\" baut die Marken "
                                                           "neu auf.")});
        return;
    }
    const kvt::dbf::FileAccess::Stamp now = files.openExisting(file.fileName, false)->stamp();
    // A tag counts as current only when both the stored record count and the table file's stamp
    // match now.
    const bool current = stored->stamp.recordCount == engine.QueryRecCount() && stored->stamp.table == now;
    for (const kvt::dbf::StoredTag &tag : stored->tags) {
        const QString where = QStringLiteral("Indexmarke %1").arg(tag.def.name);
        ++report.tags;
        // A tag for which the engine reports area 0 is reported and skipped.
        if (engine.TagArea(tag.def.name) == 0) {
            report.damage.push_back({where, QStringLiteral("Ihr Ausdruck \"%1\" passt nicht zur Tabelle; sie "
                                                           "wird verworfen.")
                                                .arg(tag.def.expression)});
            continue;
        }
        // Stale tags are not compared entry by entry.
        if (!current) {
            report.damage.push_back(
                {where, QStringLiteral("Nicht aktuell: sie wurde für einen anderen Stand der Tabelle "
                                       "geschrieben (%1 Datensätze). \"kvt dbf reindex\" baut sie neu auf.")
                            .arg(stored->stamp.recordCount)});
            continue;
        }
        // expectedEntries re-reads every record for each tag, so the cost grows with tags times
        // records.
        const QString difference = entryDifference(tag, expectedEntries(engine, tag));
        if (!difference.isEmpty())
            report.damage.push_back(
                {where, difference + QStringLiteral(" \"kvt dbf reindex\" baut sie neu auf.")});
    }
}

} // namespace

VerifyReport verifyTable(DbfTable &engine, const TableFile &file,
                         const std::function<void(qint64, qint64)> &progress)
{
    VerifyReport report;
    // The length check uses only the header and the size, before the engine reads anything.
    checkFileLength(file, report);
    // Turns deleted records on, so the record loop and the expected index entries include them.
    engine.setShowDeleted(true);
    const std::vector<bool> readable = readableFields(engine, engine.CodePage(), report);
    report.records = engine.QueryRecCount();
    for (quint32 r = 1; r <= report.records; ++r) {
        checkRecord(engine, r, readable, report);
        // The callback gets the record just checked and the total, once per record.
        progress(r, report.records);
    }
    checkIndex(engine, file, report);
    return report;
}

} // namespace kvt::cli
