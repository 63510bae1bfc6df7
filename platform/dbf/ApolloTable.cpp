/*
 * Wraps a DBF engine table as a data set, so data-aware code reads and writes the record under the
 * engine's cursor. Opening (or a read-only look at a closed table) builds one field def and one
 * Slot per engine field, in the same order, and each slot decides how that field's value moves
 * between the engine and the record buffer. The data set's before-first and after-last positions
 * live in FCrack, because the engine only has Bof and Eof; each move sets or clears it. Edit
 * stores a baseline copy of the buffer, and Post writes only the fields that differ from it.
 */
#include "platform/dbf/ApolloTable.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <cmath>

using kvt::dbf::DbfTable;

namespace {

// A 32-bit integer holds every number of up to 9 digits.
constexpr int kMaxIntegerWidth = 9;

// Picks the data-set type from the type letter, width and decimals. For example N(9,0) becomes
// ftInteger, N(10,0) and N(8,2) become ftFloat, and any field the engine cannot read becomes
// ftBytes.
TFieldType fieldTypeOf(const kvt::dbf::FieldDef &f, bool readable)
{
    if (!readable)
        return TFieldType::ftBytes;
    switch (f.type) {
    case 'C':
        return TFieldType::ftString;
    case 'N':
        return f.decimals == 0 && f.width <= kMaxIntegerWidth ? TFieldType::ftInteger : TFieldType::ftFloat;
    case 'F':
    case 'B':
        return TFieldType::ftFloat;
    case 'Y':
        return TFieldType::ftCurrency;
    case 'L':
        return TFieldType::ftBoolean;
    case 'D':
        return TFieldType::ftDate;
    case 'T':
        return TFieldType::ftDateTime;
    case 'M':
        return TFieldType::ftMemo;
    case 'I':
        return TFieldType::ftInteger;
    default:
        return TFieldType::ftBytes;
    }
}

// Letters the engine only carries (general fields, pictures, VFP null flags) and widths its rule
// cannot read raise for every value: such fields show their stored bytes instead.
bool engineReads(const kvt::dbf::FieldDef &f)
{
    // A letter without its own rule gets the same decoder as the empty letter, so a shared decode
    // pointer means the engine cannot read the field. A fixed-width rule also needs a matching
    // width, except for dates. For example, a rule with fixedWidth 8 on a field of width 4 is
    // unreadable.
    const kvt::dbf::TypeRule &rule = kvt::dbf::typeRuleOf(f);
    const kvt::dbf::TypeRule &unknown = kvt::dbf::typeRuleOf('\0', 0);
    return rule.decode != unknown.decode &&
           (rule.fixedWidth == 0 || rule.fixedWidth == f.width || rule.letter == 'D');
}

} // namespace

// Uses the machine's own files unless setFileSystem swaps them while the table is closed.
TApolloTable::TApolloTable(QObject *owner)
    : TDataSet(owner), FFiles(&kvt::dbf::FileSystem::posix()), FTable(std::make_unique<DbfTable>(*FFiles))
{
    // Deleted records are hidden by default.
    FTable->setShowDeleted(false);
}

TApolloTable::~TApolloTable()
{
    // The data set closes while FTable still exists, because members are destroyed only after this
    // body has run.
    CloseOnDestroy();
}

void TApolloTable::setFileSystem(kvt::dbf::FileSystem &files)
{
    // The engine table is bound to its file system, so a new one is built and every setting is
    // carried over. The old table is only replaced once the new one exists.
    CheckInactive();
    auto table = std::make_unique<DbfTable>(FTable->DatabaseName(), FTable->TableName(), files);
    table->setExclusive(FTable->Exclusive());
    table->setReadOnly(FTable->ReadOnly());
    table->SetPassword(FTable->Password());
    table->setShowDeleted(FTable->ShowDeleted());
    FTable = std::move(table);
    FFiles = &files;
}

void TApolloTable::RequireOpen() const
{
    if (!FTable->Active())
        throw EApolloError(QStringLiteral("Die Tabelle ist nicht geöffnet."));
}

// ---------------------------------------------------------------- opening and fields

