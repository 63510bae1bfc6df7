/*
 * Takes and releases one-byte locks on a table file at fixed offsets: kOpenLock for opening,
 * kRecordLockBase + recNo per record. FLocked records which record bytes this object holds, so a
 * repeated lockRecord locks nothing new and unlockRecord releases only bytes it took.
 */
#include "platform/dbf/TableLocks.h"

#include "platform/dbf/TableFiles.h"

namespace kvt::dbf {

bool TableLocks::lockOpen(FileAccess &file, bool exclusive)
{
    return file.tryLock(kOpenLock, 1, exclusive);
}

bool TableLocks::lockRecord(FileAccess &file, quint32 recNo)
{
    // Already held: true, with no second lock on the byte.
    if (FLocked.count(recNo))
        return true;
    if (!file.tryLock(kRecordLockBase + recNo, 1, true))
        return false;
    FLocked.insert(recNo);
    return true;
}

void TableLocks::unlockRecord(FileAccess &file, quint32 recNo)
{
    if (recNo == 0) {
        for (quint32 r : FLocked)
            file.unlock(kRecordLockBase + r, 1);
        FLocked.clear();
    } else if (FLocked.erase(recNo)) {
        file.unlock(kRecordLockBase + recNo, 1);
    }
}

} // namespace kvt::dbf
