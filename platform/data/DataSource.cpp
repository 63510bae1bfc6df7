/*
 * Passes data-set events through a data source to the links attached to it. Each link keeps Active
 * and Editing flags derived from the source's State(), and turns raw events into virtual
 * notifications. A link registers with addLink/removeLink when its source changes or the link is
 * destroyed. A dying source clears each link's pointer directly instead. The source forwards
 * deUpdateState only when State() really changed, and while disabled it drops every other event
 * except deDataSetChange. TFieldDataLink adds a field bound by name, a pending-input flag and
 * plain callbacks.
 */
#include "platform/data/DataSource.h"

#include "platform/data/DataSet.h"

#include <QScopeGuard>

#include <algorithm>

// ---------------------------------------------------------------- TDataLink

TDataLink::TDataLink() = default;

TDataLink::~TDataLink()
{
    // Unregistering here keeps the source from calling into a destroyed link.
    if (FDataSource)
        FDataSource->removeLink(this);
}

void TDataLink::setDataSource(TDataSource *value)
{
    // Reassigning the same source returns early, so addLink never gets the same link twice.
    if (value == FDataSource)
        return;
    if (FDataSource)
        FDataSource->removeLink(this);
    FDataSource = value;
    if (FDataSource)
        FDataSource->addLink(this);
    // Recomputes Active and Editing against the new source, firing ActiveChanged or EditingChanged
    // only for a flag that flipped.
    updateState();
}

TDataSet *TDataLink::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::setReadOnly(bool value)
{
    if (FReadOnly == value)
        return;
    FReadOnly = value;
    updateState();
}

bool TDataLink::Edit()
{
    if (!FReadOnly && FDataSource)
        FDataSource->Edit();
    // FEditing changes only in updateState, so a read-only link, or one without a source, just
    // reports its current flag.
    return FEditing;
}

void TDataLink::UpdateRecord()
{
    // FUpdating makes dataEvent skip RecordChanged for field and record events caused by
    // UpdateData's own writes, so the control is not reloaded mid-write. The guard clears it even
    // if UpdateData throws.
    FUpdating = true;
    const auto done = qScopeGuard([this] { FUpdating = false; });
    UpdateData();
}

void TDataLink::DataSetScrolled(int distance)
{
    Q_UNUSED(distance);
    // dataEvent always passes 0, so a scroll is handled as a whole data-set change.
    DataSetChanged();
}

void TDataLink::RecordChanged(TField *field)
{
    Q_UNUSED(field);
}