void TApolloTable::describeFields(const DbfTable &table)
{
    // FieldDefs and FSlots are rebuilt together, so slot i always belongs to field def i and to
    // engine field i+1.
    FieldDefs().Clear();
    FSlots.clear();
    const std::vector<kvt::dbf::FieldDef> &fields = table.Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const kvt::dbf::FieldDef &f = fields[i];
        const TFieldType type = fieldTypeOf(f, engineReads(f));
        SlotKind kind = SlotKind::Raw;
        // Only text and raw-byte fields have a size, which is their stored width.
        int size = 0;
        switch (type) {
        case TFieldType::ftString:
            kind = SlotKind::Text;
            size = f.width;
            break;
        case TFieldType::ftInteger:
            kind = SlotKind::Integer;
            break;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
            kind = SlotKind::Float;
            break;
        case TFieldType::ftBoolean:
            kind = SlotKind::Logical;
            break;
        case TFieldType::ftDate:
            kind = SlotKind::Date;
            break;
        case TFieldType::ftDateTime:
            kind = SlotKind::DateTime;
            break;
        case TFieldType::ftMemo:
            kind = SlotKind::Memo;
            break;
        default:
            size = f.width;
            break;
        }
        TFieldDef *def = FieldDefs().Add(f.name, type, size);
        // Numeric letters keep their stored width as the precision. For example, N(12,2) becomes
        // ftFloat with precision 12.
        if (f.type == 'N' || f.type == 'F')
            def->setPrecision(f.width);
        FSlots.push_back({int(i) + 1, kind});
    }
}

void TApolloTable::InternalOpen()
{
    FTable->Open();
    // The first gmNext from here does GoTop.
    FCrack = Crack::BeforeFirst;
    describeFields(*FTable);
}

void TApolloTable::InternalInitFieldDefs()
{
    // The definitions of a closed table come from a short look at its header.
    DbfTable look(FTable->DatabaseName(), FTable->TableName(), *FFiles);
    look.setReadOnly(true);
    look.Open();
    describeFields(look);
}

void TApolloTable::InternalClose()
{
    // The data set has no position once closed, and a stale baseline must not reach a later Post.
    FCrack = Crack::None;
    FBaseline.clear();
    FTable->Close();
}

bool TApolloTable::GetCanModify() const
{
    return !FTable->ReadOnly();
}

// ---------------------------------------------------------------- the record buffer

void TApolloTable::readCurrent(TRecordBuffer &buffer)
{
    // Runs for every record a scan visits: values the engine gives in buffer form are moved in.
    QByteArray raw;
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        const Slot &slot = FSlots[i];
        if (slot.kind == SlotKind::Raw) {
            // The raw record is fetched at most once per call, and only if a raw slot exists. Each
            // raw slot then takes its bytes from offset and width.
            if (raw.isNull())
                raw = FTable->ApolloGetRecord();
            const kvt::dbf::FieldDef &f = FTable->Fields()[std::size_t(slot.fieldNo - 1)];
            buffer[i] = raw.mid(f.offset, f.width);
            continue;
        }
        QVariant v = FTable->GetValue(slot.fieldNo);
        // The engine's blank values are null variants of the field's type; where the type tells
        // emptiness itself (a null date is an invalid one), that is asked instead of isNull.
        switch (slot.kind) {
        case SlotKind::Text: // never null: a blank text is an empty one
            buffer[i] = std::move(v);
            break;
        case SlotKind::Integer:
            // The engine may give 64-bit integers, which are narrowed to int. A readable integer
            // field is at most 9 digits wide, so its value fits.
            if (v.typeId() == QMetaType::LongLong)
                buffer[i].setValue(int(*static_cast<const qlonglong *>(v.constData())));
            else if (v.isNull())
                buffer[i] = QVariant();
            else if (v.typeId() == QMetaType::Int)
                buffer[i] = std::move(v);
            else // a foreign number with a fraction in an integer column
                buffer[i] = int(std::llround(v.toDouble()));
            break;
        case SlotKind::Float:
            // Currency and other numeric kinds are stored as double.
            if (v.isNull())
                buffer[i] = QVariant();
            else if (v.typeId() == QMetaType::Double)
                buffer[i] = std::move(v);
            else
                buffer[i] = v.toDouble();
            break;
        case SlotKind::Logical:
            if (v.isNull())
                buffer[i] = QVariant();
            else
                buffer[i] = std::move(v);
            break;
        case SlotKind::Date: {
            const QDate date =
                v.typeId() == QMetaType::QDate ? *static_cast<const QDate *>(v.constData()) : v.toDate();
            // An invalid date (the engine's blank) becomes null. A valid one is stored in the data
            // set's own date-time form.
            if (date.isValid())
                buffer[i].setValue(qDateToDateTime(date));
            else
                buffer[i] = QVariant();
            break;
        }
        case SlotKind::DateTime:
            buffer[i] = v.isNull() ? QVariant() : QVariant(qDateTimeToDateTime(v.toDateTime()));
            break;
        case SlotKind::Memo:
            // An empty memo shows as null, matching the blank numbers and dates.
            if (v.toString().isEmpty())
                buffer[i] = QVariant();
            else
                buffer[i] = std::move(v);
            break;
        case SlotKind::Raw:
            break;
        }
    }
}

