/*
 * Reads and writes memo texts kept in separate block files, which records refer to by block
 * number. A memo at block b starts at byte b times the block size; FPT memos and marked dBase IV
 * memos begin with an 8-byte header that holds the length, while dBase III text runs to an
 * end-of-file byte. Only FPT files can be written: new memos are appended at the header's
 * free-block pointer, or overwrite their old slot when they fit, under a lock shared by every
 * opener. An optional read-ahead window serves many short reads from one large read.
 */
#include "platform/dbf/MemoFile.h"

#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QtEndian>

#include <cstring>

namespace kvt::dbf {
namespace {

constexpr int kFptHeaderSize = 512;
// Far past any data offset, so this lock byte never overlaps a byte range that holds data.
constexpr qint64 kMemoLockOffset = qint64(1) << 62;
// Caps a memo at 1 GiB, whatever length a damaged header states.
constexpr qint64 kMaxMemoSize = qint64(1) << 30;

[[noreturn]] void badReference(const QString &fileName, quint32 block)
{
    throw EApolloError(
        QStringLiteral("Memo-Verweis %1 liegt außerhalb der Memodatei %2.").arg(block).arg(fileName));
}

} // namespace

std::unique_ptr<MemoFile> MemoFile::open(FileSystem &files, const QString &fileName, MemoKind kind,
                                         bool writable)
{
    std::unique_ptr<MemoFile> memo(new MemoFile);
    memo->FFile = files.openExisting(fileName, writable);
    memo->FKind = kind;
    char header[32] = {};
    const qint64 got = memo->FFile->readSome(0, header, sizeof header);
    switch (kind) {
    case MemoKind::Fpt:
        if (got < 8)
            throw EApolloError(QStringLiteral("Memodatei %1 ist beschädigt (Kopf zu kurz).").arg(fileName));
        // FPT keeps the block size big-endian at bytes 6 and 7.
        memo->FBlockSize = qFromBigEndian<quint16>(header + 6);
        if (memo->FBlockSize == 0)
            throw EApolloError(QStringLiteral("Memodatei %1 ist beschädigt (Blockgröße 0).").arg(fileName));
        break;
    case MemoKind::Dbt4:
        // dBase IV keeps it little-endian at byte 20; a short header or 0 falls back to 512.
        memo->FBlockSize = got >= 22 ? qFromLittleEndian<quint16>(header + 20) : 0;
        if (memo->FBlockSize == 0)
            memo->FBlockSize = 512;
        break;
    default:
        memo->FBlockSize = 512;
        break;
    }
    return memo;
}

void MemoFile::createFpt(FileSystem &files, const QString &fileName, int blockSize)
{
    QByteArray header(kFptHeaderSize, '\0');
    // The first free block is the first one after the 512-byte header: block size 64 gives 8,
    // block size 1024 gives 1.
    const quint32 firstFree = quint32((kFptHeaderSize + blockSize - 1) / blockSize);
    qToBigEndian<quint32>(firstFree, header.data());
    qToBigEndian<quint16>(quint16(blockSize), header.data() + 6);
    // Pads the file to where the first free block starts, e.g. to 1024 bytes for block size 1024.
    header.resize(qMax<qint64>(kFptHeaderSize, qint64(firstFree) * blockSize), '\0');
    files.writeAll(fileName, header);
}

QByteArray MemoFile::read(quint32 block, const DbfCipher *cipher, quint32 *memoType) const
{
    QByteArray data;
    readInto(block, cipher, data, memoType);
    return data;
}

void MemoFile::readInto(quint32 block, const DbfCipher *cipher, QByteArray &data, quint32 *memoType) const
{
    data.resize(0); // keeps the buffer
    if (memoType)
        *memoType = 1;
    if (block == 0)
        return;
    const qint64 pos = qint64(block) * FBlockSize;
    // One read brings the block header and, for the usual short memo, the whole text: a memo costs
    // one system call. A reference at or past the end of the file reads nothing.
    char first[512];
    const qint64 got = readThrough(pos, first, sizeof first);
    if (got <= 0)
        badReference(FFile->fileName(), block);
    // FPT blocks always carry the header; dBase IV blocks only when they start with FF FF 08 00,
    // otherwise they are read as dBase III text.
    if (FKind == MemoKind::Fpt || (FKind == MemoKind::Dbt4 && got >= 8 && quint8(first[0]) == 0xFF &&
                                   quint8(first[1]) == 0xFF && first[2] == 8 && first[3] == 0)) {
        if (got < 8)
            badReference(FFile->fileName(), block);
        // The dBase IV length counts its own 8-byte header, so 8 is subtracted; the FPT length
        // does not include it.
        const qint64 len = FKind == MemoKind::Fpt ? qint64(qFromBigEndian<quint32>(first + 4))
                                                  : qint64(qFromLittleEndian<quint32>(first + 4)) - 8;
        const auto beyondEnd = [&] {
            return EApolloError(QStringLiteral("Memo in Block %1 von %2 reicht über das Dateiende.")
                                    .arg(block)
                                    .arg(FFile->fileName()));
        };
        // A damaged length must not allocate more than the file can hold.
        if (len < 0 || len > kMaxMemoSize || (len > got - 8 && pos + 8 + len > FFile->size()))
            throw beyondEnd();
        if (memoType && FKind == MemoKind::Fpt)
            *memoType = qFromBigEndian<quint32>(first);
        data.resize(len);
        // With block size 64, block 10 and length 20, the memo starts at byte 640 and the first
        // 512-byte read already holds all 20 bytes.
        const qint64 inFirst = std::min(len, got - 8);
        std::memcpy(data.data(), first + 8, size_t(inFirst));
        if (inFirst < len &&
            readThrough(pos + 8 + inFirst, data.data() + inFirst, len - inFirst) != len - inFirst)
            throw beyondEnd();
        if (cipher && FKind == MemoKind::Fpt)
            cipher->apply(DbfCipher::Domain::Memo, block, data.data(), len);
        return;
    }
    // dBase III: the text runs to the first 0x1A.
    const char *stop = static_cast<const char *>(memchr(first, kEndOfFile, size_t(got)));
    data.append(first, stop ? stop - first : got);
    if (stop || got < qint64(sizeof first))
        return;
    // Reads on in 512-byte chunks until the end byte, a short read or the size cap.
    for (qint64 at = pos + got; data.size() < kMaxMemoSize; at += 512) {
        char chunk[512];
        const qint64 n = FFile->readSome(at, chunk, sizeof chunk);
        const char *end = static_cast<const char *>(memchr(chunk, kEndOfFile, size_t(n)));
        data.append(chunk, end ? end - chunk : n);
        if (end || n < qint64(sizeof chunk))
            break;
    }
}

quint32 MemoFile::capacityBlocks(quint32 block) const
{
    char head[8];
    const qint64 pos = qint64(block) * FBlockSize;
    if (block == 0 || FFile->readSome(pos, head, sizeof head) != 8)
        return 0;
    const qint64 len = qFromBigEndian<quint32>(head + 4);
    if (pos + 8 + len > FFile->size())
        return 0;
    // Whole blocks the present memo takes: block size 64 and length 100 give (108 + 63) / 64 = 2.
    // Block 0, a short header or a length past the file end give 0, so that slot is not reused.
    return quint32((8 + len + FBlockSize - 1) / FBlockSize);
}

void MemoFile::setReadAhead(bool on)
{
    FReadAhead = on;
    // Dropping the window keeps reads after switching from seeing stale contents.
    FWindow.clear();
    FWindowStart = -1;
}

qint64 MemoFile::readThrough(qint64 pos, char *buffer, qint64 len) const
{
    constexpr qint64 kWindowSize = 256 * 1024;
    // Requests over half the window skip it and read the file directly.
    if (!FReadAhead || len > kWindowSize / 2)
        return FFile->readSome(pos, buffer, len);
    if (FWindowStart < 0 || pos < FWindowStart || pos + len > FWindowStart + FWindow.size()) {
        // A window that stopped short at the end of the file is read again: the file may have grown.
        FWindow.resize(kWindowSize);
        FWindow.resize(FFile->readSome(pos, FWindow.data(), kWindowSize));
        FWindowStart = pos;
    }
    const qint64 available = std::min(len, FWindowStart + FWindow.size() - pos);
    // After a reload at a position past the end of the file the window is empty, and nothing is
    // returned.
    if (available <= 0)
        return 0;
    std::memcpy(buffer, FWindow.constData() + (pos - FWindowStart), size_t(available));
    return available;
}

quint32 MemoFile::write(quint32 oldBlock, QByteArray data, const DbfCipher *cipher, quint32 memoType)
{
    FWindowStart = -1; // our own write may change what the window holds
    FWindow.clear();
    if (FKind != MemoKind::Fpt)
        throw EApolloError(QStringLiteral("Memos im dBase-Format (%1) können nicht geschrieben werden.")
                               .arg(FFile->fileName()));
    if (!FFile->writable())
        throw EApolloError(QStringLiteral("Memodatei %1 ist schreibgeschützt.").arg(FFile->fileName()));
    // No block is taken for empty text; the returned 0 means the field refers to no memo.
    if (data.isEmpty())
        return 0;
    // Blocks for header and text: 100 bytes with block size 64 need (108 + 63) / 64 = 2.
    const quint32 needed = quint32((8 + data.size() + FBlockSize - 1) / FBlockSize);
    // Other openers append to the same file: the header's free pointer is read and moved under a lock.
    FFile->lockWait(kMemoLockOffset, 1, true);
    // Releases the lock that lockWait took when the method leaves, whether by return or by
    // exception.
    const RangeLock memoLock(*FFile, kMemoLockOffset, 1);
    quint32 block = 0;
    {
        // A memo that fits into the blocks of the one it replaces is written there in place.
        if (oldBlock != 0 && capacityBlocks(oldBlock) >= needed) {
            block = oldBlock;
        } else {
            char head[4];
            FFile->readAt(0, head, 4);
            block = qFromBigEndian<quint32>(head);
            const quint32 minBlock = quint32((kFptHeaderSize + FBlockSize - 1) / FBlockSize);
            const qint64 sizeBlocks = (FFile->size() + FBlockSize - 1) / FBlockSize;
            // Below the end: never overwrite live blocks. Past the end: a damaged pointer (ours
            // is moved only together with the data), which would make a file of gigabytes.
            if (block < minBlock || qint64(block) != sizeBlocks)
                block = quint32(qMax<qint64>(minBlock, sizeBlocks));
            // Block numbers are 32 bits wide, so the last block must stay within them.
            if (qint64(block) + needed > 0xFFFFFFFFLL)
                throw EApolloError(QStringLiteral("Memodatei %1 ist voll.").arg(FFile->fileName()));
            char next[4];
            qToBigEndian<quint32>(block + needed, next);
            // The free pointer moves before the data is written; the zero padding below then makes
            // the file end exactly at the new pointer, e.g. block 16 plus 2 blocks gives a file of
            // 18 blocks.
            FFile->writeAt(0, next, 4);
        }
        if (cipher)
            cipher->apply(DbfCipher::Domain::Memo, block, data.data(), data.size());
        QByteArray out(qint64(needed) * FBlockSize, '\0');
        qToBigEndian<quint32>(memoType, out.data());
        qToBigEndian<quint32>(quint32(data.size()), out.data() + 4);
        std::copy(data.begin(), data.end(), out.data() + 8);
        FFile->writeAt(qint64(block) * FBlockSize, out.constData(), out.size());
    }
    return block;
}

} // namespace kvt::dbf
