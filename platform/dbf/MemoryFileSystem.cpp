/*
 * Keeps each file as a shared Node in a map from name to node, and every open MemoryFile holds
 * that node, so a write through one handle is seen by the others and by content(). A link puts one
 * node under two names, and rename moves the node to the new name, so open files keep working;
 * isStill compares node identity. Locks live on the node, tagged with the owning MemoryFile, and
 * are dropped when that file is destroyed. One counter per file system serves as the modification
 * time: setContent, writeAt and truncate each advance it, so stamp() differs after every change.
 */
#include "platform/dbf/MemoryFileSystem.h"

#include "platform/rtl/Exceptions.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kvt::dbf {

struct MemoryFileSystem::Node
{
    QByteArray data;
    qint64 mtime = 0;
    // Points at the owning file system's counter, shared by all its nodes, so stamps of different
    // files are ordered against each other.
    qint64 *clock = nullptr;
    struct Lock
    {
        // The MemoryFile that took the lock; only its address is compared.
        const void *owner;
        qint64 off;
        qint64 len;
        bool exclusive;
    };
    std::vector<Lock> locks;

    void touch() { mtime = ++*clock; }
};

namespace {

using Node = MemoryFileSystem::Node;

// Ranges are half-open: a lock at 10 with length 5 covers 10 to 14, so a request at 15 of length 1
// gives 10 < 16 but not 15 < 15, and there is no overlap.
bool overlaps(const Node::Lock &l, qint64 off, qint64 len)
{
    return l.off < off + len && off < l.off + l.len;
}

class MemoryFile final : public FileAccess
{
public:
    MemoryFile(std::shared_ptr<Node> node, const QString &fileName, bool writable)
        : FileAccess(fileName, writable), FNode(std::move(node))
    {}
    // Releases every lock this handle still holds on the node, so another open file can lock the
    // range afterwards.
    ~MemoryFile() override
    {
        auto &locks = FNode->locks;
        locks.erase(std::remove_if(locks.begin(), locks.end(),
                                   [this](const Node::Lock &l) { return l.owner == this; }),
                    locks.end());
    }

    qint64 readSome(qint64 off, void *buffer, qint64 len) const override
    {
        // At or past the end nothing is read; near the end the count is cut to what remains, which
        // readAt turns into an error.
        if (off >= FNode->data.size() || len <= 0)
            return 0;
        const qint64 n = qMin(len, FNode->data.size() - off);
        std::memcpy(buffer, FNode->data.constData() + off, std::size_t(n));
        return n;
    }

    void writeAt(qint64 off, const void *data, qint64 len) override
    {
        if (!writable())
            throw EApolloError(
                QStringLiteral("Schreibfehler in %1: nur zum Lesen geöffnet.").arg(fileName()));
        // Writes ending beyond 2^31 bytes are refused before the buffer grows.
        if (off + len > (qint64(1) << 31))
            throw EApolloError(
                QStringLiteral("Schreibfehler in %1: zu groß für den Speicher.").arg(fileName()));
        // A write past the end fills the gap with zero bytes.
        if (FNode->data.size() < off + len)
            FNode->data.resize(off + len, '\0');
        std::memcpy(FNode->data.data() + off, data, std::size_t(len));
        FNode->touch();
    }

    void truncate(qint64 size) override
    {
        FNode->data.resize(size, '\0');
        FNode->touch();
    }

    void sync() override {}

    Stamp stamp() const override { return Stamp{FNode->data.size(), FNode->mtime}; }

    bool tryLock(qint64 off, qint64 len, bool exclusive) override
    {
        // A read-only file can only take a shared lock, as with the POSIX files.
        exclusive = exclusive && writable();
        // Only locks of other handles count, and they conflict only when one side is exclusive.
        for (const Node::Lock &l : FNode->locks)
            if (l.owner != this && overlaps(l, off, len) && (exclusive || l.exclusive))
                return false;
        // This handle's own overlapping locks are removed first, so locking again replaces them
        // instead of stacking.
        unlock(off, len);
        FNode->locks.push_back({this, off, len, exclusive});
        return true;
    }

    void lockWait(qint64 off, qint64 len, bool exclusive) override
    {
        // One thread: waiting would never end.
        if (!tryLock(off, len, exclusive))
            throw EApolloError(QStringLiteral("Sperre nicht möglich auf %1.").arg(fileName()));
    }

