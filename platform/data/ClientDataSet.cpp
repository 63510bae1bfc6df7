/*
 * Keeps a dataset's rows in memory as a vector of record buffers and serves them to the TDataSet
 * cursor through the Internal* and GetRecord overrides. FCurrent is the cursor index: -1 before
 * the first row, FRecords.size() after the last, otherwise the current row. A table exists only
 * once CreateDataSet or setData has set FHasTable, and opening without one throws. Rows become
 * bytes only as binary data packets through writeDataPacket and readDataPacket, which the stream
 * and file methods wrap.
 */
#include "platform/data/ClientDataSet.h"

#include "platform/data/DataPacket.h"
#include "platform/rtl/AnsiText.h"
#include "platform/rtl/Exceptions.h"

#include <QIODevice>

#include <algorithm>

namespace {

void checkPacketFormat(TDataPacketFormat format)
{
    if (format != TDataPacketFormat::dfBinary)
        throw EDatabaseError(QStringLiteral("Nur das binäre Datenpaketformat wird unterstützt"));
}

} // namespace

TClientDataSet::TClientDataSet(QObject *owner) : TDataSet(owner) {}

TClientDataSet::~TClientDataSet()
{
    CloseOnDestroy();
}

// Definitions are built from the fields of kind fkData only when none exist yet; fields of any
// other kind are skipped, and still having no definitions throws.
void TClientDataSet::CreateDataSet()
{
    CheckInactive();
    if (FieldDefs().Count() == 0) {
        for (const TField *field : Fields())
            if (field->FieldKind() == TFieldKind::fkData)
                FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
    if (FieldDefs().Count() == 0)
        throw EDatabaseError(QStringLiteral("Die Datenmenge hat keine Felddefinitionen"));
    FRecords.clear();
    FHasTable = true;
    Open();
}

void TClientDataSet::EmptyDataSet()
{
    CheckActive();
    // Pending edits are cancelled before the rows are cleared, so no later post can write into the
    // emptied vector.
    Cancel();
    FRecords.clear();
    FCurrent = -1;
    Resync();
}

void TClientDataSet::InternalOpen()
{
    if (!FHasTable)
        throw EDatabaseError(QStringLiteral("Fehlender Daten-Provider oder Datenpaket"));
    FCursorOpen = true;
    FCurrent = -1;
}

void TClientDataSet::InternalClose()
{
    FCursorOpen = false;
    FCurrent = -1;
}

void TClientDataSet::InternalInitFieldDefs()
{
    // The definitions are the table's structure; nothing to read from elsewhere.
}

void TClientDataSet::InternalFirst()
{
    FCurrent = -1;
}

void TClientDataSet::InternalLast()
{
    FCurrent = qsizetype(FRecords.size());
}

// gmNext from -1 lands on row 0; gmPrior from past the end lands on the last row, e.g. with 3 rows
// FCurrent goes from 3 to 2.
TGetResult TClientDataSet::GetRecord(TRecordBuffer &buffer, TGetMode mode)
{
    const qsizetype count = qsizetype(FRecords.size());
    switch (mode) {
    case TGetMode::gmCurrent:
        if (FCurrent < 0 || FCurrent >= count)
            return TGetResult::grError;
        break;
    case TGetMode::gmNext:
        if (FCurrent + 1 >= count)
            return TGetResult::grEOF;
        ++FCurrent;
        break;
    case TGetMode::gmPrior:
        if (FCurrent <= 0 || count == 0)
            return TGetResult::grBOF;
        FCurrent = std::min(FCurrent, count) - 1;
        break;
    }
    const TRecordBuffer &row = FRecords[size_t(FCurrent)];
    std::copy(row.begin(), row.end(), buffer.begin());
    return TGetResult::grOK;
}

// Records where the new row will go: the current row's index, 0 when before the first row, or the
// row count when past the end.
void TClientDataSet::InternalInsert()
{
    const qsizetype count = qsizetype(FRecords.size());
    FInsertBefore = FCurrent >= 0 && FCurrent < count ? FCurrent : (FCurrent < 0 ? 0 : count);
}

// Only the first DataSlotCount() slots of the active buffer are stored. Edit replaces the current
// row, append adds at the end, and insert places the row at FInsertBefore, clamped to the current
// size.
void TClientDataSet::InternalPost()
{
    const TRecordBuffer &buffer = ActiveBuffer();
    TRecordBuffer row(buffer.begin(), buffer.begin() + DataSlotCount());
    if (State() == TDataSetState::dsEdit) {
        FRecords[size_t(FCurrent)] = std::move(row);
    } else if (Appending()) {
        FRecords.push_back(std::move(row));
        FCurrent = qsizetype(FRecords.size()) - 1;
    } else {
        const qsizetype at = std::clamp<qsizetype>(FInsertBefore, 0, qsizetype(FRecords.size()));
        FRecords.insert(FRecords.begin() + at, std::move(row));
        FCurrent = at;
    }
}

// After deleting the last row the cursor moves to the new last row; a table left empty gives -1.
void TClientDataSet::InternalDelete()
{
    FRecords.erase(FRecords.begin() + FCurrent);
    if (FCurrent >= qsizetype(FRecords.size()))
        FCurrent = qsizetype(FRecords.size()) - 1;
}

// In insert state the number is the one-based place the new row will take: appending to 3 rows
// gives 4.
int TClientDataSet::GetRecNo() const
{
    if (State() == TDataSetState::dsInsert)
        return Appending() ? int(FRecords.size()) + 1 : int(FInsertBefore) + 1;
    return FCurrent >= 0 && FCurrent < qsizetype(FRecords.size()) ? int(FCurrent) + 1 : -1;
}

// Out-of-range values are clamped: 0 or less gives the first row, too large gives the last, and an
// empty table sets -1.
void TClientDataSet::SetRecNo(int value)
{
    if (FRecords.empty()) {
        FCurrent = -1;
        return;
    }
    FCurrent = std::clamp<qsizetype>(value - 1, 0, qsizetype(FRecords.size()) - 1);
}

// An active dataset must be in browse mode; all rows are then written with the current field
// definitions.
QByteArray TClientDataSet::Data()
{
    if (Active())
        CheckBrowseMode();
    if (!FHasTable)
        throw EDatabaseError(QStringLiteral("Fehlender Daten-Provider oder Datenpaket"));
    return writeDataPacket(FieldDefs(), FRecords);
}

// The packet is read before the dataset closes, so if readDataPacket throws, the open table stays
// as it was.
void TClientDataSet::setData(const QByteArray &packet)
{
    TFieldDefs defs(nullptr);
    std::vector<TRecordBuffer> records;
    readDataPacket(packet, defs, records);
    Close();
    FieldDefs().Assign(defs);
    FRecords = std::move(records);
    FHasTable = true;
    Open();
}

void TClientDataSet::SaveToStream(QIODevice &stream, TDataPacketFormat format)
{
    checkPacketFormat(format);
    const QByteArray packet = Data();
    // A short write throws EWriteError carrying the device's error text.
    if (stream.write(packet) != packet.size())
        throw EWriteError(
            QStringLiteral("Fehler beim Schreiben des Datenpakets: %1").arg(stream.errorString()));
}

void TClientDataSet::LoadFromStream(QIODevice &stream)
{
    setData(stream.readAll());
}

void TClientDataSet::SaveToFile(const QString &fileName, TDataPacketFormat format)
{
    checkPacketFormat(format);
    kvt::writeFileBytes(fileName, Data());
}

void TClientDataSet::LoadFromFile(const QString &fileName)
{
    setData(kvt::readFileBytes(fileName));
}
