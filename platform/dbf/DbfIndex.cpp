/*
 * Keeps each index tag as a sorted in-memory list of fixed-width keys with their record numbers,
 * and stores all tags of a table in one file. TagKeys::makeKey turns an expression value into
 * bytes whose memcmp order is the wanted sort order, so every search, insert and remove is a
 * binary search on (key, record number). readIndexFile and writeIndexFile share one layout: a
 * 64-byte header with a stamp of the table and a checksum, then each tag's definition followed by
 * its rows. The checksum covers the stored bytes after the header, after any encryption.
 * readIndexFile reports a mismatch or a truncation through entriesValid instead of failing.
 */
#include "platform/dbf/DbfIndex.h"

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace kvt::dbf {
namespace {

// Header layout: magic at 0, layout version at 8, tag count at 12, record count at 16, table size
// at 20, modification time at 28, checksum at 36 and encryption byte at 44; the rest of the 64
// bytes stays zero.
constexpr char kMagic[8] = {'K', 'V', 'T', 'I', 'D', 'X', '0', '1'};
constexpr int kHeaderSize = 64;
constexpr quint32 kLayoutVersion = 1;

// 64-bit FNV-1a over the given bytes, used as the file's checksum.
quint64 fnv1a(const char *data, qint64 len)
{
    quint64 h = 1469598103934665603ULL;
    for (qint64 i = 0; i < len; ++i) {
        h ^= quint8(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// Bounds-checked reader over the stored bytes.
class Reader
{
public:
    Reader(const QByteArray &b, qint64 pos) : bytes(b), at(pos) {}
    // take only tests. read and readBytes advance only when the whole value fits, so on a short
    // buffer they return false and leave the position unchanged.
    bool take(qint64 n) const { return n >= 0 && at + n <= bytes.size(); }
    template <typename T> bool read(T &v)
    {
        if (!take(sizeof(T)))
            return false;
        v = qFromLittleEndian<T>(bytes.constData() + at);
        at += sizeof(T);
        return true;
    }
    bool readBytes(qint64 n, QByteArray &out)
    {
        if (!take(n))
            return false;
        out = bytes.mid(at, n);
        at += n;
        return true;
    }
    const char *ptr() const { return bytes.constData() + at; }
    // skip does not check bounds; its one use follows a take of the same length.
    void skip(qint64 n) { at += n; }

private:
    const QByteArray &bytes;
    qint64 at;
};

} // namespace

TagKeys::TagKeys(IndexDef def, char keyType, int keyWidth)
    : FDef(std::move(def)), FKeyType(keyType), FKeyWidth(keyWidth)
{}

QByteArray TagKeys::makeKey(const XValue &value, int codePage) const
{
    // Every key comes out exactly FKeyWidth bytes long: shorter ones are padded with blanks and
    // longer ones are cut.
    QByteArray key;
    switch (FKeyType) {
    case 'N': {
        // Mapping -0.0 to 0.0 first makes both give the same key.
        quint64 bits = std::bit_cast<quint64>(value.number == 0 ? 0.0 : value.number);
        // Order-preserving mapping of IEEE doubles. Negatives have all bits inverted, so a larger
        // magnitude sorts lower; positives get the sign bit set, so they sort above every
        // negative. The result is stored big-endian so memcmp sees the most significant byte
        // first.
        bits = (bits & 0x8000000000000000ULL) ? ~bits : (bits | 0x8000000000000000ULL);
        key.resize(8);
        qToBigEndian<quint64>(bits, key.data());
        break;
    }
    case 'D':
        // Blank dates become eight blanks, which sort before any digit.
        key = value.julian == 0
                  ? QByteArray(8, ' ')
                  : QDate::fromJulianDay(value.julian).toString(QStringLiteral("yyyyMMdd")).toLatin1();
        break;
    case 'L':
        key = QByteArray(1, value.logical ? 'T' : 'F');
        break;
    default:
        key = kvt::toCodePage(value.text, codePage);
        break;
    }
    if (key.size() != FKeyWidth)
        key = key.leftJustified(FKeyWidth, ' ', true);
    // Inverting every byte reverses the memcmp order, while the record-number tie-break in compare
    // stays ascending.
    if (FDef.descending)
        for (char &c : key)
            c = char(~quint8(c));
    return key;
}

QByteArray TagKeys::makeSearchKey(const QString &text, int codePage) const
{
    // Reads user text the way the tag's type is read: numbers as VAL reads them, dates only as
    // YYYYMMDD, and anything unparsable as the blank date.
    switch (FKeyType) {
    case 'N':
        return makeKey(XValue::num(parseNumber(text)), codePage);
    case 'L':
        return makeKey(XValue::logic(logicalOfText(text)), codePage);
    case 'D': {
        const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("yyyyMMdd"));
        return makeKey(XValue::date(d.isValid() ? d.toJulianDay() : 0), codePage);
    }
    default:
        return makeKey(XValue::chars(text), codePage);
    }
}

int TagKeys::compare(qint64 i, const char *key, quint32 rec) const
{
    // Orders by key bytes and then by record number, so equal keys stay in record order and each
    // (key, record) pair has exactly one place.
    const int c = std::memcmp(keyAt(i), key, std::size_t(FKeyWidth));
    if (c != 0)
        return c;
    const quint32 r = FRecs[std::size_t(i)];
    return r < rec ? -1 : (r > rec ? 1 : 0);
}

qint64 TagKeys::lowerBound(const char *key, quint32 rec) const
{
    // Returns the first position not less than (key, rec), or size() when every entry is less.
    qint64 lo = 0, hi = size();
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (compare(mid, key, rec) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

qint64 TagKeys::find(const char *key, quint32 rec) const
{
    const qint64 i = lowerBound(key, rec);
    return (i < size() && compare(i, key, rec) == 0) ? i : -1;
}

void TagKeys::insert(const QByteArray &key, quint32 rec)
{
    // Inserting at the lower bound keeps both vectors sorted and parallel. The key must be at
    // least FKeyWidth bytes long, since exactly that many are copied.
    const qint64 i = lowerBound(key.constData(), rec);
    FKeys.insert(FKeys.begin() + i * FKeyWidth, key.constData(), key.constData() + FKeyWidth);
    FRecs.insert(FRecs.begin() + i, rec);
}

bool TagKeys::remove(const QByteArray &key, quint32 rec)
{
    // Needs the exact key and record number; returns false when that pair is absent.
    const qint64 i = find(key.constData(), rec);
    if (i < 0)
        return false;
    FKeys.erase(FKeys.begin() + i * FKeyWidth, FKeys.begin() + (i + 1) * FKeyWidth);
    FRecs.erase(FRecs.begin() + i);
    return true;
}

void TagKeys::clear()
{
    FKeys.clear();
    FRecs.clear();
}

void TagKeys::load(std::vector<char> keys, std::vector<quint32> recs, bool sorted)
{
    // With sorted true the caller's order is kept. Otherwise a permutation is sorted by (key,
    // record) and both arrays are rebuilt from it: keys B, A with records 1, 2 load as A/2 then
    // B/1.
    if (sorted) {
        FKeys = std::move(keys);
        FRecs = std::move(recs);
        return;
    }
    std::vector<quint32> order(recs.size());
    std::iota(order.begin(), order.end(), 0u);
    const int w = FKeyWidth;
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        const int c = std::memcmp(keys.data() + qint64(a) * w, keys.data() + qint64(b) * w, std::size_t(w));
        return c != 0 ? c < 0 : recs[a] < recs[b];
    });
    FKeys.resize(keys.size());
    FRecs.resize(recs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::memcpy(FKeys.data() + qint64(i) * w, keys.data() + qint64(order[i]) * w, std::size_t(w));
        FRecs[i] = recs[order[i]];
    }
}

bool TagKeys::isConsistent(quint32 recordCount) const
{
    // Returns true only if there is one entry per record, every record number from 1 to
    // recordCount appears once, and the entries rise strictly in (key, record) order.
    if (FKeys.size() != FRecs.size() * std::size_t(FKeyWidth) || FRecs.size() != recordCount)
        return false;
    // Indexed by record number, so slot 0 stays unused.
    std::vector<bool> seen(std::size_t(recordCount) + 1);
    for (qint64 i = 0; i < size(); ++i) {
        const quint32 r = FRecs[std::size_t(i)];
        if (r == 0 || r > recordCount || seen[r])
            return false;
        seen[r] = true;
        if (i > 0 && compare(i - 1, keyAt(i), r) >= 0)
            return false;
    }
    return true;
}

QString indexFileNameFor(const QString &tableFileName)
{
    // Replaces the last suffix with KVX in the same directory, in upper case only when the suffix
    // is all capitals. TABLE.DBF gives TABLE.KVX, table.dbf gives table.kvx, and a name without a
    // suffix gets .kvx appended.
    const QFileInfo fi(tableFileName);
    const QString base = fi.completeSuffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
    const bool upper = fi.suffix() == fi.suffix().toUpper() && !fi.suffix().isEmpty();
    return fi.dir().filePath(base + (upper ? QStringLiteral(".KVX") : QStringLiteral(".kvx")));
}

std::optional<StoredIndex> readIndexFile(FileSystem &files, const QString &fileName, const DbfCipher *cipher)
{
    // Returns nullopt when the file is absent, unreadable, of another layout, or encrypted with no
    // cipher given. Otherwise it returns the definitions it could read, and entriesValid says
    // whether the rows are usable too.
    if (!files.exists(fileName))
        return std::nullopt;
    QByteArray bytes;
    try {
        bytes = files.readAll(fileName);
    } catch (const EApolloError &) {
        return std::nullopt; // an unreadable index is rebuilt like a damaged one
    }
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.constData(), kMagic, 8) != 0)
        return std::nullopt;
    const char *p = bytes.constData();
    if (qFromLittleEndian<quint32>(p + 8) != kLayoutVersion)
        return std::nullopt;
    StoredIndex idx;
    const quint32 tagCount = qFromLittleEndian<quint32>(p + 12);
    idx.stamp.recordCount = qFromLittleEndian<quint32>(p + 16);
    idx.stamp.table.size = qFromLittleEndian<qint64>(p + 20);
    idx.stamp.table.mtimeNs = qFromLittleEndian<qint64>(p + 28);
    const quint64 checksum = qFromLittleEndian<quint64>(p + 36);
    idx.encrypted = p[44] != 0;
    // The checksum is compared over the stored bytes before decryption, matching writeIndexFile,
    // which computes it after encrypting.
    idx.entriesValid = fnv1a(p + kHeaderSize, bytes.size() - kHeaderSize) == checksum;
    if (idx.encrypted) {
        if (!cipher)
            return std::nullopt;
        cipher->apply(DbfCipher::Domain::Index, 0, bytes.data() + kHeaderSize, bytes.size() - kHeaderSize);
    }
    Reader r(bytes, kHeaderSize);
    // At most 1000 tags are read, however many the header claims.
    for (quint32 t = 0; t < tagCount && t < 1000; ++t) {
        StoredTag tag;
        quint8 nameLen = 0, flags = 0, keyType = 0;
        quint16 exprLen = 0, keyWidth = 0;
        quint32 count = 0;
        QByteArray name, expr;
        // Each tag holds a name length (1 byte), the name, an expression length (2 bytes), the
        // expression, flags, options, a key type (1 byte), a key width (2 bytes) and a row count
        // (4 bytes). A short read stops reading further tags.
        if (!r.read(nameLen) || !r.readBytes(nameLen, name) || !r.read(exprLen) ||
            !r.readBytes(exprLen, expr) || !r.read(flags) || !r.read(tag.def.options) || !r.read(keyType) ||
            !r.read(keyWidth) || !r.read(count))
            break;
        tag.def.name = QString::fromUtf8(name);
        tag.def.expression = QString::fromUtf8(expr);
        tag.def.descending = flags & 1;
        tag.keyType = char(keyType);
        tag.keyWidth = keyWidth;
        // Each row is the key followed by a 4-byte little-endian record number, so width 8 gives
        // 12-byte rows.
        const qint64 rowSize = qint64(keyWidth) + 4;
        // When keyWidth is 0 or the rows run past the data, the definition is kept without rows
        // and entriesValid is cleared.
        if (keyWidth == 0 || !r.take(rowSize * count)) {
            idx.entriesValid = false;
            idx.tags.push_back(std::move(tag));
            break; // the definitions so far are still usable
        }
        tag.keys.resize(std::size_t(keyWidth) * count);
        tag.recs.resize(count);
        const char *row = r.ptr();
        for (quint32 i = 0; i < count; ++i, row += rowSize) {
            std::memcpy(tag.keys.data() + qint64(i) * keyWidth, row, keyWidth);
            tag.recs[i] = qFromLittleEndian<quint32>(row + keyWidth);
        }
        r.skip(rowSize * count);
        idx.tags.push_back(std::move(tag));
    }
    // Fewer tags than the header announced, whether from a break or from the 1000 limit, also
    // marks the entries invalid.
    if (idx.tags.size() != tagCount)
        idx.entriesValid = false;
    return idx;
}

void writeIndexFile(FileSystem &files, const QString &fileName, const IndexStamp &stamp,
                    const std::vector<std::unique_ptr<TagKeys>> &tags, const DbfCipher *cipher)
{
    qint64 total = kHeaderSize;
    // The estimate allows the largest possible name and expression for each tag so that one
    // reservation usually suffices; the reservation is capped at 2 GiB.
    for (const auto &t : tags)
        total += 1 + 255 + 2 + 65535 + 12 + t->size() * (t->keyWidth() + 4);
    QByteArray out;
    out.reserve(qMin<qint64>(total, qint64(1) << 31));
    out.resize(kHeaderSize, '\0');
    char *h = out.data();
    std::memcpy(h, kMagic, 8);
    qToLittleEndian<quint32>(kLayoutVersion, h + 8);
    qToLittleEndian<quint32>(quint32(tags.size()), h + 12);
    qToLittleEndian<quint32>(stamp.recordCount, h + 16);
    qToLittleEndian<qint64>(stamp.table.size, h + 20);
    qToLittleEndian<qint64>(stamp.table.mtimeNs, h + 28);
    // Byte 44 records whether a cipher was used, so the reader knows whether it needs one.
    h[44] = cipher ? 1 : 0;
    auto put = [&out](auto v) {
        char b[sizeof v];
        qToLittleEndian(v, b);
        out.append(b, sizeof b);
    };
    for (const auto &t : tags) {
        // Name and expression are cut to what their 1- and 2-byte length fields can hold.
        const QByteArray name = t->def().name.toUtf8().left(255);
        const QByteArray expr = t->def().expression.toUtf8().left(65535);
        put(quint8(name.size()));
        out.append(name);
        put(quint16(expr.size()));
        out.append(expr);
        put(quint8(t->def().descending ? 1 : 0));
        put(t->def().options);
        put(quint8(t->keyType()));
        put(quint16(t->keyWidth()));
        put(quint32(t->size()));
        for (qint64 i = 0; i < t->size(); ++i) {
            out.append(t->keyAt(i), t->keyWidth());
            put(t->recordAt(i));
        }
    }
    if (cipher)
        cipher->apply(DbfCipher::Domain::Index, 0, out.data() + kHeaderSize, out.size() - kHeaderSize);
    // The checksum is computed last, over the bytes after the header exactly as they will be
    // stored, and written at offset 36.
    qToLittleEndian<quint64>(fnv1a(out.constData() + kHeaderSize, out.size() - kHeaderSize), out.data() + 36);
    files.writeAllShared(fileName, out);
}

} // namespace kvt::dbf
