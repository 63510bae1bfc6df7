/*
 * Data-aware controls: each one pairs a Qt widget with TDBControl, which owns a TFieldDataLink.
 * The link calls back into the control: showField puts the field into the widget, writeField
 * copies the widget into the field, and applyEditable follows canEdit. User edits reach the link
 * through userChanged, which marks the record modified. widgetChanged screens change signals that
 * can arrive while the value may not be changed. FShowing is set while showField updates the
 * widget, so the change signals this causes are not taken as user edits.
 */
#include "platform/gui/DataControls.h"

#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

#include <QRadioButton>
#include <QVBoxLayout>

TDBControl::TDBControl() = default;

// Must run from the derived constructor: the callbacks and the final applyEditable() call reach
// the derived control's overrides.
void TDBControl::connectLink()
{
    FDataLink.setOnDataChange([this] { showField(); });
    FDataLink.setOnUpdateData([this] { writeField(); });
    FDataLink.setOnEditingChange([this] { applyEditable(); });
    // When the data set opens or closes, both the shown value and the editability may change.
    FDataLink.setOnActiveChange([this] {
        showField();
        applyEditable();
    });
    applyEditable();
}

void TDBControl::setDataSource(TDataSource *source)
{
    // The widget is refreshed immediately, without waiting for a link callback.
    FDataLink.setDataSource(source);
    showField();
    applyEditable();
}

void TDBControl::setDataField(const QString &fieldName)
{
    FDataLink.setFieldName(fieldName);
    showField();
    applyEditable();
}

void TDBControl::setReadOnly(bool readOnly)
{
    FReadOnly = readOnly;
    // The link gets the flag as well as the control.
    FDataLink.setReadOnly(readOnly);
    applyEditable();
}

TDataSetState TDBControl::dataSetState() const
{
    const TDataSource *source = FDataLink.DataSource();
    return source ? source->State() : TDataSetState::dsInactive;
}

bool TDBControl::dataSetEditing() const
{
    const TDataSetState state = dataSetState();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

bool TDBControl::canEdit() const
{
    // Without a bound field nothing can be edited.
    return !FReadOnly && dataSetEditing() && Field();
}

// When the value may not change, showField() puts the field's value back, undoing the widget's own
// change.
void TDBControl::widgetChanged()
{
    if (FShowing || !Field())
        return;
    if (canEdit())
        userChanged();
    else
        showField();
}

TDBEdit::TDBEdit(QWidget *parent, const QString &name) : QLineEdit(parent)
{
    setObjectName(name);
    // textEdited fires only for user typing, not for setText, so showField needs no FShowing
    // guard.
    connect(this, &QLineEdit::textEdited, this, [this] { userChanged(); });
    connectLink();
}

void TDBEdit::showField()
{
    setText(Field() ? Field()->DisplayText() : QString());
}

void TDBEdit::writeField()
{
    // Goes through the field's text conversion, the counterpart of DisplayText.
    if (Field())
        Field()->setText(text());
}

void TDBEdit::applyEditable()
{
    QLineEdit::setReadOnly(!canEdit());
}

TDBMemo::TDBMemo(QWidget *parent, const QString &name) : QPlainTextEdit(parent)
{
    setObjectName(name);
    // textChanged also fires for setPlainText, hence the FShowing check.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!FShowing)
            userChanged();
    });
    connectLink();
}

void TDBMemo::showField()
{
    FShowing = true;
    setPlainText(Field() ? Field()->AsString() : QString());
    FShowing = false;
}

void TDBMemo::writeField()
{
    if (Field())
        Field()->setAsString(toPlainText());
}

void TDBMemo::applyEditable()
{
    QPlainTextEdit::setReadOnly(!canEdit());
}

TDBCheckBox::TDBCheckBox(QWidget *parent, const QString &name) : QCheckBox(parent)
{
    setObjectName(name);
    connectLink();
}

// Clicks and the keyboard both go through nextCheckState, so refusing here leaves the box
// unchanged. Because of this, applyEditable has nothing to do.
void TDBCheckBox::nextCheckState()
{
    if (!canEdit())
        return;
    QCheckBox::nextCheckState();
    userChanged();
}

void TDBCheckBox::showField()
{
    // A missing or null field shows as unchecked.
    setChecked(Field() && !Field()->IsNull() && Field()->AsBoolean());
}

void TDBCheckBox::writeField()
{
    if (Field())
        Field()->setAsBoolean(isChecked());
}

void TDBCheckBox::applyEditable() {}

TDBComboBox::TDBComboBox(QWidget *parent, const QString &name) : QComboBox(parent)
{
    setObjectName(name);
    setEditable(true);
    // Typed text never adds a list entry.
    setInsertPolicy(QComboBox::NoInsert);
    // currentTextChanged also fires for arrow keys and for setEditText, so it goes through
    // widgetChanged.
    connect(this, &QComboBox::currentTextChanged, this, [this] { widgetChanged(); });
    connectLink();
}

