#pragma once

// A file opened for positioned reads and writes with 64-bit offsets, and the open-file-description
// locks the engine uses between processes and between table objects of one process.

#include <QString>
#include <QtGlobal>

namespace kvt::dbf {

class FileHandle
{
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    FileHandle(FileHandle &&other) noexcept;
    FileHandle &operator=(FileHandle &&other) noexcept;

    // Opens an existing file; writable false opens it for reading only. Raises EApolloError.
    static FileHandle openExisting(const QString &fileName, bool writable);
    // Creates (or truncates) a file for writing. Raises EApolloError.
    static FileHandle create(const QString &fileName);

    bool isOpen() const { return FFd >= 0; }
    bool writable() const { return FWritable; }
    const QString &fileName() const { return FFileName; }

    // Reads exactly len bytes at off; a short read raises EApolloError.
    void readAt(qint64 off, void *buffer, qint64 len) const;
    // Reads up to len bytes at off and returns how many were read.
    qint64 readSome(qint64 off, void *buffer, qint64 len) const;
    void writeAt(qint64 off, const void *data, qint64 len);
    qint64 size() const;
    void truncate(qint64 size);
    void sync();
    void close();

    // Size and modification time together identify one state of the file.
    struct Stamp
    {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp stamp() const;

    // Non-blocking lock of a byte range; exclusive false takes a shared lock.
    bool tryLock(qint64 off, qint64 len, bool exclusive);
    // Waits for the lock.
    void lockWait(qint64 off, qint64 len, bool exclusive);
    void unlock(qint64 off, qint64 len);
    // True when another open file (in any process) holds a lock that conflicts with a write lock
    // on the range; our own locks do not count.
    bool lockedElsewhere(qint64 off, qint64 len) const;

    // Renames the open file; the handle, and with it every lock, stays with the file.
    void renameTo(const QString &newName);
    // True when the name still leads to this open file (it was not replaced meanwhile).
    bool isStill(const QString &fileName) const;

private:
    int FFd = -1;
    bool FWritable = false;
    QString FFileName;
};

} // namespace kvt::dbf
