// Feeds arbitrary bytes to the readers of table, memo and index files, held in memory. The input
// is split into the three files by two little-endian 16-bit lengths at its start. The last byte
// holds flags: bit 0 writes (edit, append, delete, index, pack) and reopens what was written;
// bit 1 makes the index look current for the table (stamp, record count, checksum), so that its
// entries are read rather than rebuilt. Every outcome other than a clean read or an EApolloError
// (a crash, a sanitizer report, another exception) is a finding; so is a table that opened and
// was written without error but does not open again with the same record count.

#include "platform/dbf/DbfTable.h"
#include "platform/dbf/MemoryFileSystem.h"
#include "platform/rtl/Exceptions.h"

#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void exercise(kvt::dbf::DbfTable &t)
{
    t.QueryRecCount();
    const int fields = t.FieldCount();
    int rows = 0;
    for (t.GoTop(); !t.Eof() && rows < 200; t.Skip(1), ++rows) {
        for (int i = 1; i <= fields; ++i) {
            try {
                t.GetValue(i);
                t.GetString(i);
            } catch (const EApolloError &) {
            }
        }
        t.Deleted();
    }
    if (fields > 0) {
        try {
            t.EvalString(t.FieldName(1));
        } catch (const EApolloError &) {
        }
    }
    for (int tag = 1; tag <= int(t.GetIndexNames().size()); ++tag) {
        t.SetOrder(tag);
        t.GoTop();
        t.Skip(3);
        t.GoBottom();
        t.Seek(QStringLiteral("A"));
    }
}

// The write paths on the same damaged files: edit, append, delete, index and pack.
void modify(kvt::dbf::DbfTable &t)
{
    const int fields = t.FieldCount();
    t.GoTop();
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i <= fields; ++i) {
            try {
                t.SetValue(i, round == 0 ? QVariant(QStringLiteral("1")) : QVariant());
            } catch (const EApolloError &) {
            }
        }
        t.AppendBlank();
    }
    t.Go(1);
    if (!t.Eof())
        t.Delete();
    if (fields > 0 && t.GetIndexNames().isEmpty())
        t.IndexTag(QString(), QStringLiteral("F1"), t.FieldName(1), 0, false);
    t.Pack();
    t.Reindex();
}

quint64 fnv1a(const char *data, qint64 len)
{
    quint64 h = 1469598103934665603ULL;
    for (qint64 i = 0; i < len; ++i) {
        h ^= quint8(data[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// Stamp and checksum as the engine would have written them for this table file (time stamp 1: the
// table is the first file put in place).
void makeIndexCurrent(QByteArray &index, const QByteArray &table)
{
    if (index.size() < 64 || table.size() < 12)
        return;
    const quint32 count = qFromLittleEndian<quint32>(table.constData() + 4);
    const quint16 headerLength = qFromLittleEndian<quint16>(table.constData() + 8);
    const quint16 recordLength = qFromLittleEndian<quint16>(table.constData() + 10);
    if (recordLength == 0 || table.size() < headerLength)
        return;
    const qint64 available = (table.size() - headerLength) / recordLength;
    char *h = index.data();
    qToLittleEndian<quint32>(quint32(qMin<qint64>(count, available)), h + 16);
    qToLittleEndian<qint64>(table.size(), h + 20);
    qToLittleEndian<qint64>(1, h + 28);
    qToLittleEndian<quint64>(fnv1a(h + 64, index.size() - 64), h + 36);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t dbfLen = std::min<size_t>(size - 4, data[0] | (data[1] << 8));
    const size_t memoLen = std::min<size_t>(size - 4 - dbfLen, data[2] | (data[3] << 8));
    const uint8_t *p = data + 4;
    const quint8 flags = size > 4 ? data[size - 1] : 0;
    const QByteArray table = bytes(p, dbfLen);
    QByteArray index = bytes(p + dbfLen + memoLen, size - 4 - dbfLen - memoLen);
    if (flags & 2)
        makeIndexCurrent(index, table);
    kvt::dbf::MemoryFileSystem files;
    files.setContent(QStringLiteral("/m/t.dbf"), table);
    files.setContent(QStringLiteral("/m/t.fpt"), bytes(p + dbfLen, memoLen));
    files.setContent(QStringLiteral("/m/t.kvx"), index);
    kvt::dbf::DbfTable t(QStringLiteral("/m"), QStringLiteral("t.dbf"), files);
    const bool write = flags & 1;
    t.setReadOnly(!write);
    t.setExclusive(write);
    quint32 written = 0;
    try {
        t.Open();
        exercise(t);
        if (!write) {
            t.Close();
            return 0;
        }
        modify(t);
        written = t.QueryRecCount();
        t.Close();
    } catch (const EApolloError &) {
        return 0;
    }
    // What the engine wrote itself must open again, with every record it counted.
    t.Open();
    if (t.QueryRecCount() != written) {
        std::fprintf(stderr, "Eigenschaft verletzt: %u Sätze geschrieben, %u gelesen\n", written,
                     t.QueryRecCount());
        std::abort();
    }
    try {
        exercise(t);
        t.Close();
    } catch (const EApolloError &) {
        // a damaged record or memo the writes did not touch
    }
    return 0;
}
