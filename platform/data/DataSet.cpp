/*
 * Implements the cursor logic of TDataSet on top of virtual storage hooks: InternalOpen,
 * GetRecord, InternalFirst and InternalLast, the insert, post and delete hooks, and the
 * record-number methods. One buffer, FBuffer, holds the current record: data slots first in
 * FieldDefs order, then calculated and lookup slots. Fields reach their slot through FBufferIndex,
 * which bindFields sets on each open. Public operations fire their Before and After handlers
 * around the storage call, change FState through setState and notify attached data sources through
 * DataEvent, which DisableControls can hold back. Locate and Lookup scan from the first record;
 * Lookup always returns to the previous position, Locate only when nothing matches.
 */
#include "platform/data/DataSet.h"

#include "platform/data/DataSource.h"
#include "platform/rtl/DecimalText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace {

// Both edit and insert count as editing for Edit, Cancel, checkEditing and CheckBrowseMode.
bool isEditing(TDataSetState state)
{
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

// The class name the compiler records for a type, without its namespaces. A "::" inside template
// arguments or in "(anonymous namespace)" does not end a namespace.
QString unqualifiedClassName(const std::type_info &type)
{
    // Without a demangler, or when demangling fails, the raw name from type_info is used.
    QString name = QString::fromLatin1(type.name());
#if __has_include(<cxxabi.h>)
    int status = 0;
    // __cxa_demangle allocates with malloc, so the result is released with std::free.
    const std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled)
        name = QString::fromLatin1(demangled.get());
#endif
    qsizetype start = 0;
    int depth = 0;
    // Only a "::" at depth 0 moves the start: "ns::Outer<a::B>::TMy" yields "TMy", and "(anonymous
    // namespace)::TX" yields "TX".
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == u'<' || c == u'(')
            ++depth;
        else if (c == u'>' || c == u')')
            --depth;
        else if (depth == 0 && c == u':' && i + 1 < name.size() && name.at(i + 1) == u':')
            start = i + 2;
    }
    return name.mid(start);
}

} // namespace

TDataSet::TDataSet(QObject *owner) : QObject(owner), FFieldDefs(this), FFields(this) {}

QString TDataSet::ClassName() const
{
    // typeid of *this gives the dynamic type, so a subclass reports its own name.
    return unqualifiedClassName(typeid(*this));
}

bool TDataSet::ClassNameIs(const QString &name) const
{
    return ClassName().compare(name, Qt::CaseInsensitive) == 0;
}

TDataSet::~TDataSet()
{
    // The loop runs over a copy, so sources may unregister themselves while being told.
    const std::vector<TDataSource *> sources = FDataSources;
    for (TDataSource *source : sources)
        source->dataSetDestroyed();
    // Fields owned elsewhere outlive the data set; the data set's own go with its QObject children.
    for (TField *field : FFields) {
        // Clearing FDataSet and FBufferIndex leaves surviving fields with no reference back to
        // this data set.
        field->FDataSet = nullptr;
        field->FBufferIndex = -1;
    }
    FFields.clear();
}

// ---------------------------------------------------------------- hooks

#define KVT_FIRE(Hook, Handler)                                                                              \
    void TDataSet::Hook()                                                                                    \
    {                                                                                                        \
        if (Handler) {                                                                                       \
            const TDataSetNotifyEvent handler = Handler; /* it may replace itself */                         \
            handler(this);                                                                                   \
        }                                                                                                    \
    }
