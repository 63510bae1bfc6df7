#pragma once

// TClientDataSet: a table held in memory. Define its columns with FieldDefs().Add, then
// CreateDataSet (makes an empty table and opens it); or LoadFromStream / LoadFromFile a data packet
// saved by SaveToStream. Records keep their insertion order; RecNo is the 1-based position.
//
// Data packet (dfBinary), all integers little-endian; "varint" is an unsigned LEB128 number and
// "zigzag" a signed number mapped to unsigned ((n << 1) ^ (n >> 63)) before LEB128:
//   magic   4 bytes "KVTD"
//   version 1 byte  = 2 (packets of version 1 are still read, see below)
//   flags   1 byte  = 0 (reserved)
//   varint  field count
//   per field: text name, 1 byte TFieldType ordinal, varint size, 1 byte flags (bit 0 required),
//              varint precision
//   varint  record count
//   per record: null map of ceil(fields / 8) bytes (bit i of byte i/8 set: field i is null), then
//               each non-null value in field order:
//     text types            text
//     int-valued types      zigzag
//     ftLargeint/ftLongWord zigzag
//     ftBoolean             1 byte 0/1
//     float and date types  8 bytes IEEE 754 double (dates as TDateTime)
//     binary types          varint length + bytes
//     ftBCD, ftFMTBcd, ftVariant and the rest: tagged value
//   text: varint n; n even: n/2 bytes UTF-8; n odd: (n-1)/2 bytes UTF-16LE (used when the text
//         holds a lone surrogate, so that every QString is kept exactly)
//   tagged value: 1 byte kind, then
//     1 bool: 1 byte 0/1            2 int: zigzag          3 uint: varint
//     4 qint64: zigzag              5 quint64: varint      6 double: 8 bytes IEEE 754
//     7 QString: text               8 QByteArray: varint length + bytes
//     9 QStringList: varint count + texts
//    10 QDate: zigzag Julian day    11 QTime: zigzag milliseconds since midnight, -1 for none
//    12 QDateTime: QDate, QTime, 1 byte zone (0 local, 1 UTC, 2 offset + zigzag seconds east of
//       UTC, 3 time zone + its IANA identifier as text)
//     Smaller integer and float kinds are written as int and double; a value of any other kind
//     cannot be saved (EWriteError).
// Version 1 differs only in ftBCD/ftFMTBcd (8-byte double) and ftVariant and the rest (varint length
// + QDataStream (Qt 6.4) serialisation of the QVariant); of those serialisations the kinds above are
// read, anything else raises EReadError.
// Reading checks every length against the bytes present and raises EReadError
// ("Ungültiges Datenpaket: ...") for anything malformed.

#include "platform/data/DataSet.h"

#include <QByteArray>

class QIODevice;

class TClientDataSet : public TDataSet
{
public:
    explicit TClientDataSet(QObject *owner = nullptr);
    ~TClientDataSet() override;

    // Makes an empty table from FieldDefs (or, without definitions, from the attached fields)
    // and opens it. Raises EDatabaseError when there is nothing to define the table by.
    void CreateDataSet();
    // Removes all records (the table stays open).
    void EmptyDataSet();

    void SaveToStream(QIODevice &stream, TDataPacketFormat format = TDataPacketFormat::dfBinary);
    // Replaces structure and records by the packet's and opens the data set.
    void LoadFromStream(QIODevice &stream);
    void SaveToFile(const QString &fileName, TDataPacketFormat format = TDataPacketFormat::dfBinary);
    void LoadFromFile(const QString &fileName);
    // The packet as bytes (what SaveToStream writes) / from bytes.
    QByteArray Data();
    void setData(const QByteArray &packet);

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FCursorOpen; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode) override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalDelete() override;
    int GetRecordCount() const override { return int(FRecords.size()); }
    int GetRecNo() const override;
    void SetRecNo(int value) override;

private:
    bool FHasTable = false;
    bool FCursorOpen = false;
    std::vector<TRecordBuffer> FRecords;
    // Cursor: -1 before the first record, size() after the last.
    qsizetype FCurrent = -1;
    qsizetype FInsertBefore = -1;
};
