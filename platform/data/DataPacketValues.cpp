/*
 * Encodes and decodes variant-like and decimal values as a kind byte followed by a body specific
 * to that kind. It also decodes the big-endian QDataStream form of a QVariant found in version 1
 * packets. writeTagged maps each supported QMetaType to one of twelve VariantKind values, folding
 * smaller integer and float types into Int and Double, and raises EWriteError for anything else.
 * readTagged reverses the mapping and range-checks every value it narrows. Dates, times and
 * date-times share helpers that store a Julian day, milliseconds since midnight and a zone kind.
 * LegacyVariantReader parses its own copy of the bytes and requires that they are consumed
 * exactly.
 */
#include "platform/data/DataPacketValues.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <limits>

namespace kvt::packet {

namespace {

// The kinds a tagged value may have: what the buffers of the field types hold, and the date and
// time kinds a variant field may be given. Nothing else is written or read.
enum class VariantKind : quint8
{
    // These numbers are stored in packets, so they must keep their values. 0 is not a kind, so
    // readTagged rejects a zero kind byte.
    Bool = 1,
    Int = 2,
    UInt = 3,
    LongLong = 4,
    ULongLong = 5,
    Double = 6,
    String = 7,
    Bytes = 8,
    StringList = 9,
    Date = 10,
    Time = 11,
    DateTime = 12,
};

// How a date-time keeps its zone.
enum class ZoneKind : quint8
{
    // Stored in packets like VariantKind; readDateTime rejects any byte above 3.
    Local = 0,
    Utc = 1,
    Offset = 2,   // then zigzag seconds east of UTC
    TimeZone = 3, // then the IANA identifier as text
};

// Date and time as a day number and milliseconds since midnight; -1 stands for "no time".
void writeDate(Writer &w, const QDate &date)
{
    // Zigzag because Julian days before the start of that count are negative.
    w.zigzag(date.toJulianDay());
}

void writeTime(Writer &w, const QTime &time)
{
    // An invalid time is written as -1, which readTime turns back into QTime(); 13:00 is written
    // as 46800000.
    w.zigzag(time.isValid() ? time.msecsSinceStartOfDay() : -1);
}

QDate readDate(Reader &r)
{
    return QDate::fromJulianDay(r.zigzag());
}

QTime readTime(Reader &r)
{
    const qint64 msecs = r.zigzag();
    if (msecs == -1)
        return QTime();
    // Apart from -1, only 0 to 86399999 are valid milliseconds of a day.
    if (msecs < 0 || msecs >= 24 * 60 * 60 * 1000)
        Reader::fail(QStringLiteral("ungültige Uhrzeit"));
    return QTime::fromMSecsSinceStartOfDay(int(msecs));
}

void writeDateTime(Writer &w, const QDateTime &value)
{
    writeDate(w, value.date());
    writeTime(w, value.time());
    switch (value.timeSpec()) {
    case Qt::LocalTime:
        w.byte(quint8(ZoneKind::Local));
        break;
    case Qt::UTC:
        w.byte(quint8(ZoneKind::Utc));
        break;
    case Qt::OffsetFromUTC:
        w.byte(quint8(ZoneKind::Offset));
        w.zigzag(value.offsetFromUtc());
        break;
    case Qt::TimeZone:
        w.byte(quint8(ZoneKind::TimeZone));
        // The zone is stored by identifier only, so reading needs the same zone to be known on
        // that machine.
        w.text(QString::fromUtf8(value.timeZone().id()));
        break;
    }
}

QDateTime readDateTime(Reader &r)
{
    const QDate date = readDate(r);
    const QTime time = readTime(r);
    switch (ZoneKind(r.byte())) {
    case ZoneKind::Local:
        return QDateTime(date, time, Qt::LocalTime);
    case ZoneKind::Utc:
        return QDateTime(date, time, Qt::UTC);
    case ZoneKind::Offset: {
        const qint64 offset = r.zigzag();
        // Offsets beyond ±24 hours (86400 seconds) are rejected.
        if (offset < -24 * 3600 || offset > 24 * 3600)
            Reader::fail(QStringLiteral("ungültiger Zeitversatz"));
        return QDateTime(date, time, Qt::OffsetFromUTC, int(offset));
    }
    case ZoneKind::TimeZone: {
        const QTimeZone zone(r.text().toUtf8());
        // An identifier that is unknown where the packet is read raises EReadError instead of
        // producing an invalid date-time.
        if (!zone.isValid())
            Reader::fail(QStringLiteral("unbekannte Zeitzone"));
        return QDateTime(date, time, zone);
    }
    }
    // Reached when the zone byte matches no ZoneKind.
    Reader::fail(QStringLiteral("ungültige Zeitzonenart"));
}

} // namespace

void writeTagged(Writer &w, const QVariant &v, const QString &fieldName)
{
    // Writes the kind byte that precedes every body below.
    const auto tag = [&w](VariantKind kind) { w.byte(quint8(kind)); };
    switch (v.typeId()) {
    case QMetaType::Bool:
        tag(VariantKind::Bool);
        w.byte(v.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    // Smaller integer types are read back as int, so a short becomes an int after a save and load.
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        tag(VariantKind::Int);
        w.zigzag(v.toInt());
        break;
    case QMetaType::UInt:
        tag(VariantKind::UInt);
        w.varint(v.toUInt());
        break;
    case QMetaType::LongLong:
    // Long shares the 64-bit form, so its value is kept on platforms where long is 64 bits wide.
    case QMetaType::Long:
        tag(VariantKind::LongLong);
        w.zigzag(v.toLongLong());
        break;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        tag(VariantKind::ULongLong);
        w.varint(v.toULongLong());
        break;
    case QMetaType::Double:
    // Float is widened to double, which keeps its value exactly.
    case QMetaType::Float:
        tag(VariantKind::Double);
        w.float64(v.toDouble());
        break;
    case QMetaType::QString:
        tag(VariantKind::String);
        w.text(v.toString());
        break;
    case QMetaType::QByteArray:
        tag(VariantKind::Bytes);
        w.bytes(v.toByteArray());
        break;
    case QMetaType::QStringList: {
        tag(VariantKind::StringList);
        const QStringList list = v.toStringList();
        w.varint(quint64(list.size()));
        for (const QString &item : list)
            w.text(item);
        break;
    }
    case QMetaType::QDate:
        tag(VariantKind::Date);
        writeDate(w, v.toDate());
        break;
    case QMetaType::QTime:
        tag(VariantKind::Time);
        writeTime(w, v.toTime());
        break;
    case QMetaType::QDateTime:
        tag(VariantKind::DateTime);
        writeDateTime(w, v.toDateTime());
        break;
    // Kinds outside the list, such as a QVariantMap, abort the whole save.
    default:
        throw EWriteError(QStringLiteral("Der Wert des Feldes '%1' (Typ %2) kann nicht gespeichert werden")
                              .arg(fieldName, QString::fromLatin1(v.typeName())));
    }
}

QVariant readTagged(Reader &r)
{
    // An unknown kind byte matches no case and falls through to the failure after the switch.
    switch (VariantKind(r.byte())) {
    case VariantKind::Bool:
        return r.byte() != 0;
    case VariantKind::Int: {
        const qint64 n = r.zigzag();
        // The same int range check as the Integer encoding applies to ftInteger-like columns.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            Reader::fail(QStringLiteral("Ganzzahl außerhalb des Bereichs"));
        return int(n);
    }
    case VariantKind::UInt: {
        const quint64 n = r.varint();
        if (n > std::numeric_limits<uint>::max())
            Reader::fail(QStringLiteral("Ganzzahl außerhalb des Bereichs"));
        return uint(n);
    }
    case VariantKind::LongLong:
        // Reader::zigzag returns qint64, so the QVariant holds a qint64; likewise quint64 for
        // ULongLong below.
        return r.zigzag();
    case VariantKind::ULongLong:
        return r.varint();
    case VariantKind::Double:
        return r.float64();
    case VariantKind::String:
        return r.text();
    case VariantKind::Bytes:
        return r.bytes();
    case VariantKind::StringList: {
        const quint64 count = r.varint();
        if (count > quint64(r.left())) // every text takes at least one byte
            Reader::fail(QStringLiteral("Listenlänge"));
        QStringList list;
        // The reservation is bounded by the count check above.
        list.reserve(qsizetype(count));
        for (quint64 i = 0; i < count; ++i)
            list.append(r.text());
        return list;
    }
    case VariantKind::Date:
        return readDate(r);
    case VariantKind::Time:
        return readTime(r);
    case VariantKind::DateTime:
        return readDateTime(r);
    }
    Reader::fail(QStringLiteral("unbekannte Wertart"));
}

namespace {

// The QDataStream form is big-endian.
class LegacyVariantReader
{
public:
    // The bytes are taken by value and owned here, because FReader keeps a reference to them.
    explicit LegacyVariantReader(QByteArray bytes) : FBytes(std::move(bytes)) {}

    QVariant read()
    {
        // The layout is a 4-byte type id, a 1-byte null flag, then the value.
        const quint32 typeId = quint32(bigEndian(4));
        FReader.byte(); // the null flag; the value follows all the same
        QVariant value = readValue(typeId);
        if (FReader.left() != 0)
            Reader::fail(QStringLiteral("überzählige Daten im Variant-Wert"));
        return value;
    }

private:
    quint64 bigEndian(int bytes)
    {
        // Bytes are assembled most significant first: 00 00 01 2C gives 300.
        quint64 n = 0;
        for (int i = 0; i < bytes; ++i)
            n = (n << 8) | FReader.byte();
        return n;
    }

    QString string()
    {
        const quint32 bytes = quint32(bigEndian(4));
        // A length of 0xFFFFFFFF marks a null string. Any other length counts bytes of big-endian
        // UTF-16 and so must be even.
        if (bytes == 0xFFFFFFFFu)
            return QString();
        if (bytes % 2 != 0)
            Reader::fail(QStringLiteral("ungültige Textlänge"));
        const QByteArray utf16 = FReader.slice(bytes);
        QString text(utf16.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(char16_t((quint8(utf16[2 * i]) << 8) | quint8(utf16[2 * i + 1])));
        return text;
    }

    QByteArray byteArray()
    {
        const quint32 bytes = quint32(bigEndian(4));
        if (bytes == 0xFFFFFFFFu)
            return QByteArray();
        return FReader.slice(bytes);
    }

    // Eight bytes reinterpreted as a signed Julian day.
    QDate date() { return QDate::fromJulianDay(qint64(bigEndian(8))); }

    QTime time()
    {
        // 0xFFFFFFFF marks an invalid time; any other value must lie within one day.
        const quint32 msecs = quint32(bigEndian(4));
        if (msecs == 0xFFFFFFFFu)
            return QTime();
        if (msecs >= 24u * 60 * 60 * 1000)
            Reader::fail(QStringLiteral("ungültige Uhrzeit"));
        return QTime::fromMSecsSinceStartOfDay(int(msecs));
    }

    QDateTime dateTime()
    {
        const QDate d = date();
        const QTime t = time();
        // The spec byte is compared with Qt::TimeSpec values directly; an unknown one fails in the
        // default branch.
        switch (qint8(FReader.byte())) {
        case Qt::LocalTime:
            return QDateTime(d, t, Qt::LocalTime);
        case Qt::UTC:
            return QDateTime(d, t, Qt::UTC);
        case Qt::OffsetFromUTC: {
            const qint32 offset = qint32(quint32(bigEndian(4)));
            if (offset < -24 * 3600 || offset > 24 * 3600)
                Reader::fail(QStringLiteral("ungültiger Zeitversatz"));
            return QDateTime(d, t, Qt::OffsetFromUTC, offset);
        }
        case Qt::TimeZone: {
            const QString id = string();
            if (id == QLatin1String("OffsetFromUtc")) {
                // A fixed-offset zone: its identifier and offset, then names and a country.
                string();
                const qint32 offset = qint32(quint32(bigEndian(4)));
                string();
                string();
                bigEndian(4);
                string();
                if (offset < -24 * 3600 || offset > 24 * 3600)
                    Reader::fail(QStringLiteral("ungültiger Zeitversatz"));
                return QDateTime(d, t, QTimeZone(offset));
            }
            const QTimeZone zone(id.toUtf8());
            if (!zone.isValid())
                Reader::fail(QStringLiteral("unbekannte Zeitzone"));
            return QDateTime(d, t, zone);
        }
        default:
            Reader::fail(QStringLiteral("ungültige Zeitzonenart"));
        }
    }

    QVariant readValue(quint32 typeId)
    {
        switch (typeId) {
        case QMetaType::Bool:
            return FReader.byte() != 0;
        case QMetaType::Int:
            // Casting through quint32 reinterprets the sign: FF FF FF FF gives -1.
            return qint32(quint32(bigEndian(4)));
        case QMetaType::UInt:
            return quint32(bigEndian(4));
        case QMetaType::LongLong:
            return qint64(bigEndian(8));
        case QMetaType::ULongLong:
            return quint64(bigEndian(8));
        case QMetaType::Double: {
            const quint64 bits = bigEndian(8);
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case QMetaType::QString:
            return string();
        case QMetaType::QByteArray:
            return byteArray();
        case QMetaType::QStringList: {
            const quint32 count = quint32(bigEndian(4));
            if (count > quint64(FReader.left()) / 4) // every text takes at least four bytes
                Reader::fail(QStringLiteral("Listenlänge"));
            QStringList list;
            list.reserve(qsizetype(count));
            for (quint32 i = 0; i < count; ++i)
                list.append(string());
            return list;
        }
        case QMetaType::QDate:
            return date();
        case QMetaType::QTime:
            return time();
        case QMetaType::QDateTime:
            return dateTime();
        default:
            Reader::fail(QStringLiteral("Variant-Wert vom Typ %1 wird nicht unterstützt").arg(typeId));
        }
    }

    // FBytes is declared before FReader, so it is constructed first and the reader's reference
    // points to initialised bytes.
    QByteArray FBytes;
    Reader FReader{FBytes};
};

} // namespace

QVariant readLegacyVariant(const QByteArray &serialised)
{
    // A temporary reader over its own copy; read() fails if any byte of the serialisation is left
    // over.
    return LegacyVariantReader(serialised).read();
}

} // namespace kvt::packet