KVT_FIRE(DoBeforeOpen, FBeforeOpen)
KVT_FIRE(DoAfterOpen, FAfterOpen)
KVT_FIRE(DoBeforeClose, FBeforeClose)
KVT_FIRE(DoAfterClose, FAfterClose)
KVT_FIRE(DoBeforeEdit, FBeforeEdit)
KVT_FIRE(DoAfterEdit, FAfterEdit)
KVT_FIRE(DoBeforeInsert, FBeforeInsert)
KVT_FIRE(DoAfterInsert, FAfterInsert)
KVT_FIRE(DoBeforePost, FBeforePost)
KVT_FIRE(DoAfterPost, FAfterPost)
KVT_FIRE(DoBeforeCancel, FBeforeCancel)
KVT_FIRE(DoAfterCancel, FAfterCancel)
KVT_FIRE(DoBeforeDelete, FBeforeDelete)
KVT_FIRE(DoAfterDelete, FAfterDelete)
KVT_FIRE(DoBeforeScroll, FBeforeScroll)
KVT_FIRE(DoAfterScroll, FAfterScroll)
KVT_FIRE(DoOnNewRecord, FOnNewRecord)
KVT_FIRE(DoOnCalcFields, FOnCalcFields)
#undef KVT_FIRE

// ---------------------------------------------------------------- open and close

void TDataSet::setActive(bool value)
{
    // Asking for the current state does nothing and fires no events.
    if (value == Active())
        return;
    if (value) {
        DoBeforeOpen();
        openCursor();
        // setState runs only after openCursor succeeds, so a failed open leaves the data set
        // inactive and AfterOpen is not fired.
        setState(TDataSetState::dsBrowse);
        // Positions the cursor on the first record, or clears the buffer for an empty table.
        readFromEnd(false);
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterOpen();
    } else {
        DoBeforeClose();
        closeCursor();
        setState(TDataSetState::dsInactive);
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterClose();
    }
}

// Closes without BeforeClose or AfterClose; errors from the storage are swallowed.
void TDataSet::CloseOnDestroy() noexcept
{
    if (!Active())
        return;
    try {
        closeCursor();
    } catch (...) {
        // a destructor cannot report it; the storage is gone either way
    }
    // FState is set directly, bypassing setState and DataEvent, and each source is notified even
    // while controls are disabled.
    FState = TDataSetState::dsInactive;
    const std::vector<TDataSource *> sources = FDataSources;
    for (TDataSource *source : sources)
        source->dataEvent(TDataEvent::deUpdateState, nullptr);
}

void TDataSet::openCursor()
{
    try {
        InternalOpen();
        // Read after InternalOpen, so the storage may fill FieldDefs while opening.
        FDataSlotCount = FFieldDefs.Count();
        // Default fields are created only when no fields are attached, and destroyed again on
        // close.
        FDefaultFields = FFields.Count() == 0;
        if (FDefaultFields)
            createFields();
        bindFields();
        // FCalcSlotCount is set by bindFields just above; the buffer holds data slots and then
        // calculated slots.
        FBuffer.assign(size_t(FDataSlotCount + FCalcSlotCount), QVariant());
        FOldBuffer.clear();
    } catch (...) {
        // Undoes a partial open; a failure while closing is swallowed so that the opening error
        // propagates.
        try {
            if (IsCursorOpen())
                InternalClose();
        } catch (...) {
            // the opening error is the one to report
        }
        destroyDefaultFields();
        FBuffer.clear();
        throw;
    }
}

void TDataSet::closeCursor()
{
    // The guard runs even if InternalClose throws, so fields, buffers and flags are always reset.
    const auto cleanup = qScopeGuard([this] {
        destroyDefaultFields();
        for (TField *field : FFields)
            field->FBufferIndex = -1;
        FBuffer.clear();
        FOldBuffer.clear();
        FHasRecord = false;
        FBof = FEof = true;
        FAppending = false;
        FModified = false;
    });
    if (IsCursorOpen())
        InternalClose();
}

void TDataSet::createFields()
{
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef *def = FFieldDefs.Items(i);
        const TFieldClass fieldClass = GetFieldClass(def->DataType());
        // Types without a field class get no field, so they have no TField on this data set.
        if (!fieldClass.isNull())
            def->CreateField(this);
    }
}

void TDataSet::destroyDefaultFields()
{
    if (!FDefaultFields)
        return;
    FDefaultFields = false;
    // Iterates a copy, so removing fields from FFields during deletion does not disturb the loop.
    // Only fields parented to this data set are deleted.
    const std::vector<TField *> fields(FFields.begin(), FFields.end());
    for (TField *field : fields)
        if (field->parent() == this)
            delete field;
}

