#pragma once

// TDataSource connects a data set with its data-aware controls. The data set reports what happened
// (TDataEvent); the source passes it to its links (one per control) and fires its own events.
// A disabled source (setEnabled(false)) tells its links that the data set is inactive.

#include "platform/data/FieldTypes.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class TDataSet;
class TDataSource;
class TField;

// One control's view of a data source. Subclasses override the notifications they need.
class TDataLink
{
public:
    TDataLink();
    virtual ~TDataLink();

    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return FDataSource; }
    void setDataSource(TDataSource *value);
    TDataSet *DataSet() const;
    // The source is enabled and its data set open.
    bool Active() const { return FActive; }
    // The data set is in edit or insert state.
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void setReadOnly(bool value);
    // Puts the data set into edit state when the source allows it (AutoEdit, not read-only);
    // returns Editing().
    bool Edit();
    // Asks the data set to let controls write their input (UpdateData of every link).
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance);
    virtual void LayoutChanged() { DataSetChanged(); }
    // field is null when the whole record changed.
    virtual void RecordChanged(TField *field);
    // Write pending input into the field(s).
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}

private:
    friend class TDataSource;
    void dataEvent(TDataEvent event, TField *field);
    void updateState();

    TDataSource *FDataSource = nullptr;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

// A link bound to one field by name, with the callbacks of a data-aware control.
class TFieldDataLink : public TDataLink
{
public:
    const QString &FieldName() const { return FFieldName; }
    void setFieldName(const QString &value);
    // The bound field, null when the name is empty or unknown or the data set is closed.
    TField *Field() const { return FField; }
    bool CanModify() const;
    // The control's content differs from the field; UpdateData then fires OnUpdateData.
    void Modified() { FModified = true; }
    void Reset(); // drops the control's change, fires OnDataChange

    using Callback = std::function<void()>;
    void setOnDataChange(Callback f) { FOnDataChange = std::move(f); }
    void setOnEditingChange(Callback f) { FOnEditingChange = std::move(f); }
    void setOnUpdateData(Callback f) { FOnUpdateData = std::move(f); }
    void setOnActiveChange(Callback f) { FOnActiveChange = std::move(f); }

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;
    void UpdateData() override;

private:
    void updateField();

    QString FFieldName;
    TField *FField = nullptr;
    bool FModified = false;
    Callback FOnDataChange, FOnEditingChange, FOnUpdateData, FOnActiveChange;
};

class TDataSource : public QObject
{
public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return FDataSet; }
    void setDataSet(TDataSet *value);
    bool Enabled() const { return FEnabled; }
    void setEnabled(bool value);
    // Controls may start editing by themselves (default true).
    bool AutoEdit() const { return FAutoEdit; }
    void setAutoEdit(bool value) { FAutoEdit = value; }
    // The data set's state; dsInactive without (enabled) data set.
    TDataSetState State() const;
    void Edit(); // starts editing when AutoEdit and the data set is browsing
    bool IsLinkedTo(const TDataSet *dataSet) const { return FDataSet == dataSet; }

    using TNotifyEvent = std::function<void(QObject *sender)>;
    using TDataChangeEvent = std::function<void(QObject *sender, TField *field)>;
    const TNotifyEvent &OnStateChange() const { return FOnStateChange; }
    void setOnStateChange(TNotifyEvent f) { FOnStateChange = std::move(f); }
    // field is null when the whole record or data set changed.
    const TDataChangeEvent &OnDataChange() const { return FOnDataChange; }
    void setOnDataChange(TDataChangeEvent f) { FOnDataChange = std::move(f); }
    const TNotifyEvent &OnUpdateData() const { return FOnUpdateData; }
    void setOnUpdateData(TNotifyEvent f) { FOnUpdateData = std::move(f); }

    // From the data set.
    void dataEvent(TDataEvent event, TField *field);
    void dataSetDestroyed();

private:
    friend class TDataLink;
    void addLink(TDataLink *link);
    void removeLink(TDataLink *link);
    void notifyLinks(TDataEvent event, TField *field);

    TDataSet *FDataSet = nullptr;
    bool FEnabled = true;
    bool FAutoEdit = true;
    TDataSetState FLastState = TDataSetState::dsInactive;
    std::vector<TDataLink *> FLinks;
    TNotifyEvent FOnStateChange;
    TDataChangeEvent FOnDataChange;
    TNotifyEvent FOnUpdateData;
};