// Converts a buffer value back to what SetValue takes. A null buffer value becomes the invalid
// variant, the engine's blank. Dates and date-times are held as doubles in the buffer and become
// QDate or QDateTime again.
QVariant TApolloTable::engineValue(SlotKind kind, const QVariant &value)
{
    if (!value.isValid())
        return QVariant();
    switch (kind) {
    case SlotKind::Date:
        return dateTimeToQDate(value.toDouble());
    case SlotKind::DateTime:
        return dateTimeToQDateTime(value.toDouble());
    default:
        return value;
    }
}

void TApolloTable::writeChanged(const TRecordBuffer &from, const TRecordBuffer &baseline)
{
    // These bytes are captured before any SetValue, so the catch can put back exactly this record.
    const QByteArray before = FTable->ApolloGetRecord();
    try {
        // Memos last: their blocks are written at once, so a value refused earlier leaves them be.
        for (bool memos : {false, true}) {
            for (std::size_t i = 0; i < FSlots.size(); ++i) {
                const Slot &slot = FSlots[i];
                if ((slot.kind == SlotKind::Memo) != memos)
                    continue;
                // A slot equal to its baseline is skipped. A baseline shorter than the slot list
                // (empty after PutRecord misuse or at insert) makes every slot count as changed.
                if (i < baseline.size() && from[i] == baseline[i])
                    continue;
                FTable->SetValue(slot.fieldNo, engineValue(slot.kind, from[i]));
            }
        }
    } catch (...) {
        FTable->PutRecord(before); // the record as it was; a refused value changes nothing
        throw;
    }
}

// ---------------------------------------------------------------- cursor

void TApolloTable::InternalFirst()
{
    FCrack = Crack::BeforeFirst;
}

void TApolloTable::InternalLast()
{
    FCrack = Crack::AfterLast;
}

TGetResult TApolloTable::GetRecord(TRecordBuffer &buffer, TGetMode mode)
{
    // gmCurrent fails while on a crack or when the engine has no current record.
    switch (mode) {
    case TGetMode::gmCurrent:
        if (FCrack != Crack::None || FTable->Eof())
            return TGetResult::grError;
        break;
    case TGetMode::gmNext:
        if (FCrack == Crack::AfterLast)
            return TGetResult::grEOF;
        // From before the first record the move is GoTop. Eof right after it means no record is
        // visible.
        if (FCrack == Crack::BeforeFirst) {
            FTable->GoTop();
            if (FTable->Eof())
                return TGetResult::grEOF;
        } else {
            if (FTable->Eof())
                return TGetResult::grEOF;
            // The record number is kept so that stepping past the last visible record can return
            // to it.
            const quint32 at = FTable->RecNo();
            FTable->Skip(1);
            if (FTable->Eof()) {
                FTable->Go(at); // the data set stays on its last record
                return TGetResult::grEOF;
            }
        }
        break;
    case TGetMode::gmPrior:
        if (FCrack == Crack::BeforeFirst)
            return TGetResult::grBOF;
        // From after the last record the move is GoBottom. Eof means no record is visible.
        if (FCrack == Crack::AfterLast) {
            FTable->GoBottom();
            if (FTable->Eof())
                return TGetResult::grBOF;
        } else {
            if (FTable->Eof())
                return TGetResult::grBOF;
            FTable->Skip(-1);
            // Bof after Skip(-1) means there was no earlier record, so the engine is still on the
            // first one.
            if (FTable->Bof()) // the engine stays on its first record
                return TGetResult::grBOF;
        }
        break;
    }
    // Any successful move leaves both crack positions and shows the engine's record.
    FCrack = Crack::None;
    readCurrent(buffer);
    return TGetResult::grOK;
}

