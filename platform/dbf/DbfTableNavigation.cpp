// DbfTable: the cursor (position, order, filters), Locate, and record locks.

#include "platform/dbf/DbfTable.h"
#include "platform/rtl/Exceptions.h"

#include <QScopeGuard>

namespace kvt::dbf {

// The record is only read again when next needed (FLoaded false). The position in the tag is
// unknown until an index scan sets it.
void DbfTable::positionAt(quint32 recNo)
{
    FRecNo = recNo;
    FEof = FBof = false;
    FLoaded = false;
    FTagPos = -1;
}

void DbfTable::setEof()
{
    FEof = true;
    // EOF is shown as position count + 1.
    FRecNo = FStore.count() + 1;
    FLoaded = false;
    FTagPos = -1;
}

bool DbfTable::visible(quint32 recNo)
{
    // The checks run in order: the bit filter, then the deleted flag, then the filter expression.
    // The expression is evaluated on the plain record, and only when the first two checks pass.
    if (!FFilters.bitAllows(recNo))
        return false;
    if (!FFilters.showDeleted() && FStore.rawDeleted(recNo))
        return false;
    if (FFilters.expression().isValid())
        return evaluateOn(FFilters.expression(), plainRecord(recNo), recNo).logical;
    return true;
}

bool DbfTable::Go(quint32 recNo)
{
    requireActive();
    Commit();
    refreshShared();
    // Record 0, or any number past the count, leaves the cursor at EOF and returns false.
    if (recNo < 1 || recNo > FStore.count()) {
        setEof();
        return false;
    }
    positionAt(recNo);
    return true;
}

void DbfTable::GoTop()
{
    goEnd(1);
}

void DbfTable::GoBottom()
{
    goEnd(-1);
}

void DbfTable::goEnd(int direction)
{
    requireActive();
    Commit();
    refreshShared();
    // EOF and BOF are set first, so when no record is visible the cursor stays there. An index is
    // scanned from entry 0 or from size - 1, and natural order from record 1 or from count.
    setEof();
    FBof = true;
    if (TagKeys *tag = currentTag())
        scanIndex(*tag, direction > 0 ? 0 : tag->size() - 1, direction);
    else
        scanNatural(direction > 0 ? 1 : qint64(FStore.count()), direction);
}

bool DbfTable::scanNatural(qint64 from, int direction)
{
    for (qint64 r = from; r >= 1 && r <= qint64(FStore.count()); r += direction)
        if (visible(quint32(r))) {
            positionAt(quint32(r));
            return true;
        }
    return false;
}

bool DbfTable::scanIndex(const TagKeys &tag, qint64 from, int direction)
{
    for (qint64 pos = from; pos >= 0 && pos < tag.size(); pos += direction) {
        const quint32 r = tag.recordAt(pos);
        if (r <= FStore.count() && visible(r)) {
            positionAt(r);
            FTagPos = pos;
            return true;
        }
    }
    return false;
}

bool DbfTable::stepNatural(int direction)
{
    // From EOF, a backward step starts at count + 1, so the first record checked is count (count 5
    // gives r = 6, then 5). A forward step from EOF gives -1 and fails.
    const qint64 r = FEof ? (direction < 0 ? qint64(FStore.count()) + 1 : -1) : qint64(FRecNo);
    return r >= 0 && scanNatural(r + direction, direction);
}

qint64 DbfTable::tagPositionOfCurrent()
{
    TagKeys *tag = currentTag();
    // The cached FTagPos is reused while it still names this record. Otherwise the key is rebuilt
    // and looked up, and a linear search is the last resort.
    if (FTagPos >= 0 && FTagPos < tag->size() && tag->recordAt(FTagPos) == FRecNo)
        return FTagPos;
    const QByteArray key = keyOf(*tag, FTagExpressions[std::size_t(FOrder - 1)], plainRecord(FRecNo), FRecNo);
    qint64 pos = tag->find(key.constData(), FRecNo);
    for (qint64 i = 0; pos < 0 && i < tag->size(); ++i)
        if (tag->recordAt(i) == FRecNo)
            pos = i;
    return pos;
}

bool DbfTable::stepIndex(int direction)
{
    const TagKeys &tag = *currentTag();
    // From EOF, a backward step starts at size, just past the last entry. The -2 marker makes a
    // forward step from EOF fail.
    const qint64 pos = FEof ? (direction < 0 ? tag.size() : -2) : tagPositionOfCurrent();
    return pos != -2 && scanIndex(tag, pos + direction, direction);
}

void DbfTable::Skip(qint64 count)
{
    requireActive();
    Commit();
    // Skip(0) only forces the current record to be read again.
    if (count == 0) {
        FLoaded = false;
        return;
    }
    const int direction = count > 0 ? 1 : -1;
    // Steps are taken one at a time, and the first step that cannot move ends the skip.
    for (qint64 n = count > 0 ? count : -count; n > 0; --n) {
        const quint32 before = FRecNo;
        const qint64 beforePos = FTagPos;
        const bool wasEof = FEof;
        const bool moved = currentTag() ? stepIndex(direction) : stepNatural(direction);
        if (moved)
            continue;
        // Going forward past the end gives EOF. Going backward past the first record keeps the
        // record and tag position it had, unless it was at EOF, and sets BOF.
        if (direction > 0) {
            setEof();
        } else {
            // Before the first record: stay on it and report BOF.
            if (!wasEof) {
                positionAt(before);
                FTagPos = beforePos;
            }
            FBof = true;
        }
        return;
    }
}

bool DbfTable::Locate(const QString &fieldName, const QVariant &value, bool caseInsensitive)
{
    const int fieldNo = fieldIndex(fieldName);
    Commit();
    // A miss leaves the cursor where it stood.
    const quint32 savedRecNo = FRecNo;
    const bool savedEof = FEof;
    const bool savedBof = FBof;
    const qint64 savedTagPos = FTagPos;
    auto restore = qScopeGuard([&] {
        if (savedEof) {
            setEof();
        } else {
            positionAt(savedRecNo);
            FTagPos = savedTagPos;
        }
        FBof = savedBof;
    });
    // String values are compared trimmed, so "Meier " matches "meier" when caseInsensitive is set.
    // Any other value needs a non-null field that compares Equivalent.
    const bool text = value.typeId() == QMetaType::QString;
    const QString wanted = text ? value.toString().trimmed() : QString();
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // The scan follows the current order and the filters. On a hit the guard is dismissed, so the
    // cursor stays on that record.
    for (GoTop(); !FEof; Skip(1)) {
        const QVariant v = GetValue(fieldNo);
        const bool equal = text ? QString::compare(v.toString().trimmed(), wanted, cs) == 0
                                : !v.isNull() && QVariant::compare(v, value) == QPartialOrdering::Equivalent;
        if (equal) {
            restore.dismiss();
            return true;
        }
    }
    return false;
}

void DbfTable::ScanRecords(const std::function<void(const char *record)> &visit)
{
    GoTop();
    // The guard clears the scanning flag even if visit throws.
    FStore.setScanning(true);
    const auto scanned = qScopeGuard([this] { FStore.setScanning(false); });
    const bool enciphered = FStore.encrypted();
    for (; !FEof; Skip(1)) {
        // Enciphered tables pass a decrypted copy; plain tables pass the stored bytes directly.
        if (enciphered) {
            const QByteArray record = plainRecord(FRecNo);
            visit(record.constData());
        } else {
            visit(FStore.raw(FRecNo));
        }
    }
}

void DbfTable::MemoBytes(int fieldNo, const char *record, QByteArray &bytes)
{
    const FieldDef &f = field(fieldNo);
    memoBytes(f, record + f.offset, FStore.memoAccess(), bytes);
}

// ---------------------------------------------------------------- filters

int DbfTable::RYOFilterCreate()
{
    requireActive();
    // The bit filter is sized to the record count at the time it is made.
    return FFilters.createBitFilter(FStore.count());
}

void DbfTable::RYOFilterSetBit(int handle, quint32 recNo, bool on)
{
    FFilters.setBit(handle, recNo, on);
}

void DbfTable::RYOFilterActivate(int handle, int mode)
{
    Commit();
    FFilters.activate(handle, mode);
}

void DbfTable::RYOFilterDestroy(int handle)
{
    FFilters.destroy(handle);
}

void DbfTable::SetFilter(const QString &expression)
{
    requireActive();
    Commit();
    if (expression.trimmed().isEmpty()) {
        FFilters.clearExpression();
        return;
    }
    Expression e = Compile(expression);
    // An empty expression clears the filter. Any other expression must be logical, or it is
    // refused.
    if (e.type() != XType::Logical)
        throw EApolloError(QStringLiteral("Der Filterausdruck „%1“ ist nicht logisch.").arg(expression));
    FFilters.setExpression(std::move(e), expression);
}

void DbfTable::setShowDeleted(bool show)
{
    Commit();
    FFilters.setShowDeleted(show);
}

// ---------------------------------------------------------------- locks

bool DbfTable::RLock(quint32 recNo)
{
    requireActive();
    // A record already locked is accepted without a range check. Otherwise the number is checked
    // against the refreshed count.
    if (FLocks.isLocked(recNo))
        return true;
    if (recNo < 1 || recNo > QueryRecCount())
        return false;
    return FLocks.lockRecord(FStore.file(), recNo);
}

void DbfTable::Unlock(quint32 recNo)
{
    // When the table is inactive the unlock does nothing.
    if (FActive)
        FLocks.unlockRecord(FStore.file(), recNo);
}

} // namespace kvt::dbf
