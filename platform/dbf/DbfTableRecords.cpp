// DbfTable: the current record, its field values, appending, deleting and raw records.

#include "platform/dbf/DbfTable.h"
#include "platform/rtl/Exceptions.h"

#include <cstring>
#include <limits>

namespace kvt::dbf {

QByteArray DbfTable::plainRecord(quint32 recNo)
{
    requireKey();
    return FStore.plain(recNo);
}

void DbfTable::loadBlank()
{
    FRecord = FStore.blankRecord();
}

void DbfTable::ensureLoaded()
{
    if (FLoaded)
        return;
    if (FEof)
        loadBlank();
    else
        FRecord = plainRecord(FRecNo);
    FOriginal = FRecord;
    FLoaded = true;
}

void DbfTable::appendRecord(const QByteArray &plain)
{
    // Keys first: a record that cannot give its keys is not appended.
    const quint32 expected = FStore.count() + 1;
    std::vector<QByteArray> keys = keysOf(plain, expected);
    const quint32 recNo = FStore.append(plain);
    if (recNo != expected) // another opener appended meanwhile (RECNO() in a key)
        keys = keysOf(plain, recNo);
    replaceKeys(recNo, {}, keys);
}

void DbfTable::beginChange()
{
    ensureLoaded();
    if (!FDirty) {
        FOriginalKeys = keysOf(FOriginal, FRecNo);
        FChangeMemos.clear();
    }
}

void DbfTable::refreshShared()
{
    if (!FStore.refreshShared())
        return;
    if (!FTags.empty())
        loadIndex(); // someone else changed the table: our keys may be out of date
    FTagPos = -1;
}

quint32 DbfTable::QueryRecCount()
{
    requireActive();
    refreshShared();
    return FStore.count();
}

QByteArray DbfTable::ApolloGetRecord()
{
    requireActive();
    ensureLoaded();
    return FRecord;
}

void DbfTable::PutRecord(const QByteArray &record)
{
    requireWritable();
    if (FEof)
        throw EApolloError(QStringLiteral("Kein aktueller Satz zum Überschreiben."));
    if (record.size() != RecSize())
        throw EApolloError(QStringLiteral("Satzpuffer hat %1 Bytes, die Tabelle erwartet %2.")
                               .arg(record.size())
                               .arg(RecSize()));
    beginChange();
    FRecord = record;
    FDirty = true;
}

void DbfTable::PutRecord(const QByteArray &record, DbfTable &source)
{
    if (&source == this) {
        PutRecord(record);
        return;
    }
    source.requireActive();
    requireWritable();
    if (FEof)
        throw EApolloError(QStringLiteral("Kein aktueller Satz zum Überschreiben."));
    if (record.size() != RecSize() || source.RecSize() != RecSize())
        throw EApolloError(QStringLiteral("Satzpuffer hat %1 Bytes, die Tabelle erwartet %2.")
                               .arg(record.size())
                               .arg(RecSize()));
    beginChange();
    QByteArray copy = record;
    const MemoAccess &from = source.FStore.memoAccess();
    MemoAccess &to = FStore.memoAccess();
    // Memo references point into the source's memo file: the memos themselves come along.
    const auto &fields = FStore.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        if (!isMemoType(f))
            continue;
        const FieldDef *s = i < source.Fields().size() ? &source.Fields()[i] : nullptr;
        if (!s || s->offset != f.offset || !isMemoType(*s))
            throw EApolloError(QStringLiteral("Satz kann nicht übernommen werden: Feld %1 ist in der "
                                              "Quelltabelle kein Memofeld an derselben Stelle.")
                                   .arg(f.name));
        const quint64 block = memoBlockOf(*s, record.constData() + s->offset, from.binaryReference);
        if (block > std::numeric_limits<quint32>::max())
            throw EApolloError(
                QStringLiteral("Memo-Verweis in Feld %1 liegt außerhalb der Memodatei.").arg(f.name));
        const QByteArray data = block == 0 ? QByteArray() : from.read(quint32(block));
        const quint32 stored = to.write(reusableMemoBlock(f), data);
        noteChangeMemo(f, stored);
        putMemoBlock(f, copy.data() + f.offset, stored, to.binaryReference);
    }
    FRecord = copy;
    FDirty = true;
}

QVariant DbfTable::GetValue(int fieldNo)
{
    const FieldDef &f = field(fieldNo);
    ensureLoaded();
    return decodeField(f, FRecord.constData() + f.offset, CodePage(), FStore.memoAccess());
}

