#include "platform/data/DataPacket.h"

#include "platform/rtl/Exceptions.h"

#include <QDataStream>
#include <QIODevice>

#include <cstring>

namespace {

constexpr char kMagic[4] = {'K', 'V', 'T', 'D'};
constexpr quint8 kVersion = 1;

enum class Encoding : quint8
{
    Text,
    Integer,
    Boolean,
    Double,
    Bytes,
    Variant,
};

Encoding encodingOf(TFieldType type)
{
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
    return Encoding::Variant;
}

class Writer
{
public:
    explicit Writer(QByteArray &out) : FOut(out) {}

    void byte(quint8 b) { FOut.append(char(b)); }
    void varint(quint64 n)
    {
        while (n >= 0x80) {
            byte(quint8(n | 0x80));
            n >>= 7;
        }
        byte(quint8(n));
    }
    void zigzag(qint64 n) { varint((quint64(n) << 1) ^ quint64(n >> 63)); }
    void float64(double d)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i)
            byte(quint8(bits >> (8 * i)));
    }
    void bytes(const QByteArray &b)
    {
        varint(quint64(b.size()));
        FOut.append(b);
    }
    void text(const QString &s)
    {
        if (s.isValidUtf16()) {
            const QByteArray utf8 = s.toUtf8();
            varint(quint64(utf8.size()) * 2);
            FOut.append(utf8);
        } else {
            // A lone surrogate has no UTF-8 form: keep the code units as they are.
            varint(quint64(s.size()) * 4 + 1);
            for (QChar c : s) {
                byte(quint8(c.unicode() & 0xFF));
                byte(quint8(c.unicode() >> 8));
            }
        }
    }

private:
    QByteArray &FOut;
};

class Reader
{
public:
    explicit Reader(const QByteArray &in) : FIn(in) {}

    [[noreturn]] static void fail(const QString &what)
    {
        throw EReadError(QStringLiteral("Ungültiges Datenpaket: %1").arg(what));
    }
    qsizetype left() const { return FIn.size() - FPos; }
    void need(quint64 n) const
    {
        if (n > quint64(left()))
            fail(QStringLiteral("unerwartetes Ende der Daten"));
    }
    quint8 byte()
    {
        need(1);
        return quint8(FIn.at(FPos++));
    }
    quint64 varint()
    {
        quint64 n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = byte();
            n |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80))
                return n;
        }
        fail(QStringLiteral("Zahl zu lang"));
    }
    qint64 zigzag()
    {
        const quint64 n = varint();
        return qint64(n >> 1) ^ -qint64(n & 1);
    }
    double float64()
    {
        need(8);
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= quint64(quint8(FIn.at(FPos + i))) << (8 * i);
        FPos += 8;
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    QByteArray bytes()
    {
        const quint64 n = varint();
        need(n);
        QByteArray b = FIn.mid(FPos, qsizetype(n));
        FPos += qsizetype(n);
        return b;
    }
    QString text()
    {
        const quint64 n = varint();
        if (n % 2 == 0) {
            need(n / 2);
            const QString s = QString::fromUtf8(FIn.constData() + FPos, qsizetype(n / 2));
            FPos += qsizetype(n / 2);
            return s;
        }
        const quint64 units = (n - 1) / 4;
        if ((n - 1) % 4 != 0)
            fail(QStringLiteral("ungültige Textlänge"));
        need(units * 2);
        QString s(qsizetype(units), Qt::Uninitialized);
        for (quint64 i = 0; i < units; ++i)
            s[qsizetype(i)] = QChar(char16_t(quint8(FIn.at(FPos + qsizetype(2 * i))) |
                                             (quint8(FIn.at(FPos + qsizetype(2 * i + 1))) << 8)));
        FPos += qsizetype(units * 2);
        return s;
    }
    void raw(char *out, qsizetype n)
    {
        need(quint64(n));
        std::memcpy(out, FIn.constData() + FPos, size_t(n));
        FPos += n;
    }

private:
    const QByteArray &FIn;
    qsizetype FPos = 0;
};

