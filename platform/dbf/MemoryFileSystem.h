#pragma once

// Files held in memory, for tests and the fuzzer: the same calls and lock rules as the POSIX files
// (locks belong to one open file; a write lock excludes every other open file, shared locks
// exclude write locks), without touching the disk. Not thread-safe.

#include "platform/dbf/FileAccess.h"

#include <functional>
#include <map>

namespace kvt::dbf {

class MemoryFileSystem final : public FileSystem
{
public:
    MemoryFileSystem();
    ~MemoryFileSystem() override;

    // Puts a file in place (replacing one of that name) or reads one back; content of a missing
    // file is empty.
    void setContent(const QString &fileName, const QByteArray &bytes);
    QByteArray content(const QString &fileName) const;
    QStringList fileNames() const;
    // What a name leads to: two names of one file (a link) give the same value; nullptr for none.
    const void *identityOf(const QString &fileName) const;

    // Called after every rename, with both names: lets a test act in the middle of an operation.
    void setAfterRename(std::function<void(const QString &, const QString &)> hook);

    std::unique_ptr<FileAccess> openExisting(const QString &fileName, bool writable) override;
    std::unique_ptr<FileAccess> create(const QString &fileName) override;
    bool exists(const QString &fileName) const override;
    bool isWritable(const QString &fileName) const override;
    bool remove(const QString &fileName) override;
    void rename(const QString &from, const QString &to) override;
    void link(const QString &from, const QString &to) override;

    struct Node;

private:
    std::map<QString, std::shared_ptr<Node>> FFiles;
    std::function<void(const QString &, const QString &)> FAfterRename;
    qint64 FClock = 0;
};

} // namespace kvt::dbf