QVariant DbfTable::GetValue(const QString &name)
{
    return GetValue(fieldIndex(name));
}

void DbfTable::SetValue(int fieldNo, const QVariant &value)
{
    const FieldDef &f = field(fieldNo);
    requireWritable();
    if (FEof)
        throw EApolloError(
            QStringLiteral("Kein aktueller Satz (Dateiende); Feld %1 kann nicht gesetzt werden.")
                .arg(f.name));
    beginChange();
    char *raw = FRecord.data() + f.offset;
    if (isMemoType(f)) {
        // The memo the record in the file refers to stays as it is until the record is written:
        // other openers go on reading it, and a change refused before Commit leaves it whole.
        // Only blocks this change wrote itself are written over.
        const bool binary = FStore.memoAccess().binaryReference;
        const QByteArray before(raw, f.width);
        if (f.width == (binary ? 4 : 10)) // any other width is refused below
            putMemoBlock(f, raw, reusableMemoBlock(f), binary);
        try {
            encodeField(f, raw, value, CodePage(), FStore.memoAccess());
        } catch (...) {
            std::memcpy(raw, before.constData(), std::size_t(f.width));
            throw;
        }
        noteChangeMemo(f, memoBlockOf(f, raw, binary));
    } else {
        encodeField(f, raw, value, CodePage(), FStore.memoAccess());
    }
    FDirty = true;
}

quint32 DbfTable::reusableMemoBlock(const FieldDef &f) const
{
    const auto written = FChangeMemos.find(f.offset);
    if (written == FChangeMemos.end() || written->second == 0)
        return 0;
    const quint64 current =
        memoBlockOf(f, FRecord.constData() + f.offset, FStore.memoAccess().binaryReference);
    return current == written->second ? written->second : 0;
}

void DbfTable::noteChangeMemo(const FieldDef &f, quint64 block)
{
    FChangeMemos[f.offset] = block <= std::numeric_limits<quint32>::max() ? quint32(block) : 0;
}

void DbfTable::SetValue(const QString &name, const QVariant &value)
{
    SetValue(fieldIndex(name), value);
}

QString DbfTable::GetString(const QString &name)
{
    return GetString(fieldIndex(name));
}

QString DbfTable::GetString(int fieldNo)
{
    const FieldDef &f = field(fieldNo);
    ensureLoaded();
    return fieldText(f, FRecord.constData() + f.offset, CodePage(), FStore.memoAccess());
}

bool DbfTable::IsBlank(int fieldNo)
{
    const FieldDef &f = field(fieldNo);
    ensureLoaded();
    return fieldIsBlank(f, FRecord.constData() + f.offset, FStore.memoAccess().binaryReference);
}

void DbfTable::Commit()
{
    if (!FActive || !FDirty)
        return;
    // Keys first: a record that cannot give its keys is refused before anything is written, and
    // the change is dropped (the record reads as in the file), so that the table is usable again.
    std::vector<QByteArray> keys;
    try {
        keys = keysOf(FRecord, FRecNo);
    } catch (const EApolloError &) {
        FRecord = FOriginal;
        FDirty = false;
        throw;
    }
    if (FOriginalKeys.size() != FTags.size()) // the tags were read anew meanwhile
        FOriginalKeys = keysOf(FOriginal, FRecNo);
    FStore.write(FRecNo, FRecord);
    replaceKeys(FRecNo, FOriginalKeys, keys);
    FOriginal = FRecord;
    FOriginalKeys = std::move(keys);
    FDirty = false;
}

void DbfTable::AppendBlank()
{
    requireWritable();
    Commit();
    refreshShared();
    const QByteArray blank = FStore.blankRecord();
    appendRecord(blank); // may refuse: the current record stays as it is
    positionAt(FStore.count());
    FRecord = FOriginal = blank;
    FLoaded = true;
}

bool DbfTable::Deleted()
{
    requireActive();
    if (FEof)
        return false;
    return FLoaded ? FRecord[0] == '*' : FStore.rawDeleted(FRecNo);
}

void DbfTable::Delete()
{
    requireWritable();
    if (FEof)
        throw EApolloError(QStringLiteral("Kein aktueller Satz zum Löschen."));
    beginChange();
    FRecord[0] = '*';
    FDirty = true;
    Commit();
}

void DbfTable::Recall()
{
    requireWritable();
    if (FEof)
        return;
    beginChange();
    FRecord[0] = ' ';
    FDirty = true;
    Commit();
}

} // namespace kvt::dbf
