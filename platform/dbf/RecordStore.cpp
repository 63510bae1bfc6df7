/*
 * Reads and writes the fixed-length records of one table file, with its memo file, from attach
 * until detach. Records are numbered from 1; those up to FDiskCount are on disk, and those above
 * it sit in FPending, appended by an exclusive opener and written by flushPending together with
 * the header count. An exclusive opener reads through a cached window of records, while a shared
 * one reads each record from the file unless a scan is on, appends under a lock using the count
 * currently in the header, and uses refreshShared to take up other openers' changes, which it
 * detects through the file's stamp.
 */
#include "platform/dbf/RecordStore.h"

#include "platform/dbf/TableFiles.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QtEndian>

#include <cstring>

namespace kvt::dbf {
namespace {

// Size of the read window: with 1000-byte records, 262 records are read at once.
constexpr qint64 kReadAheadBytes = 256 * 1024;
// Pending appends beyond this many bytes are written out at once.
constexpr qint64 kPendingBytes = 1024 * 1024;

QString native(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

} // namespace

void RecordStore::attach(std::unique_ptr<FileAccess> file, bool exclusive)
{
    detach();
    FExclusive = exclusive;
    const QString path = file->fileName();
    const qint64 size = file->size();
    // Only the first 64 KiB, or the whole file when it is smaller, is handed to the header parser.
    QByteArray head(qMin<qint64>(size, 65536), Qt::Uninitialized);
    file->readAt(0, head.data(), head.size());
    FHeader = parseHeader(head, size, native(path));
    // A header that promises more records than the file holds: the whole records count, a
    // truncated last record does not.
    const qint64 available = (size - FHeader.headerLength) / FHeader.recordLength;
    // For example, a header of 264 bytes, records of 100 bytes and a 600-byte file give 3 whole
    // records, even if the header claims 10.
    FDiskCount = FRecCount = quint32(qMin<qint64>(FHeader.recordCount, available));
    FCodePage = codePageOfMark(FHeader.codePageMark);
    for (int i = int(FHeader.fields.size()) - 1; i >= 0; --i)
        FFieldIndex.insert(FHeader.fields[std::size_t(i)].name.toUpper(), i);
    const MemoKind memoKind = memoKindOf(FHeader);
    if (memoKind != MemoKind::None) {
        // A memo file that cannot be opened does not stop the table opening; its message is kept
        // for the memo accessors.
        try {
            FMemo = MemoFile::open(FFiles, memoFileFor(FFiles, path, memoKind), memoKind, file->writable());
            FMemo->setReadAhead(exclusive);
        } catch (const EApolloError &e) {
            FMemoError = e.Message(); // reported when a memo is used
        }
    }
    // Starts from spaces, then each field is blanked according to its definition.
    FBlank = QByteArray(FHeader.recordLength, ' ');
    for (const FieldDef &f : FHeader.fields)
        blankField(f, FBlank.data() + f.offset);
    // Taken before the file is moved into FFile, as the local pointer is empty afterwards.
    FKnownStamp = file->stamp();
    FFile = std::move(file);
    // Needs FFile, whose name goes into the message when there is no memo file.
    buildMemoAccess();
}

// The header stays as it was; only the file, memo, cipher, caches and flags are cleared.
void RecordStore::detach()
{
    FMemo.reset();
    FMemoError.clear();
    FFile.reset();
    FCipher.reset();
    FFieldIndex.clear();
    FPending.clear();
    FCache.clear();
    FCacheCount = 0;
    FScanning = false;
    FHeaderDirty = false;
    FWritten = false;
}

bool RecordStore::setPassword(const QString &password)
{
    // Cleared first, so a failed attempt leaves no cipher in use.
    FCipher.reset();
    if (password.isEmpty() || !encrypted())
        return false;
    auto cipher = std::make_unique<DbfCipher>(password, FHeader.salt);
    if (cipher->checkValue() != FHeader.passwordCheck)
        return false; // reading reports the wrong password
    FCipher = std::move(cipher);
    return true;
}

void RecordStore::applyCipher(quint32 recNo, QByteArray &record) const
{
    // Starts one byte in, so the deletion mark is never ciphered.
    if (FCipher) // the deletion mark stays readable
        FCipher->apply(DbfCipher::Domain::Record, recNo, record.data() + 1, record.size() - 1);
}

qint64 RecordStore::offsetOf(quint32 recNo) const
{
    // Record 1 starts right after the header: header 264 and record length 100 put record 3 at
    // 464.
    return qint64(FHeader.headerLength) + qint64(recNo - 1) * FHeader.recordLength;
}

// The returned pointer lies in FPending, FScratch or FCache and holds only until the next call
// that refills them.
const char *RecordStore::raw(quint32 recNo)
{
    const int len = FHeader.recordLength;
    if (recNo > FDiskCount)
        return FPending.constData() + qint64(recNo - FDiskCount - 1) * len;
    // A shared opener outside a scan reads each record anew, so another opener's writes are seen.
    if (!FExclusive && !FScanning) {
        FScratch.resize(len);
        FFile->readAt(offsetOf(recNo), FScratch.data(), len);
        return FScratch.constData();
    }
    if (recNo < FCacheFirst || recNo >= FCacheFirst + FCacheCount) {
        // At least one record and none past FDiskCount: with 100 records on disk, a read of record
        // 95 loads 6.
        const qint64 want =
            qMin<qint64>(qMax<qint64>(1, kReadAheadBytes / len), qint64(FDiskCount) - recNo + 1);
        FCache.resize(want * len);
        // Only whole records count; a file shorter than the header count gives fewer, and none at
        // all throws.
        const qint64 got = FFile->readSome(offsetOf(recNo), FCache.data(), want * len) / len;
        if (got < 1)
            throw EApolloError(QStringLiteral("Satz %1 von Tabelle %2 kann nicht gelesen werden.")
                                   .arg(recNo)
                                   .arg(native(FFile->fileName())));
        FCacheFirst = recNo;
        FCacheCount = quint32(got);
        if (!FExclusive && FMemo)
            FMemo->setReadAhead(true); // a new window after the records referring to it
    }
    return FCache.constData() + qint64(recNo - FCacheFirst) * len;
}

void RecordStore::setScanning(bool on)
{
    // An exclusive opener always uses the cache, so this changes nothing for it.
    if (FExclusive || on == FScanning)
        return;
    FScanning = on;
    // Switching either way drops the window, so a new scan does not start from stale records.
    FCache.clear();
    FCacheCount = 0;
    if (FMemo)
        FMemo->setReadAhead(false);
}

QByteArray RecordStore::plain(quint32 recNo)
{
    QByteArray record(raw(recNo), FHeader.recordLength);
    applyCipher(recNo, record);
    return record;
}

QByteArray RecordStore::blankRecord() const
{
    return FBlank;
}

void RecordStore::noteOwnWrite()
{
    FWritten = true;
    if (!FExclusive)
        FKnownStamp = FFile->stamp();
}

void RecordStore::write(quint32 recNo, const QByteArray &plain)
{
    QByteArray data = plain;
    applyCipher(recNo, data);
    const int len = FHeader.recordLength;
    // A pending record is changed in its buffer; a record on disk is written and also patched in
    // the cache, so later reads match it.
    if (recNo > FDiskCount) {
        std::memcpy(FPending.data() + qint64(recNo - FDiskCount - 1) * len, data.constData(),
                    std::size_t(len));
    } else {
        FFile->writeAt(offsetOf(recNo), data.constData(), len);
        if (recNo >= FCacheFirst && recNo < FCacheFirst + FCacheCount)
            std::memcpy(FCache.data() + qint64(recNo - FCacheFirst) * len, data.constData(),
                        std::size_t(len));
    }
    FHeaderDirty = true;
    noteOwnWrite();
}

quint32 RecordStore::append(const QByteArray &plain)
{
    // The header count is 32 bits.
    if (FRecCount == 0xFFFFFFFFu)
        throw EApolloError(QStringLiteral("Tabelle %1 ist voll.").arg(native(FFile->fileName())));
    QByteArray data = plain;
    // Exclusive appends only go to FPending; the file sees them at flushPending.
    if (FExclusive) {
        const quint32 recNo = FRecCount + 1;
        applyCipher(recNo, data);
        FPending.append(data);
        FRecCount = recNo;
        FHeaderDirty = true;
        FWritten = true;
        if (FPending.size() >= kPendingBytes)
            flushPending();
        return recNo;
    }
    // Shared: other openers append too; the count in the header is read and moved under a lock.
    FFile->lockWait(kAppendLock, 1, true);
    const RangeLock appendLock(*FFile, kAppendLock, 1);
    char countBytes[4];
    FFile->readAt(4, countBytes, 4);
    const qint64 available = (FFile->size() - FHeader.headerLength) / FHeader.recordLength;
    // The header count, clamped to the whole records present, plus one: the new record goes after
    // the last one actually in the file.
    const quint32 recNo = quint32(qMin<qint64>(qFromLittleEndian<quint32>(countBytes), available)) + 1;
    applyCipher(recNo, data);
    // The end-of-file mark is written directly after the new record.
    data.append(kEndOfFile);
    FFile->writeAt(offsetOf(recNo), data.constData(), data.size());
    // Bytes 1 to 7: the date together with the new count, written while the append lock is still
    // held.
    FFile->writeAt(1, buildCountBytes(recNo, QDate::currentDate()).constData(), 7);
    FDiskCount = FRecCount = recNo;
    noteOwnWrite();
    return recNo;
}

void RecordStore::flushPending()
{
    if (FPending.isEmpty())
        return;
    // All pending records go out in one write, followed by the end-of-file mark, after the last
    // record on disk.
    QByteArray data = FPending;
    data.append(kEndOfFile);
    FFile->writeAt(offsetOf(FDiskCount + 1), data.constData(), data.size());
    FDiskCount = FRecCount;
    FPending.clear();
    writeHeaderCount();
}

void RecordStore::flushHeader()
{
    flushPending();
    // A read-only file never gets its header written.
    if (FHeaderDirty && FFile->writable())
        writeHeaderCount();
}

void RecordStore::writeHeaderCount()
{
    const QByteArray bytes = buildCountBytes(FDiskCount, QDate::currentDate());
    // Shared openers own the count together: only the date is ours to write.
    FFile->writeAt(1, bytes.constData(), FExclusive ? 7 : 3);
    FHeaderDirty = false;
    noteOwnWrite();
}

bool RecordStore::refreshShared()
{
    // Exclusive openers own the file, so only shared ones look for changes.
    if (FExclusive || !FFile)
        return false;
    const FileAccess::Stamp now = FFile->stamp();
    // Size and modification time unchanged: no one else has written since the last look.
    if (now == FKnownStamp)
        return false;
    char countBytes[4];
    FFile->readAt(4, countBytes, 4);
    const qint64 available = (now.size - FHeader.headerLength) / FHeader.recordLength;
    // The count from the header, clamped to the whole records in the file.
    FDiskCount = FRecCount = quint32(qBound<qint64>(0, qFromLittleEndian<quint32>(countBytes), available));
    FKnownStamp = now;
    // True tells the caller that the count may have changed.
    return true;
}

void RecordStore::replaceFile(std::unique_ptr<FileAccess> file, quint32 count)
{
    FFile = std::move(file);
    FHeader.recordCount = count;
    FDiskCount = FRecCount = count;
    // The cached records belong to the old file and are dropped.
    FCache.clear();
    FCacheCount = 0;
    FKnownStamp = FFile->stamp();
}

void RecordStore::replaceMemo(std::unique_ptr<MemoFile> memo)
{
    FMemo = std::move(memo);
    if (FMemo)
        FMemo->setReadAhead(FExclusive);
    FMemoError.clear();
    buildMemoAccess();
}

void RecordStore::buildMemoAccess()
{
    MemoAccess &access = FMemoAccess;
    // Set only for Visual FoxPro tables.
    access.binaryReference = flavour() == DbfFlavour::VisualFoxPro;
    // Without a memo file every accessor throws: the stored open error if there is one, otherwise
    // a message that the table has none.
    if (!FMemo) {
        const QString error =
            FMemoError.isEmpty()
                ? QStringLiteral("Tabelle %1 hat keine Memodatei.").arg(native(FFile->fileName()))
                : FMemoError;
        access.read = [error](quint32) -> QByteArray { throw EApolloError(error); };
        access.readInto = [error](quint32, QByteArray &) { throw EApolloError(error); };
        access.write = [error](quint32, QByteArray) -> quint32 { throw EApolloError(error); };
        return;
    }
    // The cipher is looked up at each call, so a password set later applies to memo reads and
    // writes.
    access.read = [this](quint32 block) { return FMemo->read(block, FCipher.get()); };
    access.readInto = [this](quint32 block, QByteArray &data) {
        FMemo->readInto(block, FCipher.get(), data);
    };
    access.write = [this](quint32 old, QByteArray data) {
        const quint32 block = FMemo->write(old, std::move(data), FCipher.get());
        // Marks the table as written, like record writes and appends.
        FWritten = true;
        return block;
    };
}

} // namespace kvt::dbf
