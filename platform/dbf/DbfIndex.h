#pragma once

// The production index of a table: one file beside the table, named like the table with the
// extension ".kvx", holding named tags. Each tag keeps its keys sorted in memory as fixed-width
// rows (key bytes, then the record number), so that a seek is a binary search.
//
// File layout (little-endian):
//   0  8  magic "KVTIDX01"
//   8  4  layout version (1)
//   12 4  number of tags
//   16 4  record count of the table the index was written for
//   20 8  size of the table file then
//   28 8  modification time of the table file then (nanoseconds since 1970)
//   36 8  FNV-1a 64-bit checksum of every byte from offset 64 to the end, as stored
//   44 1  1 when the tag data are enciphered with the table's key (AES-CTR, domain "I")
//   45 19 zero
//   64    tags, one after the other:
//         u8 name length, name (UTF-8); u16 expression length, expression (UTF-8);
//         u8 flags (bit 0: descending); u32 options; u8 key type (C, N, D, L); u16 key width;
//         u32 entry count; entries: key width bytes of key, then u32 record number.
// An index whose stamp does not match the table, whose checksum fails or whose entries are out of
// order or out of range is never used: the engine rebuilds it from the table.
//
// Keys: character keys are the text in the table's code page, padded with blanks to the key width;
// numbers are 8 bytes of an order-preserving form of the double; dates are "YYYYMMDD"; logical
// values "T" or "F". A descending tag stores every key byte inverted.

#include "platform/dbf/DbfExpression.h"
#include "platform/dbf/FileAccess.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kvt::dbf {

class DbfCipher;

struct IndexDef
{
    QString name;
    QString expression;
    bool descending = false;
    quint32 options = 0;
};

class TagKeys
{
public:
    TagKeys(IndexDef def, char keyType, int keyWidth);

    const IndexDef &def() const { return FDef; }
    char keyType() const { return FKeyType; }
    int keyWidth() const { return FKeyWidth; }
    qint64 size() const { return qint64(FRecs.size()); }
    quint32 recordAt(qint64 i) const { return FRecs[std::size_t(i)]; }
    const char *keyAt(qint64 i) const { return FKeys.data() + i * FKeyWidth; }

    // The stored form of a value: padded, encoded and, for a descending tag, inverted.
    QByteArray makeKey(const XValue &value, int codePage) const;
    // The stored form of a search text for Seek.
    QByteArray makeSearchKey(const QString &text, int codePage) const;

    // First entry not less than (key, rec).
    qint64 lowerBound(const char *key, quint32 rec) const;
    // Entry holding exactly (key, rec), or -1.
    qint64 find(const char *key, quint32 rec) const;
    void insert(const QByteArray &key, quint32 rec);
    bool remove(const QByteArray &key, quint32 rec);
    void clear();
    // Replaces all entries: keys holds count rows of keyWidth bytes, recs the record numbers.
    void load(std::vector<char> keys, std::vector<quint32> recs, bool sorted);
    // True when every entry is in order and names a record 1..recordCount.
    bool isConsistent(quint32 recordCount) const;

    std::vector<char> &keys() { return FKeys; }
    std::vector<quint32> &recs() { return FRecs; }

private:
    int compare(qint64 i, const char *key, quint32 rec) const;

    IndexDef FDef;
    char FKeyType;
    int FKeyWidth;
    std::vector<char> FKeys;
    std::vector<quint32> FRecs;
};

// A tag as read from the file: its definition, key layout and entries.
struct StoredTag
{
    IndexDef def;
    char keyType = 'C';
    int keyWidth = 0;
    std::vector<char> keys;
    std::vector<quint32> recs;
};

struct IndexStamp
{
    quint32 recordCount = 0;
    FileAccess::Stamp table;
};

struct StoredIndex
{
    IndexStamp stamp;
    bool encrypted = false;
    std::vector<StoredTag> tags;
    bool entriesValid = false; // checksum passed; entries may be used if the stamp matches
};

QString indexFileNameFor(const QString &tableFileName);

// Reads an index file; nullopt when it is missing or its definitions cannot be read at all.
std::optional<StoredIndex> readIndexFile(FileSystem &files, const QString &fileName, const DbfCipher *cipher);

// Writes the index file aside and renames it into place: a kill at any moment leaves the old or
// the new file (and maybe the file written aside, "*.tmp~").
void writeIndexFile(FileSystem &files, const QString &fileName, const IndexStamp &stamp,
                    const std::vector<std::unique_ptr<TagKeys>> &tags, const DbfCipher *cipher);

} // namespace kvt::dbf
