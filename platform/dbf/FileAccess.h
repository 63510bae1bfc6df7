#pragma once

// All file access of the engine goes through two small interfaces, so that tests and the fuzzer can
// hand it files held in memory: FileAccess is one open file (positioned reads and writes with
// 64-bit offsets, size, time stamp, byte-range locks); FileSystem opens, creates, renames, links
// and removes files by name. The POSIX implementation is the production one: its locks are
// open-file-description locks, which hold between processes and between two table objects of one
// process. MemoryFileSystem (MemoryFileSystem.h) keeps files in memory with the same lock rules.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace kvt::dbf {

class FileAccess
{
public:
    virtual ~FileAccess() = default;

    const QString &fileName() const { return FFileName; }
    bool writable() const { return FWritable; }

    // Reads up to len bytes at off and returns how many were read.
    virtual qint64 readSome(qint64 off, void *buffer, qint64 len) const = 0;
    // Reads exactly len bytes at off; a short read raises EApolloError.
    void readAt(qint64 off, void *buffer, qint64 len) const;
    virtual void writeAt(qint64 off, const void *data, qint64 len) = 0;
    virtual void truncate(qint64 size) = 0;
    virtual void sync() = 0;

    // Size and modification time together identify one state of the file.
    struct Stamp
    {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    virtual Stamp stamp() const = 0;
    qint64 size() const { return stamp().size; }

    // Non-blocking lock of a byte range; exclusive false takes a shared lock. A file opened for
    // reading only can only share.
    virtual bool tryLock(qint64 off, qint64 len, bool exclusive) = 0;
    // Waits for the lock.
    virtual void lockWait(qint64 off, qint64 len, bool exclusive) = 0;
    virtual void unlock(qint64 off, qint64 len) = 0;
    // True when another open file (in any process) holds a lock that conflicts with a write lock
    // on the range; locks of this open file do not count.
    virtual bool lockedElsewhere(qint64 off, qint64 len) const = 0;
    // True when the name still leads to this open file (it was not replaced meanwhile).
    virtual bool isStill(const QString &fileName) const = 0;

protected:
    FileAccess(QString fileName, bool writable) : FFileName(std::move(fileName)), FWritable(writable) {}

private:
    friend class FileSystem;
    QString FFileName;
    bool FWritable;
};

// Releases a byte-range lock when it goes out of scope.
class RangeLock
{
public:
    RangeLock(FileAccess &file, qint64 off, qint64 len) : FFile(file), FOff(off), FLen(len) {}
    ~RangeLock() { FFile.unlock(FOff, FLen); }
    RangeLock(const RangeLock &) = delete;
    RangeLock &operator=(const RangeLock &) = delete;

private:
    FileAccess &FFile;
    qint64 FOff;
    qint64 FLen;
};

class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // The files of this machine, through POSIX calls.
    static FileSystem &posix();

    // Opens an existing file; writable false opens it for reading only. Raises EApolloError.
    virtual std::unique_ptr<FileAccess> openExisting(const QString &fileName, bool writable) = 0;
    // Creates (or truncates) a file for writing. Raises EApolloError.
    virtual std::unique_ptr<FileAccess> create(const QString &fileName) = 0;
    virtual bool exists(const QString &fileName) const = 0;
    virtual bool isWritable(const QString &fileName) const = 0;
    // False when there was nothing to remove or it could not be removed.
    virtual bool remove(const QString &fileName) = 0;
    // Both raise EApolloError. rename replaces an existing target; link gives the file a second name.
    virtual void rename(const QString &from, const QString &to) = 0;
    virtual void link(const QString &from, const QString &to) = 0;

    // Renames an open file; the open file, and with it every lock, stays with it.
    void renameOpen(FileAccess &file, const QString &to);
    // The whole file; raises EApolloError when it cannot be read.
    QByteArray readAll(const QString &fileName);
    // Writes the file aside and renames it into place, so that a failure leaves the old content.
    void writeAll(const QString &fileName, const QByteArray &bytes);
    // The same for a file that several openers may write at once (the index of a shared table):
    // each writes aside under a name of its own, so that one never renames another's half file.
    void writeAllShared(const QString &fileName, const QByteArray &bytes);

private:
    void writeAside(const QString &fileName, const QString &temp, const QByteArray &bytes);
};

} // namespace kvt::dbf