void TDataLink::updateState()
{
    const TDataSetState state = FDataSource ? FDataSource->State() : TDataSetState::dsInactive;
    const bool active = state != TDataSetState::dsInactive;
    // For example, a read-only link whose data set is in dsEdit ends up Active but not Editing.
    const bool editing = !FReadOnly && (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert);
    if (active != FActive) {
        // Each flag is stored before its notification, so overrides see the new value.
        FActive = active;
        ActiveChanged();
    }
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

void TDataLink::dataEvent(TDataEvent event, TField *field)
{
    switch (event) {
    case TDataEvent::deUpdateState:
        updateState();
        break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        if (!FUpdating)
            RecordChanged(field);
        break;
    case TDataEvent::deDataSetChange:
        // State is refreshed first, so DataSetChanged reaches only links that are active under the
        // new state.
        updateState();
        if (FActive)
            DataSetChanged();
        break;
    case TDataEvent::deDataSetScroll:
        if (FActive)
            DataSetScrolled(0);
        break;
    case TDataEvent::deLayoutChange:
        if (FActive)
            LayoutChanged();
        break;
    case TDataEvent::deUpdateRecord:
        UpdateRecord();
        break;
    case TDataEvent::deCheckBrowseMode:
        CheckBrowseMode();
        break;
    }
}

// ---------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::setFieldName(const QString &value)
{
    if (FFieldName == value)
        return;
    FFieldName = value;
    updateField();
}

bool TFieldDataLink::CanModify() const
{
    // Every condition must hold: the link, the bound field and the data set must all allow
    // changes.
    return !ReadOnly() && FField && !FField->ReadOnly() && DataSet() && DataSet()->CanModify();
}

void TFieldDataLink::Reset()
{
    FModified = false;
    if (FOnDataChange)
        FOnDataChange();
}

void TFieldDataLink::updateField()
{
    TDataSet *dataSet = DataSet();
    // A field is resolved only while the link is active; a closed data set or an empty name leaves
    // it null.
    TField *field = Active() && dataSet && !FFieldName.isEmpty() ? dataSet->FindField(FFieldName) : nullptr;
    // Only a different field drops pending input. A lookup that finds the same field leaves
    // FModified and the control untouched.
    if (field != FField) {
        FField = field;
        FModified = false;
        if (FOnDataChange)
            FOnDataChange();
    }
}

void TFieldDataLink::ActiveChanged()
{
    // Rebinds because activity flipped: a link that went inactive drops its field.
    updateField();
    if (FOnActiveChange)
        FOnActiveChange();
}

void TFieldDataLink::EditingChanged()
{
    if (FOnEditingChange)
        FOnEditingChange();
}

void TFieldDataLink::LayoutChanged()
{
    // The layout may bring other field objects, so the field is looked up again before the base
    // reloads the control through DataSetChanged.
    updateField();
    TDataLink::LayoutChanged();
}

void TFieldDataLink::RecordChanged(TField *field)
{
    // Changes to other fields are ignored; a null field means the whole record.
    if (field && field != FField)
        return;
    FModified = false;
    if (FOnDataChange)
        FOnDataChange();
}

void TFieldDataLink::UpdateData()
{
    if (!FModified)
        return;
    if (FOnUpdateData)
        FOnUpdateData();
    // Cleared after the callback, so input stays pending if OnUpdateData throws.
    FModified = false;
}

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

TDataSource::~TDataSource()
{
    if (FDataSet)
        FDataSet->unregisterDataSource(this);
    FDataSet = nullptr;
    // Works on a copy because link callbacks run from updateState may add or remove links.
    const std::vector<TDataLink *> links = FLinks;
    for (TDataLink *link : links) {
        link->FDataSource = nullptr;
        link->updateState();
    }
}

void TDataSource::setDataSet(TDataSet *value)
{
    if (value == FDataSet)
        return;
    if (FDataSet)
        FDataSet->unregisterDataSource(this);
    FDataSet = value;
    if (FDataSet)
        FDataSet->registerDataSource(this);
    // deUpdateState reaches links only if State() differs from FLastState. deDataSetChange always
    // follows so links reload.
    dataEvent(TDataEvent::deUpdateState, nullptr);
    dataEvent(TDataEvent::deDataSetChange, nullptr);
}

void TDataSource::setEnabled(bool value)
{
    if (FEnabled == value)
        return;
    FEnabled = value;
    dataEvent(TDataEvent::deUpdateState, nullptr);
    dataEvent(TDataEvent::deDataSetChange, nullptr);
}

TDataSetState TDataSource::State() const
{
    // A disabled source reports dsInactive even when its data set is open.
    return FDataSet && FEnabled ? FDataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::Edit()
{
    // Only a browsing data set is switched; any other state leaves it as it is.
    if (FAutoEdit && FDataSet && FEnabled && FDataSet->State() == TDataSetState::dsBrowse)
        FDataSet->Edit();
}

void TDataSource::dataSetDestroyed()
{
    FDataSet = nullptr;
    // No unregister, since the data set is being destroyed. Only the state change is sent, with no
    // deDataSetChange.
    dataEvent(TDataEvent::deUpdateState, nullptr);
}

void TDataSource::dataEvent(TDataEvent event, TField *field)
{
    if (event == TDataEvent::deUpdateState) {
        const TDataSetState state = State();
        // For example, disabling a source whose data set is already closed leaves the state at
        // dsInactive, so links and OnStateChange hear nothing.
        if (state == FLastState)
            return;
        FLastState = state;
        notifyLinks(event, field);
        if (FOnStateChange)
            FOnStateChange(this);
        return;
    }
    // deDataSetChange still passes while disabled, so links recompute their state; they then find
    // it inactive and skip DataSetChanged.
    if (!FEnabled && event != TDataEvent::deDataSetChange)
        return;
    notifyLinks(event, field);
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        if (FOnDataChange)
            FOnDataChange(this, event == TDataEvent::deFieldChange ? field : nullptr);
        break;
    case TDataEvent::deUpdateRecord:
        if (FOnUpdateData)
            FOnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::notifyLinks(TDataEvent event, TField *field)
{
    // A snapshot plus a membership check: a link removed by an earlier link's handler is skipped,
    // and one added during the loop misses this event.
    const std::vector<TDataLink *> links = FLinks;
    for (TDataLink *link : links)
        if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end())
            link->dataEvent(event, field);
}

void TDataSource::addLink(TDataLink *link)
{
    FLinks.push_back(link);
}

void TDataSource::removeLink(TDataLink *link)
{
    // Erase-remove drops every occurrence of the link.
    FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
}