void writeValue(Writer &w, Encoding encoding, const QVariant &v)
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
    case Encoding::Variant: {
        QByteArray serialised;
        QDataStream stream(&serialised, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        stream << v;
        w.bytes(serialised);
        break;
    }
    }
}

QVariant readValue(Reader &r, Encoding encoding, TFieldType type)
{
    switch (encoding) {
    case Encoding::Text:
        return r.text();
    case Encoding::Integer: {
        const qint64 n = r.zigzag();
        if (type == TFieldType::ftLargeint || type == TFieldType::ftLongWord)
            return n;
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            Reader::fail(QStringLiteral("Ganzzahl außerhalb des Bereichs"));
        return int(n);
    }
    case Encoding::Boolean:
        return r.byte() != 0;
    case Encoding::Double:
        return r.float64();
    case Encoding::Bytes:
        return r.bytes();
    case Encoding::Variant: {
        const QByteArray serialised = r.bytes();
        QDataStream stream(serialised);
        stream.setVersion(QDataStream::Qt_6_4);
        QVariant v;
        stream >> v;
        if (stream.status() != QDataStream::Ok)
            Reader::fail(QStringLiteral("ungültiger Variant-Wert"));
        return v;
    }
    }
    return QVariant();
}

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
        w.varint(quint64(std::max(0, def->Size())));
        w.byte(def->Required() ? 1 : 0);
        w.varint(quint64(std::max(0, def->Precision())));
        encodings.push_back(encodingOf(def->DataType()));
    }
    w.varint(quint64(records.size()));
    const qsizetype mapSize = (count + 7) / 8;
    QByteArray nullMap(mapSize, '\0');
    for (const TRecordBuffer &record : records) {
        nullMap.fill('\0');
        for (int i = 0; i < count; ++i)
            if (!record[size_t(i)].isValid())
                nullMap[i / 8] = char(quint8(nullMap[i / 8]) | (1u << (i % 8)));
        out.append(nullMap);
        for (int i = 0; i < count; ++i)
            if (record[size_t(i)].isValid())
                writeValue(w, encodings[size_t(i)], record[size_t(i)]);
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
    if (version != kVersion)
        Reader::fail(QStringLiteral("Version %1 wird nicht unterstützt").arg(version));
    r.byte(); // flags
    const quint64 count = r.varint();
    if (count > quint64(r.left()))
        Reader::fail(QStringLiteral("Feldanzahl"));
    std::vector<Column> columns;
    for (quint64 i = 0; i < count; ++i) {
        Column c;
        c.name = r.text();
        const quint8 type = r.byte();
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
        for (const Column &other : columns)
            if (other.name.compare(c.name, Qt::CaseInsensitive) == 0)
                Reader::fail(QStringLiteral("doppelter Feldname '%1'").arg(c.name));
        columns.push_back(c);
    }
    std::vector<Encoding> encodings;
    for (const Column &c : columns)
        encodings.push_back(encodingOf(c.type));
    const quint64 recordCount = r.varint();
    const qsizetype mapSize = qsizetype((count + 7) / 8);
    if ((mapSize == 0 && recordCount > 0) ||
        (mapSize > 0 && recordCount > quint64(r.left()) / quint64(mapSize)))
        Reader::fail(QStringLiteral("Datensatzanzahl"));
    std::vector<TRecordBuffer> rows;
    rows.reserve(size_t(recordCount));
    QByteArray nullMap(mapSize, '\0');
    for (quint64 n = 0; n < recordCount; ++n) {
        r.raw(nullMap.data(), mapSize);
        TRecordBuffer row(static_cast<size_t>(count));
        for (size_t i = 0; i < size_t(count); ++i) {
            if (quint8(nullMap[qsizetype(i / 8)]) & (1u << (i % 8)))
                continue;
            row[i] = readValue(r, encodings[i], columns[i].type);
        }
        rows.push_back(std::move(row));
    }
    if (r.left() != 0)
        Reader::fail(QStringLiteral("überzählige Daten am Ende"));

    defs.BeginUpdate();
    defs.Clear();
    for (const Column &c : columns)
        defs.Add(c.name, c.type, c.size, c.required)->setPrecision(c.precision);
    defs.EndUpdate();
    records = std::move(rows);
}
