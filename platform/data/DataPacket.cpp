/*
 * Turns a field definition list and its record buffers into the binary data packet and back.
 * writeDataPacket always writes the current version: it picks one encoding per column from the
 * field type through encodingOf, then writes each record as a null bitmap followed by its non-null
 * values. readDataPacket picks encodings by the packet's own version, so version 1 packets decode
 * decimals and variant-like fields differently. Reading builds local columns and rows first and
 * only then replaces defs and records, so an EReadError leaves both untouched. Byte-level work
 * goes to Reader and Writer, and tagged and legacy values go to DataPacketValues.
 */
#include "platform/data/DataPacket.h"

#include "platform/data/DataPacketValues.h"
#include "platform/rtl/Exceptions.h"

#include <limits>

namespace {

using kvt::packet::Reader;
using kvt::packet::Writer;

// The array holds exactly four characters with no terminating zero; it is only ever appended with
// a length of 4 and compared with memcmp over 4 bytes.
constexpr char kMagic[4] = {'K', 'V', 'T', 'D'};
// Version 1 stored decimals as doubles and the values of variant-like fields as QDataStream bytes;
// version 2 tags both with a kind of our own (DataPacketValues.h). Version 1 packets are still read.
constexpr quint8 kFirstVersion = 1;
constexpr quint8 kVersion = 2;

// The encoding is never stored in the packet. Writer and reader must each derive the same one from
// the field type and the packet version, so changing encodingOf changes the format.
enum class Encoding : quint8
{
    Text,
    Integer,
    Boolean,
    Double,
    Bytes,
    Tagged,       // a kind byte, then the value in that kind's form
    LegacyStream, // version 1: varint length + QDataStream (Qt 6.4) serialisation of a QVariant
};

// The BCD test runs first, so decimals get their version-dependent form before any other category
// is tried.
Encoding encodingOf(TFieldType type, quint8 version)
{
    // Decimals were doubles in version 1; now their exact text (the buffer's form) is tagged.
    if (isBcdFieldType(type))
        return version == kFirstVersion ? Encoding::Double : Encoding::Tagged;
    if (isTextFieldType(type))
        return Encoding::Text;
    if (isIntegerFieldType(type) || type == TFieldType::ftLargeint || type == TFieldType::ftLongWord)
        return Encoding::Integer;
    if (type == TFieldType::ftBoolean)
        return Encoding::Boolean;
    if (isFloatFieldType(type) || isDateTimeFieldType(type))
        return Encoding::Double;
    if (isBinaryFieldType(type))
        return Encoding::Bytes;
    // Any type outside the categories above, such as ftVariant, falls through to here: the
    // QDataStream form in version 1, a tagged value from version 2 on.
    return version == kFirstVersion ? Encoding::LegacyStream : Encoding::Tagged;
}

// fieldName is used only for the EWriteError message that writeTagged raises for a value it cannot
// store.
void writeValue(Writer &w, Encoding encoding, const QVariant &v, const QString &fieldName)
{
    switch (encoding) {
    case Encoding::Text:
        w.text(v.toString());
        break;
    case Encoding::Integer:
        w.zigzag(v.toLongLong());
        break;
    case Encoding::Boolean:
        w.byte(v.toBool() ? 1 : 0);
        break;
    case Encoding::Double:
        w.float64(v.toDouble());
        break;
    case Encoding::Bytes:
        w.bytes(v.toByteArray());
        break;
    case Encoding::Tagged:
        kvt::packet::writeTagged(w, v, fieldName);
        break;
    case Encoding::LegacyStream:
        // writeDataPacket passes kVersion to encodingOf, so LegacyStream is never chosen when
        // writing.
        Q_UNREACHABLE(); // only read
    }
}

// A decimal in the form the field's buffer holds, whether it was written as a number (version 1
// always did) or as a decimal text.
QVariant asBufferValue(TFieldType type, const QVariant &value)
{
    // A failed conversion becomes EReadError, so callers of readDataPacket see a single exception
    // type for any bad packet.
    try {
        return toBufferValue(type, value);
    } catch (const EConvertError &error) {
        Reader::fail(error.Message());
    }
}

QVariant readValue(Reader &r, Encoding encoding, TFieldType type)
{
    switch (encoding) {
    case Encoding::Text:
        return r.text();
    case Encoding::Integer: {
        const qint64 n = r.zigzag();
        // ftLargeint and ftLongWord keep the full 64-bit value. Other integer types must fit int:
        // 3000000000 is accepted for ftLargeint but rejected for ftInteger.
        if (type == TFieldType::ftLargeint || type == TFieldType::ftLongWord)
            return n;
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            Reader::fail(QStringLiteral("Ganzzahl außerhalb des Bereichs"));
        return int(n);
    }
    case Encoding::Boolean:
        return r.byte() != 0;
    case Encoding::Double: {
        const double d = r.float64();
        return isBcdFieldType(type) ? asBufferValue(type, d) : QVariant(d);
    }
    case Encoding::Bytes:
        return r.bytes();
    case Encoding::Tagged: {
        const QVariant v = kvt::packet::readTagged(r);
        return isBcdFieldType(type) ? asBufferValue(type, v) : v;
    }
    case Encoding::LegacyStream:
        // The varint length bounds a copied slice, so the nested legacy parser cannot read past
        // this value, and the outer reader moves past it exactly.
        return kvt::packet::readLegacyVariant(r.slice(r.varint()));
    }
    return QVariant();
}

// A field definition as read from the packet, held locally until the whole packet has passed its
// checks.
struct Column
{
    QString name;
    TFieldType type;
    int size;
    bool required;
    int precision;
};

} // namespace

