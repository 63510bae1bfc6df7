#pragma once

// TDataSet: state, fields, record position and events of a data set; the storage of the records is
// the business of a subclass (an in-memory table, an SQL result, a DBF file).
//
// Public operations (Open, Edit, Post, Delete ...) call protected virtual Do... hooks around the
// work; the base hook fires the application's handler (BeforeOpen, AfterPost ...). A subclass that
// adds behaviour overrides the hook and calls the base first.
//
// How a storage plugs in (see also platform/data/README.md):
// - The current record lives in the base as a record buffer: one QVariant per field definition in
//   FieldDefs order (the buffer representation of each type is listed in FieldTypes.h), followed by
//   one slot per calculated or lookup field, which the base fills. Fields read and write only this
//   buffer; the storage reads into it (GetRecord) and writes from it (InternalPost).
// - The storage has a cursor. InternalFirst puts it on the crack before the first record,
//   InternalLast on the crack after the last. GetRecord(buffer, gmNext / gmPrior) moves one record
//   and reads it, or returns grEOF / grBOF and leaves the cursor where it was; gmCurrent re-reads
//   the record under the cursor (grError / grEOF when there is none). GetRecord writes only the
//   first DataSlotCount() slots and never resizes the buffer. A storage that fetches on demand
//   simply fetches in gmNext; GetRecordCount may answer -1 while the count is unknown.
// - Editing: InternalEdit (may lock or refuse by raising), InternalInsert, InternalCancel,
//   InternalPost (writes ActiveBuffer(): in dsEdit over the record under the cursor, in dsInsert as
//   a new record - at the end when Appending(), else before the record under the cursor - and leaves
//   the cursor on the written record), InternalDelete (removes the record under the cursor and
//   leaves the cursor on the next record, else the new last one). After InternalCancel the cursor
//   must stand where it stood before Edit/Insert; the base then re-reads the record (gmCurrent).
// - InternalOpen opens the cursor and fills FieldDefs (InternalInitFieldDefs) when they are not
//   given; the base then makes the fields (unless fields were attached beforehand: persistent
//   fields), binds them to the definitions by name and reads the first record.
// - RecNo / SetRecNo / bookmarks / Locate have walking defaults; a storage overrides them when it
//   can do better.
//
// German errors raised by the base (EDatabaseError): "Operation bei geschlossener Datenmenge nicht
// möglich", "Operation bei geöffneter Datenmenge nicht möglich", "Datenmenge nicht im Bearbeitungs-
// oder Einfügemodus", "Operation bei leerer Datenmenge nicht möglich", "Feld 'x' nicht gefunden",
// "Feld 'x' muss einen Wert haben", "Daten können nicht geändert werden".

#include "platform/data/FieldDefs.h"
#include "platform/data/FieldTypes.h"
#include "platform/data/Fields.h"
#include "platform/data/TypedFields.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class TDataSource;
class TStringList;

using TRecordBuffer = std::vector<QVariant>;
using TBookmark = QVariant;
using TDataSetNotifyEvent = std::function<void(TDataSet *dataSet)>;

class TDataSet : public QObject
{
public:
    explicit TDataSet(QObject *owner = nullptr);
    // A subclass calls CloseOnDestroy() in its own destructor, while its storage still exists.
    ~TDataSet() override;

    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    // The name of the object's own class, without namespaces ("TClientDataSet", "TKVTUniQuery"):
    // a descendant always answers with its own name, never with the one of a class it derives from.
    QString ClassName() const;
    // Whether the object's own class bears this name (without regard to case); the classes derived
    // from that class do not count.
    bool ClassNameIs(const QString &name) const;
    QString Name() const { return objectName(); }
    void setName(const QString &value) { setObjectName(value); }

    // --- state
    TDataSetState State() const { return FState; }
    bool Active() const { return FState != TDataSetState::dsInactive; }
    void setActive(bool value);
    void Open() { setActive(true); }
    void Close() { setActive(false); }
    // No record (an open data set outside insert state standing on no record).
    bool IsEmpty() const { return !FHasRecord && FState != TDataSetState::dsInsert; }
    // A field value was written since Edit/Insert.
    bool Modified() const { return FModified; }
    bool CanModify() const { return GetCanModify(); }
    // Raise "Operation bei geschlossener/geöffneter Datenmenge nicht möglich".
    void CheckActive() const;
    void CheckInactive() const;