void TDBComboBox::showPopup()
{
    if (canEdit())
        QComboBox::showPopup();
}

void TDBComboBox::showField()
{
    FShowing = true;
    setEditText(Field() ? Field()->DisplayText() : QString());
    FShowing = false;
}

void TDBComboBox::writeField()
{
    if (Field())
        Field()->setText(currentText());
}

void TDBComboBox::applyEditable()
{
    // The line edit exists because the box was made editable in the constructor.
    lineEdit()->setReadOnly(!canEdit());
}

TDBLookupComboBox::TDBLookupComboBox(QWidget *parent, const QString &name) : QComboBox(parent)
{
    setObjectName(name);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { widgetChanged(); });
    connectLink();
}

void TDBLookupComboBox::setListSource(TDataSource *source)
{
    FListSource = source;
    refreshList();
}

void TDBLookupComboBox::setKeyField(const QString &name)
{
    FKeyField = name;
    refreshList();
}

void TDBLookupComboBox::setListField(const QString &name)
{
    FListField = name;
    refreshList();
}

QVariant TDBLookupComboBox::KeyValue() const
{
    // With no selection the key is an invalid QVariant, and writeField stores that.
    return currentIndex() < 0 ? QVariant() : currentData();
}

void TDBLookupComboBox::refreshList()
{
    // clear() and addItem change the current index; FShowing keeps widgetChanged from treating
    // that as a user choice.
    FShowing = true;
    clear();
    TDataSet *list = FListSource ? FListSource->DataSet() : nullptr;
    if (list && list->Active() && !FKeyField.isEmpty() && !FListField.isEmpty()) {
        TField *key = list->FindField(FKeyField);
        TField *shown = list->FindField(FListField);
        if (key && shown) {
            // Each record adds its display text with its key as item data. A position above 0 is
            // restored after the scan.
            const int position = list->RecNo();
            list->DisableControls();
            for (list->First(); !list->Eof(); list->Next())
                addItem(shown->DisplayText(), key->Value());
            if (position > 0)
                list->setRecNo(position);
            list->EnableControls();
        }
    }
    FShowing = false;
    // The current key is looked up again among the new entries.
    showField();
}

void TDBLookupComboBox::showPopup()
{
    if (canEdit())
        QComboBox::showPopup();
}

void TDBLookupComboBox::showField()
{
    FShowing = true;
    // findData gives -1 when the key is not in the list, which leaves nothing selected.
    setCurrentIndex(Field() && !Field()->IsNull() ? findData(Field()->Value()) : -1);
    FShowing = false;
}

void TDBLookupComboBox::writeField()
{
    if (Field())
        Field()->setValue(KeyValue());
}

void TDBLookupComboBox::applyEditable() {}

TDBRadioGroup::TDBRadioGroup(QWidget *parent, const QString &name) : QGroupBox(parent)
{
    setObjectName(name);
    new QVBoxLayout(this);
    connectLink();
}

void TDBRadioGroup::setItems(const QStringList &items)
{
    // Old buttons are deleted before the new captions are built.
    for (QRadioButton *button : FButtons)
        delete button;
    FButtons.clear();
    FItems = items;
    for (const QString &caption : items) {
        auto *button = new QRadioButton(caption, this);
        layout()->addWidget(button);
        // toggled fires for both the button being unchecked and the one being checked; only the
        // checked one reports, so each choice counts once.
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                widgetChanged();
        });
        FButtons.push_back(button);
    }
    showField();
    applyEditable();
}

QString TDBRadioGroup::valueOf(int index) const
{
    // Example: Items {"Yes","No"} with Values {"J"} gives "J" for index 0 and "No" for index 1.
    return index < FValues.size() ? FValues.at(index) : FItems.at(index);
}

int TDBRadioGroup::ItemIndex() const
{
    for (size_t i = 0; i < FButtons.size(); ++i)
        if (FButtons[i]->isChecked())
            return int(i);
    return -1;
}

void TDBRadioGroup::showField()
{
    FShowing = true;
    const QString value = Field() ? Field()->AsString() : QString();
    for (size_t i = 0; i < FButtons.size(); ++i) {
        // Auto-exclusive buttons cannot all be unchecked, so exclusivity is lifted while the state
        // is set; this lets a value matching no item leave every button clear.
        FButtons[i]->setAutoExclusive(false);
        FButtons[i]->setChecked(Field() && valueOf(int(i)) == value);
        FButtons[i]->setAutoExclusive(true);
    }
    FShowing = false;
}

void TDBRadioGroup::writeField()
{
    const int index = ItemIndex();
    // With no button checked the field is left untouched.
    if (Field() && index >= 0)
        Field()->setAsString(valueOf(index));
}

void TDBRadioGroup::applyEditable()
{
    // Only mouse input is blocked; a keyboard toggle reaches widgetChanged, which restores the
    // field's value.
    for (QRadioButton *button : FButtons)
        button->setAttribute(Qt::WA_TransparentForMouseEvents, !canEdit());
}