int TApolloTable::GetRecordCount() const
{
    // Returns -1 while closed. Otherwise it is the file's count, with deleted and filtered records
    // included.
    return FTable->Active() ? int(FTable->QueryRecCount()) : -1;
}

int TApolloTable::GetRecNo() const
{
    // Returns -1 on a crack or at Eof, so a record number is only given for a shown record.
    return FTable->Active() && !FTable->Eof() && FCrack == Crack::None ? int(FTable->RecNo()) : -1;
}

void TApolloTable::SetRecNo(int value)
{
    FCrack = Crack::None;
    // Numbers below 1 become 0, which is outside the table and so leaves the engine at Eof.
    FTable->Go(value < 1 ? 0 : quint32(value));
}

void TApolloTable::InternalGotoBookmark(const TBookmark &bookmark)
{
    // Bookmarks are plain engine record numbers.
    SetRecNo(bookmark.toInt());
}

void TApolloTable::InternalRefresh()
{
    if (FTable->Active() && !FTable->Eof() && FCrack == Crack::None)
        FTable->Go(FTable->RecNo()); // reads the record and the header anew
}

// The order matters here. CheckBrowseMode posts a pending edit before the move, and Resync fills
// the buffer from the engine's new record before the after-scroll event. The move's own return
// value is passed through.
template <typename Move> auto TApolloTable::scroll(Move move)
{
    CheckBrowseMode();
    DoBeforeScroll();
    auto result = move();
    FCrack = Crack::None;
    Resync();
    DoAfterScroll();
    return result;
}

void TApolloTable::Go(int recNo)
{
    setRecNo(recNo);
}

int TApolloTable::QueryRecCount() const
{
    RequireOpen();
    return int(FTable->QueryRecCount());
}

// ---------------------------------------------------------------- editing

void TApolloTable::InternalEdit()
{
    // The record as it is in the file now: another opener may have written it meanwhile, and Post
    // writes the whole record with only the fields changed here replaced.
    if (!FTable->Exclusive()) {
        // Skip(0) rereads the current record from the file. An exclusive table has no other
        // opener, so its buffer is already current.
        FTable->Skip(0);
        readCurrent(ActiveBuffer());
    }
    // Post later compares against these values, so only fields changed after this point are
    // written.
    FBaseline = ActiveBuffer();
}

void TApolloTable::InternalPost()
{
    if (State() == TDataSetState::dsEdit) {
        writeChanged(ActiveBuffer(), FBaseline);
        FTable->Commit();
        FBaseline.clear();
        return;
    }
    // DBF records have no insert position: every new record goes to the end.
    FTable->AppendBlank();
    FCrack = Crack::None;
    try {
        // A buffer of empty variants as the baseline means only the fields the user set are
        // written. The rest stay blank, as AppendBlank made them.
        writeChanged(ActiveBuffer(), TRecordBuffer(FSlots.size()));
        FTable->Commit();
    } catch (...) {
        // The blank record is already in the file: it is marked deleted, never left half filled.
        try {
            // This delete has its own catch so that a failure here cannot replace the value's
            // error, which the outer throw passes on.
            FTable->Delete();
        } catch (...) {
            // the value's error is the one to report
        }
        throw;
    }
}

void TApolloTable::InternalCancel()
{
    FBaseline.clear();
}

void TApolloTable::InternalDelete()
{
    FTable->Delete();
    // With deleted records hidden, the cursor moves to the next visible record, or to the last one
    // when none follows.
    if (FTable->ShowDeleted())
        return;
    FTable->Skip(1);
    if (FTable->Eof())
        FTable->GoBottom();
}

// ---------------------------------------------------------------- encryption and locks

bool TApolloTable::IsEncrypted(int area) const
{
    return FTable->IsEncrypted(area);
}

void TApolloTable::SetPassword(const QString &password)
{
    FTable->SetPassword(password);
    // Resync runs only in browse state, so a pending edit's buffer is not overwritten by a fresh
    // read.
    if (FTable->Active() && State() == TDataSetState::dsBrowse)
        Resync(); // records readable only now
}

bool TApolloTable::RLock(int recNo)
{
    RequireOpen();
    // Numbers below 1 give false without asking the engine.
    return recNo >= 1 && FTable->RLock(quint32(recNo));
}

void TApolloTable::Unlock(int recNo)
{
    // Negative numbers become 0 and so release all of this table's locks.
    FTable->Unlock(recNo < 0 ? 0 : quint32(recNo));
}