QByteArray writeDataPacket(const TFieldDefs &defs, const std::vector<TRecordBuffer> &records)
{
    QByteArray out;
    Writer w(out);
    // The magic goes straight into out, and the Writer appends to the same array, so the bytes
    // stay in order.
    out.append(kMagic, 4);
    w.byte(kVersion);
    w.byte(0);
    const int count = defs.Count();
    w.varint(quint64(count));
    std::vector<Encoding> encodings;
    for (int i = 0; i < count; ++i) {
        const TFieldDef *def = defs.Items(i);
        w.text(def->Name());
        w.byte(quint8(def->DataType()));
        // Size and precision are written as unsigned varints, so negative values are stored as 0.
        w.varint(quint64(std::max(0, def->Size())));
        w.byte(def->Required() ? 1 : 0);
        w.varint(quint64(std::max(0, def->Precision())));
        encodings.push_back(encodingOf(def->DataType(), kVersion));
    }
    w.varint(quint64(records.size()));
    // One bit per field, rounded up to whole bytes: 9 fields give (9 + 7) / 8 = 2 bytes, and field
    // 8 is bit 0 of byte 1.
    const qsizetype mapSize = (count + 7) / 8;
    QByteArray nullMap(mapSize, '\0');
    for (const TRecordBuffer &record : records) {
        // One map is reused for every record, so it must be cleared each time.
        nullMap.fill('\0');
        // An invalid QVariant is the null marker: its bit is set and no value is written for it.
        for (int i = 0; i < count; ++i)
            if (!record[size_t(i)].isValid())
                nullMap[i / 8] = char(quint8(nullMap[i / 8]) | (1u << (i % 8)));
        out.append(nullMap);
        // Only non-null values follow the map, so a reader must consult the map to know which
        // values come next.
        for (int i = 0; i < count; ++i)
            if (record[size_t(i)].isValid())
                writeValue(w, encodings[size_t(i)], record[size_t(i)], defs.Items(i)->Name());
    }
    return out;
}

