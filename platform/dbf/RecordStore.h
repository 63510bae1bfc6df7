#pragma once

// The records of one open table as they lie in its file: header and field layout, the read-ahead
// cache, appended records not yet written, the record cipher and the memo file. Knows nothing of
// a current record, an order or filters.
//
// With Exclusive, appended records are gathered and written in blocks (and the header with them)
// on flush; shared openers write every append at once under the append lock, reading the record
// count from the header each time, so that all openers see it. Reads are cached in blocks with
// Exclusive, and for shared openers only while a whole-table reader scans (setScanning).

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/FieldCodec.h"
#include "platform/dbf/FileAccess.h"
#include "platform/dbf/MemoFile.h"

#include <QHash>

#include <memory>

namespace kvt::dbf {

class RecordStore
{
public:
    explicit RecordStore(FileSystem &files) : FFiles(files) {}

    // Takes over an open, locked table file: reads and checks the header, opens the memo file.
    void attach(std::unique_ptr<FileAccess> file, bool exclusive);
    void detach();
    bool isOpen() const { return bool(FFile); }
    FileAccess &file() { return *FFile; }
    const FileAccess &file() const { return *FFile; }
    FileSystem &files() { return FFiles; }

    const DbfHeader &header() const { return FHeader; }
    const std::vector<FieldDef> &fields() const { return FHeader.fields; }
    // Index of the field of that name (any case), -1 when there is none.
    int fieldIndex(const QString &upperName) const { return FFieldIndex.value(upperName, -1); }
    int codePage() const { return FCodePage; }
    DbfFlavour flavour() const { return flavourOf(FHeader.version); }
    int recordLength() const { return FHeader.recordLength; }
    quint32 count() const { return FRecCount; }
    bool hasPending() const { return !FPending.isEmpty(); }

    // ---- cipher ----
    bool encrypted() const { return FFile && FHeader.encryptionFlag == kEncryptedFlag; }
    // Sets the key when the password fits the table; false when it does not.
    bool setPassword(const QString &password);
    const DbfCipher *cipher() const { return FCipher.get(); }
    bool readable() const { return !encrypted() || FCipher; }
    // Enciphers or deciphers (the same operation) a whole record stored as number recNo.
    void applyCipher(quint32 recNo, QByteArray &record) const;

    // ---- records ----
    // The record as stored (enciphered); valid until the next call.
    const char *raw(quint32 recNo);
    bool rawDeleted(quint32 recNo) { return raw(recNo)[0] == '*'; }
    // A copy of the record as it reads in the clear; the caller checked readable().
    QByteArray plain(quint32 recNo);
    QByteArray blankRecord() const;
    void write(quint32 recNo, const QByteArray &plain);
    // A shared opener reads records in blocks while on, and memos through a window that is read
    // anew with every block, so that no memo is older than the record referring to it. Off
    // drops both.
    void setScanning(bool on);
    // Appends a record and returns its number.
    quint32 append(const QByteArray &plain);
    void flushPending();
    // Writes pending records and the header's date and count when they changed.
    void flushHeader();
    // Shared openers: re-reads the record count when another opener changed the file; true then.
    bool refreshShared();
    // After Pack: the file that replaced the table, with its record count.
    void replaceFile(std::unique_ptr<FileAccess> file, quint32 count);

    // ---- memo ----
    MemoFile *memo() { return FMemo.get(); }
    const MemoFile *memo() const { return FMemo.get(); }
    const MemoAccess &memoAccess() const { return FMemoAccess; }
    MemoAccess &memoAccess() { return FMemoAccess; }
    void replaceMemo(std::unique_ptr<MemoFile> memo);

    // Something was written since the index was saved, and the file state we know of.
    bool written() const { return FWritten; }
    void noteWritten() { FWritten = true; }
    void clearWritten() { FWritten = false; }
    const FileAccess::Stamp &knownStamp() const { return FKnownStamp; }
    void setKnownStamp(const FileAccess::Stamp &stamp) { FKnownStamp = stamp; }

private:
    qint64 offsetOf(quint32 recNo) const;
    void writeHeaderCount();
    void noteOwnWrite();
    void buildMemoAccess();

    FileSystem &FFiles;
    std::unique_ptr<FileAccess> FFile;
    bool FExclusive = false;
    bool FScanning = false;
    DbfHeader FHeader;
    int FCodePage = 1252;
    QHash<QString, int> FFieldIndex;
    std::unique_ptr<MemoFile> FMemo;
    QString FMemoError;
    MemoAccess FMemoAccess;
    std::unique_ptr<DbfCipher> FCipher;

    quint32 FDiskCount = 0; // records in the file
    quint32 FRecCount = 0;  // records including those not yet written
    QByteArray FPending;    // appended records not yet written (Exclusive only)
    bool FHeaderDirty = false;
    QByteArray FCache; // read-ahead block (Exclusive only)
    quint32 FCacheFirst = 0;
    quint32 FCacheCount = 0;
    QByteArray FScratch;
    QByteArray FBlank; // an empty record of this layout
    bool FWritten = false;
    FileAccess::Stamp FKnownStamp;
};

} // namespace kvt::dbf
