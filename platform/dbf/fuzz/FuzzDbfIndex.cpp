// The index file (.kvx) beside a sound table: any bytes as index. Byte 0 of the input holds flags:
// bit 0 makes the file look current (magic, layout, the table's stamp and record count, a matching
// checksum), so that its entries are used rather than rebuilt; bit 1 writes (append, edit, delete,
// Close writes the index) and reopens; bit 2 opens exclusively. However damaged the file, every
// tag must show exactly the table's records when opened; after writes too, unless the file was
// made to look current (its keys may then name any record, which only a forged checksum allows).
// A tag whose key a record cannot give is dropped on opening; a write that needs such a key is
// refused with EApolloError.

#include "platform/dbf/fuzz/FuzzTables.h"

#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace {

using namespace kvt::dbf;
using namespace kvt::dbf::fuzz;

quint64 fnv1a(const char *data, qint64 len)
{
    quint64 h = 1469598103934665603ULL;
    for (qint64 i = 0; i < len; ++i) {
        h ^= quint8(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// The stamp loadIndex compares: the table's record count, size and modification time.
void makeCurrent(QByteArray &index, const MemoryFileSystem &files, quint32 recordCount, qint64 mtime)
{
    if (index.size() < 64)
        index.append(QByteArray(64 - index.size(), '\0'));
    char *h = index.data();
    std::memcpy(h, "KVTIDX01", 8);
    qToLittleEndian<quint32>(1, h + 8);
    qToLittleEndian<quint32>(recordCount, h + 16);
    qToLittleEndian<qint64>(files.content(kTable).size(), h + 20);
    qToLittleEndian<qint64>(mtime, h + 28);
    h[44] = 0;
    qToLittleEndian<quint64>(fnv1a(h + 64, index.size() - 64), h + 36);
}

const MemoryFileSystem &sample()
{
    static MemoryFileSystem files;
    static const bool made = (createSampleTable(files), true);
    (void)made;
    return files;
}

void write(DbfTable &t)
{
    t.AppendBlank();
    t.SetValue(1, QStringLiteral("Neu"));
    t.SetValue(2, QStringLiteral("Aachen"));
    t.Go(2);
    t.SetValue(1, QStringLiteral("Geändert"));
    t.SetValue(4, 42);
    t.Go(3);
    t.Delete();
    t.Go(5);
    t.Recall();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 flags = data[0];
    MemoryFileSystem files;
    // Table first, memo second, index last: the table's time stamp is 1.
    files.setContent(kTable, sample().content(kTable));
    files.setContent(kMemo, sample().content(kMemo));
    QByteArray index(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (flags & 1)
        makeCurrent(index, files, 9, 1);
    files.setContent(kIndex, index);

    DbfTable t(kFolder, QStringLiteral("t.dbf"), files);
    t.setExclusive(flags & 4);
    t.Open();
    checkTagsAgreeWithTable(t);
    for (int tag = 1; tag <= int(t.GetIndexNames().size()); ++tag) {
        t.SetOrder(tag);
        t.Seek(QStringLiteral("Müller"));
        t.Seek(QString());
    }
    if (flags & 2) {
        const bool forged = flags & 1;
        try {
            write(t);
        } catch (const EApolloError &) {
            // a change for which a tag's key cannot be made (a division by 0) is refused
        }
        if (!forged)
            checkTagsAgreeWithTable(t);
        t.Close();
        t.Open();
        if (!forged)
            checkTagsAgreeWithTable(t);
    }
    t.Close();
    return 0;
}