    void unlock(qint64 off, qint64 len) override
    {
        // Removes whole locks that touch the range, not just the overlapping part.
        auto &locks = FNode->locks;
        locks.erase(
            std::remove_if(locks.begin(), locks.end(),
                           [&](const Node::Lock &l) { return l.owner == this && overlaps(l, off, len); }),
            locks.end());
    }

    bool lockedElsewhere(qint64 off, qint64 len) const override
    {
        return std::any_of(FNode->locks.begin(), FNode->locks.end(),
                           [&](const Node::Lock &l) { return l.owner != this && overlaps(l, off, len); });
    }

    bool isStill(const QString &name) const override;

    std::shared_ptr<Node> FNode;
    // Set only by openExisting; without it isStill answers false.
    const MemoryFileSystem *FFiles = nullptr;
};

[[noreturn]] void missing(const QString &fileName)
{
    throw EApolloError(
        QStringLiteral("Datei kann nicht geöffnet werden: %1: Datei nicht vorhanden").arg(fileName));
}

} // namespace

bool MemoryFile::isStill(const QString &name) const
{
    // True while the name still maps to the very node this handle reads; after a remove, or when
    // setContent or create put a new node under the name, it is false.
    return FFiles && FFiles->identityOf(name) == FNode.get();
}

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

void MemoryFileSystem::setContent(const QString &fileName, const QByteArray &bytes)
{
    // A new node each time: files already open keep the old node and its bytes.
    auto node = std::make_shared<Node>();
    node->clock = &FClock;
    node->data = bytes;
    node->touch();
    FFiles[fileName] = node;
}

QByteArray MemoryFileSystem::content(const QString &fileName) const
{
    const auto it = FFiles.find(fileName);
    return it == FFiles.end() ? QByteArray() : it->second->data;
}

const void *MemoryFileSystem::identityOf(const QString &fileName) const
{
    const auto it = FFiles.find(fileName);
    return it == FFiles.end() ? nullptr : it->second.get();
}

QStringList MemoryFileSystem::fileNames() const
{
    QStringList names;
    // In sorted order, as the map keeps its keys sorted.
    for (const auto &[name, node] : FFiles)
        names << name;
    return names;
}

void MemoryFileSystem::setAfterRename(std::function<void(const QString &, const QString &)> hook)
{
    FAfterRename = std::move(hook);
}

std::unique_ptr<FileAccess> MemoryFileSystem::openExisting(const QString &fileName, bool writable)
{
    const auto it = FFiles.find(fileName);
    if (it == FFiles.end())
        missing(fileName);
    auto file = std::make_unique<MemoryFile>(it->second, fileName, writable);
    file->FFiles = this;
    return file;
}

std::unique_ptr<FileAccess> MemoryFileSystem::create(const QString &fileName)
{
    setContent(fileName, QByteArray());
    return openExisting(fileName, true);
}

bool MemoryFileSystem::exists(const QString &fileName) const
{
    return FFiles.count(fileName) > 0;
}

bool MemoryFileSystem::isWritable(const QString &fileName) const
{
    // Any existing file counts as writable.
    return exists(fileName);
}

bool MemoryFileSystem::remove(const QString &fileName)
{
    return FFiles.erase(fileName) > 0;
}

void MemoryFileSystem::rename(const QString &from, const QString &to)
{
    const auto it = FFiles.find(from);
    if (it == FFiles.end())
        missing(from);
    // The shared pointer is copied before erasing, so the node stays alive for open files; an
    // existing file under the target name is replaced.
    auto node = it->second;
    FFiles.erase(it);
    FFiles[to] = node;
    // The hook runs after the map is changed, so it sees the file under its new name.
    if (FAfterRename)
        FAfterRename(from, to);
}

void MemoryFileSystem::link(const QString &from, const QString &to)
{
    const auto it = FFiles.find(from);
    if (it == FFiles.end())
        missing(from);
    // Refuses an existing target.
    if (exists(to))
        throw EApolloError(QStringLiteral("Zweiter Name nicht möglich für %1: %2 existiert.").arg(from, to));
    // Both names now hold the same node, so identityOf gives one value for them.
    FFiles[to] = it->second;
}

} // namespace kvt::dbf