void TDataSet::bindFields()
{
    int calcSlot = 0;
    for (TField *field : FFields) {
        // A data field takes its FieldDefs index as slot (index 2 gives slot 2 and FieldNo 3).
        // Other fields follow the data slots: with 3 defs, two calculated fields get slots 3 and
        // 4.
        if (field->FieldKind() == TFieldKind::fkData) {
            const int index = FFieldDefs.IndexOf(field->FieldName());
            // A data field whose name has no definition aborts the open.
            if (index < 0)
                throw EDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(field->FieldName()));
            field->FBufferIndex = index;
            field->FFieldNo = index + 1;
        } else {
            field->FBufferIndex = FDataSlotCount + calcSlot++;
            field->FFieldNo = 0;
        }
    }
    FCalcSlotCount = calcSlot;
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const
{
    return defaultFieldClass(type);
}

void TDataSet::updateFieldDefs()
{
    // Only while closed; while open, the definitions describe the open table.
    if (!Active())
        InternalInitFieldDefs();
}

void TDataSet::attachField(TField *field)
{
    // Fields can be attached only while closed, because slots are bound when the data set opens.
    CheckInactive();
    FFields.add(field);
    field->FDataSet = this;
    field->FBufferIndex = -1;
    DataEvent(TDataEvent::deLayoutChange);
}

void TDataSet::detachField(TField *field)
{
    FFields.remove(field);
    field->FDataSet = nullptr;
    field->FBufferIndex = -1;
}

void TDataSet::GetFieldNames(TStringList &list) const
{
    FFields.GetFieldNames(list);
}

// ---------------------------------------------------------------- state and records

void TDataSet::setState(TDataSetState value)
{
    // Setting the same state again leaves FModified and the data sources untouched.
    if (FState == value)
        return;
    FState = value;
    // Every state change resets FModified.
    FModified = false;
    DataEvent(TDataEvent::deUpdateState);
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Operation bei geschlossener Datenmenge nicht möglich"));
}

void TDataSet::CheckInactive() const
{
    if (Active())
        throw EDatabaseError(QStringLiteral("Operation bei geöffneter Datenmenge nicht möglich"));
}

void TDataSet::checkEditing() const
{
    if (!isEditing(FState))
        throw EDatabaseError(QStringLiteral("Datenmenge nicht im Bearbeitungs- oder Einfügemodus"));
}

bool TDataSet::readRecord(TGetMode mode)
{
    // On anything but grOK, FHasRecord and the flags stay as they were; callers decide what that
    // means.
    if (GetRecord(FBuffer, mode) != TGetResult::grOK)
        return false;
    FHasRecord = true;
    calculateFields();
    return true;
}

void TDataSet::clearCurrent()
{
    std::fill(FBuffer.begin(), FBuffer.end(), QVariant());
    FHasRecord = false;
    // Both ends set together mark that no record is current.
    FBof = FEof = true;
}

