// Feeds arbitrary bytes to the readers of table, memo and index files, held in memory. The input
// is split into the three files by two little-endian 16-bit lengths at its start. Every outcome
// other than a clean read or an EApolloError (a crash, a sanitizer report, another exception) is a
// finding.

#include "platform/dbf/DbfTable.h"
#include "platform/dbf/MemoryFileSystem.h"
#include "platform/rtl/Exceptions.h"

#include <cstdint>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t dbfLen = std::min<size_t>(size - 4, data[0] | (data[1] << 8));
    const size_t memoLen = std::min<size_t>(size - 4 - dbfLen, data[2] | (data[3] << 8));
    const uint8_t *p = data + 4;
    kvt::dbf::MemoryFileSystem files;
    files.setContent(QStringLiteral("/m/t.dbf"), bytes(p, dbfLen));
    files.setContent(QStringLiteral("/m/t.fpt"), bytes(p + dbfLen, memoLen));
    files.setContent(QStringLiteral("/m/t.kvx"), bytes(p + dbfLen + memoLen, size - 4 - dbfLen - memoLen));
    kvt::dbf::DbfTable t(QStringLiteral("/m"), QStringLiteral("t.dbf"), files);
    const bool write = size > 4 && (data[size - 1] & 1);
    t.setReadOnly(!write);
    t.setExclusive(write);
    try {
        t.Open();
        exercise(t);
        if (write)
            modify(t);
        t.Close();
    } catch (const EApolloError &) {
    }
    return 0;
}