bool TApolloTable::IsLocked(int recNo) const
{
    return recNo >= 1 && FTable->IsLocked(quint32(recNo));
}

// ---------------------------------------------------------------- structure

int TApolloTable::EngineFieldCount() const
{
    RequireOpen();
    return FTable->FieldCount();
}

QString TApolloTable::FieldName(int fieldNo) const
{
    return FTable->FieldName(fieldNo);
}

QString TApolloTable::FieldType(const QString &name) const
{
    return FTable->FieldType(name);
}

int TApolloTable::FieldWidth(const QString &name) const
{
    return FTable->FieldWidth(name);
}

int TApolloTable::FieldDecimals(const QString &name) const
{
    return FTable->FieldDecimals(name);
}

int TApolloTable::FieldPos(const QString &name) const
{
    return FTable->FieldPos(name);
}

std::vector<TIndexDef> TApolloTable::IndexDefs() const
{
    RequireOpen();
    std::vector<TIndexDef> defs;
    // Only the descending flag is carried over; the other option bits stay clear.
    for (const kvt::dbf::IndexDef &def : FTable->IndexDefs()) {
        TIndexOptions options;
        if (def.descending)
            options |= TIndexOption::ixDescending;
        defs.emplace_back(def.name, def.expression, options);
    }
    return defs;
}

void TApolloTable::GetIndexNames(QStringList &list) const
{
    RequireOpen();
    list = FTable->GetIndexNames();
}

void TApolloTable::GetIndexNames(TStringList &list) const
{
    RequireOpen();
    list.Assign(FTable->GetIndexNames());
}

// ---------------------------------------------------------------- files

void TApolloTable::CopyStructure(const QString &fileName, bool withTags)
{
    FTable->CopyStructure(fileName, withTags);
}

void TApolloTable::CopyStructureExtended(const QString &fileName)
{
    FTable->CopyStructureExtended(fileName);
}

void TApolloTable::CreateFrom(const QString &fileName, const QString &structureFile, int tableType,
                              const kvt::dbf::CreateOptions &options)
{
    // Needs no open table, only the file system this data set uses.
    DbfTable::CreateFrom(fileName, structureFile, tableType, options, *FFiles);
}

kvt::dbf::CreateOptions TApolloTable::CreationOptions() const
{
    return FTable->CreationOptions();
}

void TApolloTable::AppendFrom(const QString &fileName, int tableType, const QString &scope,
                              const QString &sourcePassword)
{
    CheckBrowseMode();
    FTable->AppendFrom(fileName, tableType, scope, sourcePassword);
    // After appending, the engine's record is taken as current and shown.
    FCrack = Crack::None;
    Resync();
}

void TApolloTable::Reindex()
{
    CheckBrowseMode();
    FTable->Reindex();
    Resync();
}

void TApolloTable::Pack()
{
    CheckBrowseMode();
    FTable->Pack();
    // Packing renumbers records, so the data set takes the engine's position and reads it again.
    FCrack = Crack::None;
    Resync();
}

int TApolloTable::IndexTag(const QString &fileName, const QString &tagName, const QString &expression,
                           int options, bool descending, const QString &condition)
{
    CheckBrowseMode();
    const int tag = FTable->IndexTag(fileName, tagName, expression, options, descending, condition);
    Resync();
    return tag;
}

// ---------------------------------------------------------------- order and search

int TApolloTable::TagArea(const QString &tagName) const
{
    return FTable->TagArea(tagName);
}

int TApolloTable::SetOrder(int order)
{
    // Posts a pending edit first. No Resync is done, since the current record stays.
    CheckBrowseMode();
    return FTable->SetOrder(order);
}

int TApolloTable::IndexOrd() const
{
    return FTable->IndexOrd();
}

bool TApolloTable::Seek(const QString &key)
{
    // The engine's found flag is returned. The scroll shows wherever the engine now stands.
    return scroll([&] { return FTable->Seek(key); });
}