    // --- navigation (each raises on a closed data set; a pending edit or insert is posted first when
    // modified, else cancelled: CheckBrowseMode)
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // returns the distance moved
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    // 1-based number of the current record; -1 when the storage cannot tell (or none).
    int RecNo() const;
    void setRecNo(int value);
    // -1 while the storage does not know it.
    int RecordCount() const;
    TBookmark Bookmark() const;
    void setBookmark(const TBookmark &value) { GotoBookmark(value); }
    void GotoBookmark(const TBookmark &value);
    // Re-reads the current record and, through the storage, the data.
    void Refresh();

    // --- editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Append/Insert, then each value into the fields in field order (a null QVariant clears; fewer
    // values than fields leave the rest untouched), then Post. A failing Post cancels and re-raises.
    void AppendRecord(const QVariantList &values);
    void InsertRecord(const QVariantList &values);
    // In edit/insert state: values into the fields in field order.
    void SetFields(const QVariantList &values);
    // In edit or insert state: posts when a field was written, else cancels.
    void CheckBrowseMode();
    // Lets the data-aware controls write their pending input into the fields.
    void UpdateRecord();

    // Searches from the first record for the record whose keyFields ("A;B") equal keyValues (one
    // value, or a QVariantList with one value per field). Found: it becomes the current record and
    // the result is true; not found: the position is kept.
    virtual bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {});
    // The resultFields value(s) of the record found like Locate, null when none; the position is
    // kept.
    virtual QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields);

    // --- fields
    TFieldDefs &FieldDefs() { return FFieldDefs; }
    const TFieldDefs &FieldDefs() const { return FFieldDefs; }
    TFields &Fields() { return FFields; }
    const TFields &Fields() const { return FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField *FieldByName(const QString &name) const { return FFields.FieldByName(name); }
    TField *FindField(const QString &name) const { return FFields.FindField(name); }
    void GetFieldNames(QStringList &list) const { FFields.GetFieldNames(list); }
    void GetFieldNames(TStringList &list) const;
    QVariant FieldValues(const QString &name) const { return FieldByName(name)->Value(); }
    void setFieldValues(const QString &name, const QVariant &value) { FieldByName(name)->setValue(value); }
    // The class of field made for a type; a null class where none exists.
    virtual TFieldClass GetFieldClass(TFieldType type) const;
    // Fields were made from the definitions when opening (no persistent fields).
    bool DefaultFields() const { return FDefaultFields; }

    // --- controls
    void DisableControls();
    // At the last matching call the data sources learn that everything may have changed.
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // --- events
#define KVT_DATASET_EVENT(Name)                                                                              \
    const TDataSetNotifyEvent &Name() const                                                                  \
    {                                                                                                        \
        return F##Name;                                                                                      \
    }                                                                                                        \
    void set##Name(TDataSetNotifyEvent handler)                                                              \
    {                                                                                                        \
        F##Name = std::move(handler);                                                                        \
    }
    KVT_DATASET_EVENT(BeforeOpen)
    KVT_DATASET_EVENT(AfterOpen)
    KVT_DATASET_EVENT(BeforeClose)
    KVT_DATASET_EVENT(AfterClose)
    KVT_DATASET_EVENT(BeforeEdit)
    KVT_DATASET_EVENT(AfterEdit)
    KVT_DATASET_EVENT(BeforeInsert)
    KVT_DATASET_EVENT(AfterInsert)
    KVT_DATASET_EVENT(BeforePost)
    KVT_DATASET_EVENT(AfterPost)
    KVT_DATASET_EVENT(BeforeCancel)
    KVT_DATASET_EVENT(AfterCancel)
    KVT_DATASET_EVENT(BeforeDelete)
    KVT_DATASET_EVENT(AfterDelete)
    KVT_DATASET_EVENT(BeforeScroll)
    KVT_DATASET_EVENT(AfterScroll)
    KVT_DATASET_EVENT(OnNewRecord)
    KVT_DATASET_EVENT(OnCalcFields)
#undef KVT_DATASET_EVENT

    // --- for fields, data sources and the field definitions
    const QVariant &slotValue(int bufferIndex) const
    {
        return FBuffer[size_t(bufferIndex)];
    }
    QVariant oldSlotValue(int bufferIndex) const;
    void setSlotValue(TField *field, QVariant value); // state checked by TField
    void updateFieldDefs();                           // TFieldDefs::Update
    void attachField(TField *field);                  // TField::setDataSet
    void detachField(TField *field);
    void registerDataSource(TDataSource *source);
    void unregisterDataSource(TDataSource *source);

protected:
    // --- hooks; the base fires the handler
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoOnNewRecord();
    virtual void DoOnCalcFields();

    // --- storage interface (see the header comment)
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() {}
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode) = 0;
    // Fills a new record's data slots; the default makes them null.
    virtual void InternalInitRecord(TRecordBuffer &buffer);
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalPost() = 0;
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    virtual int GetRecordCount() const
    {
        return -1;
    }
    virtual int GetRecNo() const
    {
        return -1;
    }
    // Default: walks from the first record.
    virtual void SetRecNo(int value);
    // Default: the RecNo; InternalGotoBookmark by SetRecNo.
    virtual TBookmark GetBookmark() const;
    virtual void InternalGotoBookmark(const TBookmark &bookmark);
    virtual bool GetCanModify() const
    {
        return true;
    }

    // --- helpers for storages
    TRecordBuffer &ActiveBuffer()
    {
        return FBuffer;
    }
    const TRecordBuffer &ActiveBuffer() const
    {
        return FBuffer;
    }
    // In dsEdit: the record as it was when editing began.
    const TRecordBuffer &OldBuffer() const
    {
        return FOldBuffer;
    }
    bool Appending() const
    {
        return FAppending;
    }
    // Number of data slots at the head of the buffer (= FieldDefs().Count() while open).
    int DataSlotCount() const
    {
        return FDataSlotCount;
    }
    // Notifies the data sources (suppressed while controls are disabled).
    void DataEvent(TDataEvent event, TField *field = nullptr);
    // Re-reads the record under the cursor (after the storage moved it itself).
    void Resync();
    // For destructors: closes the storage without hooks or handlers (the handlers' owners and the
    // subclass layers above may already be gone); a pending edit is dropped.
    void CloseOnDestroy() noexcept;

