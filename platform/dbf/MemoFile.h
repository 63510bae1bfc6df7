#pragma once

// Memo files beside a table. FoxPro FPT (read and written): a 512-byte header holding the next
// free block (big-endian, bytes 0-3) and the block size (big-endian, bytes 6-7); each memo starts
// on a block boundary with its type (1 = text) and length, both big-endian, then the data.
// dBase DBT files are read: dBase III memos end at 0x1A, dBase IV memos carry FF FF 08 00 and a
// little-endian length.

#include "platform/dbf/DbfCipher.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/FileAccess.h"

#include <memory>

namespace kvt::dbf {

class MemoFile
{
public:
    static constexpr int kDefaultBlockSize = 64;

    // Opens an existing memo file. Raises EApolloError.
    static std::unique_ptr<MemoFile> open(FileSystem &files, const QString &fileName, MemoKind kind,
                                          bool writable);
    // Writes a new, empty FPT file aside and renames it into place.
    static void createFpt(FileSystem &files, const QString &fileName, int blockSize = kDefaultBlockSize);

    MemoKind kind() const { return FKind; }
    int blockSize() const { return FBlockSize; }
    FileAccess &file() { return *FFile; }

    // The memo at `block`; block 0 is an empty memo. A reference past the end of the file or a
    // length that runs past it raises EApolloError.
    // memoType receives the FPT block type (1 text, 0 picture).
    QByteArray read(quint32 block, const DbfCipher *cipher, quint32 *memoType = nullptr) const;
    // The same into data, whose buffer is kept: for readers of many memos.
    void readInto(quint32 block, const DbfCipher *cipher, QByteArray &data,
                  quint32 *memoType = nullptr) const;

    // Stores data and returns its block (0 for empty data). The old memo's blocks are reused when
    // the new data fit into them. Only FPT files can be written.
    quint32 write(quint32 oldBlock, QByteArray data, const DbfCipher *cipher, quint32 memoType = 1);

    // Read ahead in windows of the file: for an exclusive opener only, as memo blocks are rewritten
    // in place and another writer's change would not be seen. Our own writes drop the window.
    void setReadAhead(bool on);

private:
    MemoFile() = default;
    quint32 capacityBlocks(quint32 block) const;

    // Up to len bytes at pos, through the read-ahead window when it is on; returns how many.
    qint64 readThrough(qint64 pos, char *buffer, qint64 len) const;

    std::unique_ptr<FileAccess> FFile;
    MemoKind FKind = MemoKind::Fpt;
    int FBlockSize = kDefaultBlockSize;
    bool FReadAhead = false;
    mutable QByteArray FWindow;
    mutable qint64 FWindowStart = -1;
};

} // namespace kvt::dbf
