#pragma once

// The DBF file header and field descriptors as they lie on disk, parsed defensively: every count
// and length is checked against the file before it is used.
//
// Header (32 bytes, little-endian):
//   0 version   1-3 last update (YY since 1900, MM, DD)   4-7 record count   8-9 header length
//   10-11 record length   14 incomplete-transaction flag   15 encryption flag (1 = ours)
//   16-23 encryption salt   24-27 password check value   28 table flags   29 code-page mark
// Field descriptors follow, 32 bytes each (0-10 name, 11 type letter, 12-15 offset in the record,
// 16 width, 17 decimals, 18 flags), ended by 0x0D; Visual FoxPro adds a 263-byte back link.

#include <QByteArray>
#include <QDate>
#include <QString>

#include <vector>

namespace kvt::dbf {

// Which family of xBase table a file belongs to; it decides memo file and memo references.
enum class DbfFlavour : quint8
{
    FoxPro,      // FoxPro 2.x: 0x03 / 0xF5, FPT memos with 10-digit references
    DBase3,      // dBase III: 0x03 / 0x83, DBT memos without block headers
    DBase4,      // dBase IV: 0x8B and friends, DBT memos with block headers
    VisualFoxPro // 0x30 / 0x31 / 0x32, FPT memos with 4-byte binary references
};

enum class MemoKind : quint8
{
    None,
    Fpt,
    Dbt3,
    Dbt4
};

struct TypeRule;

struct FieldDef
{
    QString name;
    char type = 'C';
    int width = 10;
    int decimals = 0;
    int offset = 0; // within the record, after the deletion flag (filled by the engine)
    quint8 flags = 0;
    // The rule of the type letter (FieldCodec.h), looked up once when the engine reads or checks
    // the field; null in a field described by a caller.
    const TypeRule *rule = nullptr;
};

struct DbfHeader
{
    quint8 version = 0x03;
    QDate lastUpdate;
    quint32 recordCount = 0;
    quint16 headerLength = 0;
    quint16 recordLength = 0;
    quint8 encryptionFlag = 0;
    QByteArray salt; // 8 bytes when encrypted
    quint32 passwordCheck = 0;
    quint8 tableFlags = 0;
    quint8 codePageMark = 0x03;
    std::vector<FieldDef> fields;
};

constexpr quint8 kEncryptedFlag = 0x01;
constexpr char kEndOfFile = 0x1A;

DbfFlavour flavourOf(quint8 version);
MemoKind memoKindOf(const DbfHeader &header);
bool hasMemoFields(const std::vector<FieldDef> &fields);

// Windows code page of a code-page mark, 1252 for an unknown or unsupported mark.
int codePageOfMark(quint8 mark);
// The mark of a code page; 0 when the code page has none.
quint8 markOfCodePage(int codePage);

// Reads and checks the header of a table file. headerBytes holds at least the first
// min(fileSize, 65535 + 32) bytes. Raises EApolloError with a German message naming fileName.
DbfHeader parseHeader(const QByteArray &headerBytes, qint64 fileSize, const QString &fileName);

// Checks a field list for a new FoxPro table and fills in the offsets; upper-cases the names.
// Raises EApolloError.
void prepareNewFields(std::vector<FieldDef> &fields);

// The bytes of a FoxPro 2.x header for the given header data (fields with offsets).
QByteArray buildHeader(const DbfHeader &header);
// Record count and date of the last update, bytes 1-7, for rewriting in place.
QByteArray buildCountBytes(quint32 recordCount, const QDate &date);

} // namespace kvt::dbf