private:
    friend class TFieldDefs;

    void openCursor();
    void closeCursor();
    void createFields();
    void destroyDefaultFields();
    void bindFields();
    void setState(TDataSetState value);
    bool readRecord(TGetMode mode);
    // Reads the first (last) record, or clears the current one when there is none.
    void readFromEnd(bool last);
    void scrollToEnd(bool last);
    void postNewRecord(bool append, const QVariantList &values);
    void clearCurrent();
    void calculateFields();
    void checkEditing() const;
    void checkRequiredFields() const;
    void beginInsert(bool append);
    bool hasCalcFields() const
    {
        return FCalcSlotCount > 0;
    }
    std::vector<TField *> keyFieldList(const QString &keyFields) const;
    bool findRecord(const std::vector<TField *> &fields, const QVariantList &values, TLocateOptions options);
    void restorePosition(const TBookmark &bookmark);

    TDataSetState FState = TDataSetState::dsInactive;
    TFieldDefs FFieldDefs;
    TFields FFields;
    TRecordBuffer FBuffer;
    TRecordBuffer FOldBuffer;
    int FDataSlotCount = 0;
    int FCalcSlotCount = 0;
    bool FBof = true;
    bool FEof = true;
    bool FAppending = false;
    bool FModified = false;
    bool FDefaultFields = false;
    bool FHasRecord = false;
    int FDisableCount = 0;
    bool FPendingState = false;
    std::vector<TDataSource *> FDataSources;

    TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeEdit, FAfterEdit,
        FBeforeInsert, FAfterInsert, FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel, FBeforeDelete,
        FAfterDelete, FBeforeScroll, FAfterScroll, FOnNewRecord, FOnCalcFields;
};
