#pragma once

// The locks of one table object on its file, all on bytes far beyond the data (TableFiles.h):
// opening takes the open lock (shared, or exclusively with Exclusive, which is then refused while
// anyone else has the table open and vice versa); RLock(n) write-locks one byte per record.

#include "platform/dbf/FileAccess.h"

#include <set>

namespace kvt::dbf {

class TableLocks
{
public:
    // False when the table is held in a way that excludes this opening.
    static bool lockOpen(FileAccess &file, bool exclusive);

    bool lockRecord(FileAccess &file, quint32 recNo);
    // recNo 0: every record lock of this table object.
    void unlockRecord(FileAccess &file, quint32 recNo);
    bool isLocked(quint32 recNo) const { return FLocked.count(recNo) > 0; }
    // The file was closed or replaced: its locks went with it.
    void forget() { FLocked.clear(); }

private:
    std::set<quint32> FLocked;
};

} // namespace kvt::dbf