void readDataPacket(const QByteArray &packet, TFieldDefs &defs, std::vector<TRecordBuffer> &records)
{
    Reader r(packet);
    char magic[4];
    r.raw(magic, 4);
    if (std::memcmp(magic, kMagic, 4) != 0)
        Reader::fail(QStringLiteral("Kennung fehlt"));
    const quint8 version = r.byte();
    if (version != kVersion && version != kFirstVersion)
        Reader::fail(QStringLiteral("Version %1 wird nicht unterstützt").arg(version));
    r.byte(); // flags
    const quint64 count = r.varint();
    // Every field definition takes at least one byte, so a larger count cannot be right. The check
    // rejects it before the loop runs.
    if (count > quint64(r.left()))
        Reader::fail(QStringLiteral("Feldanzahl"));
    std::vector<Column> columns;
    for (quint64 i = 0; i < count; ++i) {
        Column c;
        c.name = r.text();
        const quint8 type = r.byte();
        // Ordinals at or above kFieldTypeCount are rejected, so the cast below stays within
        // TFieldType.
        if (type >= kFieldTypeCount)
            Reader::fail(QStringLiteral("unbekannter Feldtyp %1").arg(type));
        c.type = TFieldType(type);
        const quint64 size = r.varint();
        c.required = (r.byte() & 1) != 0;
        const quint64 precision = r.varint();
        if (size > quint64(std::numeric_limits<int>::max()) ||
            precision > quint64(std::numeric_limits<int>::max()))
            Reader::fail(QStringLiteral("Feldgröße"));
        c.size = int(size);
        c.precision = int(precision);
        if (c.name.isEmpty())
            Reader::fail(QStringLiteral("Feldname fehlt"));
        // Names are compared without case, so 'ID' and 'Id' in one packet are rejected as
        // duplicates.
        for (const Column &other : columns)
            if (other.name.compare(c.name, Qt::CaseInsensitive) == 0)
                Reader::fail(QStringLiteral("doppelter Feldname '%1'").arg(c.name));
        columns.push_back(c);
    }
    std::vector<Encoding> encodings;
    for (const Column &c : columns)
        encodings.push_back(encodingOf(c.type, version));
    const quint64 recordCount = r.varint();
    const qsizetype mapSize = qsizetype((count + 7) / 8);
    // Each record needs mapSize bytes, so the count is bounded by the bytes left: 10 bytes with a
    // 2-byte map allow at most 5 records. With no fields the map is empty and records would
    // consume nothing, so any record count is rejected then.
    if ((mapSize == 0 && recordCount > 0) ||
        (mapSize > 0 && recordCount > quint64(r.left()) / quint64(mapSize)))
        Reader::fail(QStringLiteral("Datensatzanzahl"));
    std::vector<TRecordBuffer> rows;
    // The reservation is bounded by the record count check above.
    rows.reserve(size_t(recordCount));
    QByteArray nullMap(mapSize, '\0');
    for (quint64 n = 0; n < recordCount; ++n) {
        r.raw(nullMap.data(), mapSize);
        // The row starts with invalid QVariants, so fields marked null in the map stay null.
        TRecordBuffer row(static_cast<size_t>(count));
        for (size_t i = 0; i < size_t(count); ++i) {
            if (quint8(nullMap[qsizetype(i / 8)]) & (1u << (i % 8)))
                continue;
            row[i] = readValue(r, encodings[i], columns[i].type);
        }
        rows.push_back(std::move(row));
    }
    // Trailing bytes make the whole packet invalid, even when everything before them parsed.
    if (r.left() != 0)
        Reader::fail(QStringLiteral("überzählige Daten am Ende"));

    // This is reached only after the whole packet was read without error; it is the first point at
    // which defs and records change.
    defs.BeginUpdate();
    defs.Clear();
    for (const Column &c : columns)
        defs.Add(c.name, c.type, c.size, c.required)->setPrecision(c.precision);
    defs.EndUpdate();
    records = std::move(rows);
}