void TDataSet::Resync()
{
    // Re-reads the record at the storage cursor after post, cancel, delete, refresh or a jump.
    if (readRecord(TGetMode::gmCurrent))
        FBof = FEof = false;
    else
        clearCurrent();
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::calculateFields()
{
    if (!hasCalcFields())
        return;
    // Calculated slots are cleared first, so a value not set in this pass does not linger.
    std::fill(FBuffer.begin() + FDataSlotCount, FBuffer.end(), QVariant());
    const TDataSetState saved = FState;
    // In dsCalcFields, setSlotValue neither marks the record modified nor recalculates. The guard
    // restores the state even if a handler throws.
    FState = TDataSetState::dsCalcFields;
    const auto restore = qScopeGuard([this, saved] { FState = saved; });
    for (TField *field : FFields) {
        if (field->FieldKind() != TFieldKind::fkLookup || !field->LookupDataSet() ||
            !field->LookupDataSet()->Active())
            continue;
        const std::vector<TField *> keys = keyFieldList(field->KeyFields());
        QVariantList keyValues;
        for (const TField *key : keys)
            keyValues.append(key->Value());
        // One key is passed as its bare value and several as a list, which keyValueList in Lookup
        // expects.
        const QVariant value = field->LookupDataSet()->Lookup(
            field->LookupKeyFields(), keyValues.size() == 1 ? keyValues.first() : QVariant(keyValues),
            field->LookupResultField());
        FBuffer[size_t(field->FBufferIndex)] = toBufferValue(field->DataType(), value);
    }
    DoOnCalcFields();
}

QVariant TDataSet::oldSlotValue(int bufferIndex) const
{
    // A record being inserted has no old values.
    if (FState == TDataSetState::dsInsert)
        return QVariant();
    // While editing, the snapshot taken by Edit is used; otherwise the current value is returned.
    if (FState == TDataSetState::dsEdit && size_t(bufferIndex) < FOldBuffer.size())
        return FOldBuffer[size_t(bufferIndex)];
    return FBuffer[size_t(bufferIndex)];
}

void TDataSet::setSlotValue(TField *field, QVariant value)
{
    FBuffer[size_t(field->FBufferIndex)] = std::move(value);
    // During calculation, writes go to the buffer only, with no events.
    if (FState == TDataSetState::dsCalcFields || FState == TDataSetState::dsInternalCalc)
        return;
    // Only data fields mark the record modified and trigger recalculation; calculated fields only
    // notify.
    if (field->FieldKind() == TFieldKind::fkData) {
        FModified = true;
        calculateFields();
    }
    DataEvent(TDataEvent::deFieldChange, field);
}

// ---------------------------------------------------------------- navigation

void TDataSet::readFromEnd(bool last)
{
    // The storage is positioned past one end, so gmNext reads the first record and gmPrior the
    // last.
    if (last)
        InternalLast();
    else
        InternalFirst();
    if (readRecord(last ? TGetMode::gmPrior : TGetMode::gmNext)) {
        // After First on a non-empty table, Bof is true and Eof false; after Last, the reverse.
        FBof = !last;
        FEof = last;
    } else {
        clearCurrent();
    }
}

void TDataSet::scrollToEnd(bool last)
{
    // Any pending edit is posted or cancelled before the cursor moves.
    CheckBrowseMode();
    DoBeforeScroll();
    readFromEnd(last);
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::First()
{
    scrollToEnd(false);
}

void TDataSet::Last()
{
    scrollToEnd(true);
}

int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    // Moving toward an end already reached returns 0 and fires no scroll events.
    if (distance == 0 || (distance > 0 && FEof) || (distance < 0 && FBof))
        return 0;
    DoBeforeScroll();
    const bool forward = distance > 0;
    // Leaving one end; the other end is reached when the storage runs out of records.
    bool &leftEnd = forward ? FBof : FEof;
    bool &farEnd = forward ? FEof : FBof;
    leftEnd = false;
    int moved = 0;
    // MoveBy(5) with 3 records ahead returns 3 and sets Eof.
    while (moved != distance) {
        if (!readRecord(forward ? TGetMode::gmNext : TGetMode::gmPrior)) {
            farEnd = true;
            break;
        }
        moved += forward ? 1 : -1;
    }
    // The cursor never leaves the last record read, so the buffer still holds it.
    DataEvent(TDataEvent::deDataSetScroll);
    DoAfterScroll();
    return moved;
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

int TDataSet::RecNo() const
{
    CheckActive();
    // Gives -1 when no record is current, except while inserting.
    return FHasRecord || FState == TDataSetState::dsInsert ? GetRecNo() : -1;
}

void TDataSet::setRecNo(int value)
{
    CheckBrowseMode();
    DoBeforeScroll();
    SetRecNo(value);
    Resync();
    DoAfterScroll();
}

void TDataSet::SetRecNo(int value)
{
    // A scratch buffer keeps FBuffer intact. The loop reads value records, so value 3 leaves the
    // storage on the third record for Resync to read.
    TRecordBuffer scratch(FBuffer.size());
    InternalFirst();
    for (int i = 0; i < value; ++i)
        if (GetRecord(scratch, TGetMode::gmNext) != TGetResult::grOK)
            break;
}

int TDataSet::RecordCount() const
{
    CheckActive();
    return GetRecordCount();
}

TBookmark TDataSet::GetBookmark() const
{
    return GetRecNo();
}

void TDataSet::InternalGotoBookmark(const TBookmark &bookmark)
{
    // The bookmark is a record number; values below 1 become 1.
    SetRecNo(std::max(1, bookmark.toInt()));
}

TBookmark TDataSet::Bookmark() const
{
    CheckActive();
    // An invalid bookmark when no record is current.
    return FHasRecord ? GetBookmark() : TBookmark();
}

void TDataSet::GotoBookmark(const TBookmark &value)
{
    CheckBrowseMode();
    // An invalid bookmark is ignored without scroll events.
    if (!value.isValid())
        return;
    DoBeforeScroll();
    InternalGotoBookmark(value);
    Resync();
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    InternalRefresh();
    Resync();
}

// ---------------------------------------------------------------- editing

void TDataSet::Edit()
{
    // Calling Edit while already editing or inserting does nothing.
    if (isEditing(FState))
        return;
    CheckActive();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Daten können nicht geändert werden"));
    // On an empty table, Edit starts an insert instead.
    if (IsEmpty()) {
        Insert();
        return;
    }
    DoBeforeEdit();
    InternalEdit();
    // The snapshot that oldSlotValue returns while editing.
    FOldBuffer = FBuffer;
    setState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    DoAfterEdit();
}

void TDataSet::beginInsert(bool append)
{
    CheckBrowseMode();
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Daten können nicht geändert werden"));
    DoBeforeInsert();
    // FAppending is set before InternalInsert, so the storage can tell append from insert.
    FAppending = append;
    InternalInsert();
    FOldBuffer.assign(FBuffer.size(), QVariant());
    std::fill(FBuffer.begin(), FBuffer.end(), QVariant());
    InternalInitRecord(FBuffer);
    // setState clears FModified, so values set in OnNewRecord count as changes and make
    // CheckBrowseMode post rather than cancel.
    setState(TDataSetState::dsInsert);
    calculateFields();
    DoOnNewRecord();
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterInsert();
}

void TDataSet::InternalInitRecord(TRecordBuffer &buffer)
{
    std::fill(buffer.begin(), buffer.begin() + FDataSlotCount, QVariant());
}

void TDataSet::Insert()
{
    beginInsert(false);
}

void TDataSet::Append()
{
    beginInsert(true);
}

void TDataSet::UpdateRecord()
{
    checkEditing();
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::checkRequiredFields() const
{
    // Only writable, required data fields that are null fail; the first one raises.
    for (const TField *field : FFields)
        if (field->FieldKind() == TFieldKind::fkData && field->Required() && !field->ReadOnly() &&
            field->IsNull())
            throw EDatabaseError(
                QStringLiteral("Feld '%1' muss einen Wert haben").arg(field->DisplayLabel()));
}

void TDataSet::Post()
{
    CheckActive();
    // UpdateRecord requires editing and lets data sources push pending values before the checks.
    UpdateRecord();
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforePost();
    checkRequiredFields();
    InternalPost();
    // If InternalPost throws, the state stays editing and the record can still be corrected or
    // cancelled.
    FAppending = false;
    setState(TDataSetState::dsBrowse);
    Resync();
    DoAfterPost();
}

void TDataSet::Cancel()
{
    if (!isEditing(FState))
        return;
    DoBeforeCancel();
    InternalCancel();
    FAppending = false;
    setState(TDataSetState::dsBrowse);
    Resync();
    DoAfterCancel();
}

void TDataSet::Delete()
{
    CheckActive();
    // Deleting during an insert discards the unposted record.
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw EDatabaseError(QStringLiteral("Operation bei leerer Datenmenge nicht möglich"));
    if (!CanModify())
        throw EDatabaseError(QStringLiteral("Daten können nicht geändert werden"));
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeDelete();
    InternalDelete();
    setState(TDataSetState::dsBrowse);
    Resync();
    DoAfterDelete();
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (!isEditing(FState))
        return;
    UpdateRecord();
    // An edit without changes is cancelled rather than posted.
    if (FModified)
        Post();
    else
        Cancel();
}

void TDataSet::SetFields(const QVariantList &values)
{
    checkEditing();
    // Extra values are ignored; fields beyond the values keep what they hold.
    const int n = std::min<int>(int(values.size()), FFields.Count());
    for (int i = 0; i < n; ++i)
        FFields.Fields(i)->setValue(values.at(i));
}

void TDataSet::postNewRecord(bool append, const QVariantList &values)
{
    beginInsert(append);
    try {
        SetFields(values);
        Post();
    } catch (...) {
        // A record that failed to post is cancelled if still inserting, and the error is rethrown.
        if (FState == TDataSetState::dsInsert)
            Cancel();
        throw;
    }
}

void TDataSet::AppendRecord(const QVariantList &values)
{
    postNewRecord(true, values);
}

void TDataSet::InsertRecord(const QVariantList &values)
{
    postNewRecord(false, values);
}

// ---------------------------------------------------------------- searching

std::vector<TField *> TDataSet::keyFieldList(const QString &keyFields) const
{
    std::vector<TField *> fields;
    // Names are separated by semicolons and trimmed; FieldByName resolves each one.
    for (const QString &name : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        fields.push_back(FieldByName(name.trimmed()));
    return fields;
}

namespace {

QVariantList keyValueList(const QVariant &keyValues, size_t count)
{
    // Several key fields take a list. A string is never split into a list even when it is
    // convertible.
    if (count > 1 && keyValues.typeId() == QMetaType::QVariantList)
        return keyValues.toList();
    if (count > 1 && keyValues.canConvert<QVariantList>() && keyValues.typeId() != QMetaType::QString)
        return keyValues.toList();
    return QVariantList{keyValues};
}

bool fieldMatches(const TField *field, const QVariant &value, TLocateOptions options)
{
    // A null or invalid search value matches only null fields.
    if (!value.isValid() || value.isNull())
        return field->IsNull();
    if (field->IsNull())
        return false;
    const Qt::CaseSensitivity cs =
        options.testFlag(TLocateOption::loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Text fields and string search values compare as text; loPartialKey makes it a prefix match.
    if (isTextFieldType(field->DataType()) || value.typeId() == QMetaType::QString) {
        const QString text = field->AsString();
        const QString wanted = value.toString();
        if (options.testFlag(TLocateOption::loPartialKey))
            return text.startsWith(wanted, cs);
        return text.compare(wanted, cs) == 0;
    }
    QVariant wanted;
    try {
        // The search value is converted to the field's buffer form; a value that cannot be
        // converted simply does not match.
        wanted = toBufferValue(field->DataType(), value);
    } catch (const EConvertError &) {
        return false;
    }
    const QVariant &have = field->bufferValue();
    if (isBcdFieldType(field->DataType()))
        return kvt::compareDecimal(have.toString(), wanted.toString()) == 0;
    if (isIntegerFieldType(field->DataType()) || isFloatFieldType(field->DataType()) ||
        isDateTimeFieldType(field->DataType()) || field->DataType() == TFieldType::ftLargeint)
        return have.toDouble() == wanted.toDouble();
    return have == wanted;
}

} // namespace

bool TDataSet::findRecord(const std::vector<TField *> &fields, const QVariantList &values,
                          TLocateOptions options)
{
    if (size_t(values.size()) != fields.size())
        throw EDatabaseError(QStringLiteral("Anzahl der Suchwerte passt nicht zu den Suchfeldern"));
    // Scans from the first record and stops at the first match, which stays in the buffer.
    InternalFirst();
    while (readRecord(TGetMode::gmNext)) {
        bool all = true;
        for (size_t i = 0; i < fields.size() && all; ++i)
            all = fieldMatches(fields[i], values.at(qsizetype(i)), options);
        if (all)
            return true;
    }
    return false;
}

void TDataSet::restorePosition(const TBookmark &bookmark)
{
    if (bookmark.isValid()) {
        InternalGotoBookmark(bookmark);
        if (readRecord(TGetMode::gmCurrent)) {
            FBof = FEof = false;
            return;
        }
    }
    // Reached when the bookmark is invalid or its record can no longer be read.
    clearCurrent();
}

bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    const std::vector<TField *> fields = keyFieldList(keyFields);
    const QVariantList values = keyValueList(keyValues, fields.size());
    // The position is saved before the scan moves the storage cursor.
    const TBookmark bookmark = FHasRecord ? GetBookmark() : TBookmark();
    const bool bof = FBof, eof = FEof;
    DoBeforeScroll();
    bool found = false;
    {
        // Intermediate records do not reach the data sources; the guard re-enables controls on
        // every path, including exceptions.
        DisableControls();
        const auto enable = qScopeGuard([this] { EnableControls(); });
        try {
            found = findRecord(fields, values, options);
        } catch (...) {
            restorePosition(bookmark);
            throw;
        }
        if (found) {
            FBof = FEof = false;
        } else {
            // When nothing matches, the position and both end flags are restored and AfterScroll
            // is not fired.
            restorePosition(bookmark);
            FBof = bof;
            FEof = eof;
        }
    }
    if (found)
        DoAfterScroll();
    return found;
}

QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields)
{
    CheckBrowseMode();
    const std::vector<TField *> fields = keyFieldList(keyFields);
    const QVariantList values = keyValueList(keyValues, fields.size());
    const std::vector<TField *> results = keyFieldList(resultFields);
    const TBookmark bookmark = FHasRecord ? GetBookmark() : TBookmark();
    const bool bof = FBof, eof = FEof;
    QVariant result;
    DisableControls();
    const auto enable = qScopeGuard([this] { EnableControls(); });
    // Guards run in reverse order, so the position is restored before EnableControls announces the
    // change.
    const auto restore = qScopeGuard([&] {
        restorePosition(bookmark);
        FBof = bof;
        FEof = eof;
    });
    if (findRecord(fields, values, {})) {
        // One result field gives its value, several give a list, and no match gives an invalid
        // QVariant.
        if (results.size() == 1) {
            result = results.front()->Value();
        } else {
            QVariantList list;
            for (const TField *field : results)
                list.append(field->Value());
            result = list;
        }
    }
    return result;
}

// ---------------------------------------------------------------- controls and data sources

void TDataSet::DisableControls()
{
    // Calls nest; only the first one resets the pending state flag.
    if (FDisableCount++ == 0)
        FPendingState = false;
}

void TDataSet::EnableControls()
{
    // An EnableControls without a matching DisableControls is ignored.
    if (FDisableCount == 0)
        return;
    if (--FDisableCount > 0)
        return;
    if (FPendingState)
        DataEvent(TDataEvent::deUpdateState);
    FPendingState = false;
    // The last EnableControls always announces a full change.
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::DataEvent(TDataEvent event, TField *field)
{
    if (FDisableCount > 0) {
        // EnableControls announces a full change anyway; only a state change must be replayed.
        if (event == TDataEvent::deUpdateState)
            FPendingState = true;
        return;
    }
    // A copy again, so sources may register or unregister while being notified.
    const std::vector<TDataSource *> sources = FDataSources;
    for (TDataSource *source : sources)
        source->dataEvent(event, field);
}

void TDataSet::registerDataSource(TDataSource *source)
{
    // Registering a source twice keeps one entry.
    if (std::find(FDataSources.begin(), FDataSources.end(), source) == FDataSources.end())
        FDataSources.push_back(source);
}

void TDataSet::unregisterDataSource(TDataSource *source)
{
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), source), FDataSources.end());
}