bool TApolloTable::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    const QString name = keyFields.trimmed();
    // Only one plain data field goes to the engine. Several fields, calculated fields, partial
    // keys, arrays of values and raw-byte fields all go to the base Locate.
    const TField *field = name.contains(QLatin1Char(';')) ? nullptr : FindField(name);
    if (!field || field->FieldKind() != TFieldKind::fkData || options.testFlag(TLocateOption::loPartialKey) ||
        keyValues.typeId() == QMetaType::QVariantList)
        return TDataSet::Locate(keyFields, keyValues, options);
    // The slot is found by the field's position, which matches field-def order because
    // describeFields builds both together.
    const Slot &slot = FSlots[std::size_t(field->FieldNo() - 1)];
    if (slot.kind == SlotKind::Raw)
        return TDataSet::Locate(keyFields, keyValues, options);
    CheckBrowseMode();
    QVariant wanted = keyValues;
    // Non-text values are brought to buffer form and then to engine form; texts go as they are. A
    // value that cannot convert returns false with no move at all.
    if (keyValues.isValid() && !keyValues.isNull() && keyValues.typeId() != QMetaType::QString) {
        try {
            wanted = engineValue(slot.kind, toBufferValue(field->DataType(), keyValues));
        } catch (const EConvertError &) {
            return false; // no record can hold it
        }
    }
    DoBeforeScroll();
    const bool found = FTable->Locate(FTable->FieldName(slot.fieldNo), wanted,
                                      options.testFlag(TLocateOption::loCaseInsensitive));
    // Only a hit resyncs and sends the after-scroll event. On a miss the buffer is left as it was.
    if (found) {
        FCrack = Crack::None;
        Resync();
        DoAfterScroll();
    }
    return found;
}

// ---------------------------------------------------------------- records

QString TApolloTable::GetString(const QString &name) const
{
    return FTable->GetString(name);
}

QString TApolloTable::EvalString(const QString &expression) const
{
    return FTable->EvalString(expression);
}

int TApolloTable::RecSize() const
{
    RequireOpen();
    return FTable->RecSize();
}

QByteArray TApolloTable::ApolloGetRecord() const
{
    return FTable->ApolloGetRecord();
}

namespace {

void requireEditState(const TDataSet &dataSet)
{
    if (dataSet.State() != TDataSetState::dsEdit)
        throw EApolloError(QStringLiteral("Ein Satz kann nur im Bearbeitungsmodus überschrieben werden."));
}

} // namespace

void TApolloTable::PutRecord(const QByteArray &record)
{
    // Overwriting is only allowed in edit state, so a baseline exists for Post to replace.
    requireEditState(*this);
    FTable->PutRecord(record);
    FTable->Commit();
    // The buffer is reread and becomes the baseline, so Post writes only changes made after the
    // put.
    readCurrent(ActiveBuffer());
    FBaseline = ActiveBuffer();
    // Notifies bound controls that the whole record changed.
    DataEvent(TDataEvent::deRecordChange);
}

void TApolloTable::PutRecord(const QByteArray &record, TApolloTable &source)
{
    requireEditState(*this);
    // Memo references in the record are resolved through the source table's engine.
    FTable->PutRecord(record, *source.FTable);
    FTable->Commit();
    readCurrent(ActiveBuffer());
    FBaseline = ActiveBuffer();
    DataEvent(TDataEvent::deRecordChange);
}

void TApolloTable::AppendBlank()
{
    CheckBrowseMode();
    FTable->AppendBlank();
    // Written at once, outside any insert state. The data set then moves onto the new record.
    FTable->Commit();
    FCrack = Crack::None;
    Resync();
}

void TApolloTable::setShowDeleted(bool show)
{
    // A pending edit is posted first. A closed table only stores the setting.
    if (Active())
        CheckBrowseMode();
    FTable->setShowDeleted(show);
}

// ---------------------------------------------------------------- filters

void TApolloTable::SetFilter(const QString &expression)
{
    // Posts a pending edit. The current record stays, and the filter steers only the following
    // moves.
    CheckBrowseMode();
    FTable->SetFilter(expression);
}

int TApolloTable::RYOFilterCreate()
{
    RequireOpen();
    return FTable->RYOFilterCreate();
}

void TApolloTable::RYOFilterSetBit(int handle, int recNo, bool on)
{
    // Negative record numbers are passed to the engine as 0.
    FTable->RYOFilterSetBit(handle, recNo < 0 ? 0 : quint32(recNo), on);
}

void TApolloTable::RYOFilterActivate(int handle, int mode)
{
    // Posts a pending edit before the bit filter changes which records later moves visit.
    CheckBrowseMode();
    FTable->RYOFilterActivate(handle, mode);
}

void TApolloTable::RYOFilterDestroy(int handle)
{
    FTable->RYOFilterDestroy(handle);
}
