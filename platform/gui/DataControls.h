#pragma once

// Data-aware controls: edit, memo, check box, combo box, lookup combo box and radio group, each
// bound to a TDataSource and a field name. A control shows the field of the current record and can
// be changed only while it is not read-only and its data set is in the edit or insert state; what
// the user typed is written into the field when the record is posted.

#include "platform/data/DataSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <vector>

class QRadioButton;

// What every data-aware control shares: the binding and the read-only switch.
class TDBControl
{
public:
    TDBControl(const TDBControl &) = delete;
    TDBControl &operator=(const TDBControl &) = delete;

    TDataSource *DataSource() const { return FDataLink.DataSource(); }
    void setDataSource(TDataSource *source);
    const QString &DataField() const { return FDataLink.FieldName(); }
    void setDataField(const QString &fieldName);
    TField *Field() const { return FDataLink.Field(); }
    bool ReadOnly() const { return FReadOnly; }
    void setReadOnly(bool readOnly);

    // The state of the bound data set; dsInactive without data source or data set.
    TDataSetState dataSetState() const;
    // True when the data set is in the edit or insert state.
    bool dataSetEditing() const;
    // True when the user may change the value now.
    bool canEdit() const;

protected:
    TDBControl();
    virtual ~TDBControl() = default;

    // Shows the field's value (or an empty value without field).
    virtual void showField() = 0;
    // Writes the control's value into the field.
    virtual void writeField() = 0;
    // Applies canEdit() to the widget.
    virtual void applyEditable() = 0;
    // To be called by the control when the user changed its value.
    void userChanged() { FDataLink.Modified(); }
    // For a change signal of a widget that can change without passing canEdit() (arrow keys and the
    // mouse wheel change a combo box without its popup): ignored while showField() runs or without
    // field, undone while the value may not be changed, else a user change.
    void widgetChanged();
    // Puts the link's callbacks in place; the derived control calls it from its constructor.
    void connectLink();

    TFieldDataLink FDataLink;
    // True while showField() puts the field's value into the widget.
    bool FShowing = false;

private:
    bool FReadOnly = false;
};

class TDBEdit : public QLineEdit, public TDBControl
{
public:
    explicit TDBEdit(QWidget *parent = nullptr, const QString &name = QString());
    using TDBControl::ReadOnly;
    using TDBControl::setReadOnly;

protected:
    void showField() override;
    void writeField() override;
    void applyEditable() override;
};

class TDBMemo : public QPlainTextEdit, public TDBControl
{
public:
    explicit TDBMemo(QWidget *parent = nullptr, const QString &name = QString());
    using TDBControl::ReadOnly;
    using TDBControl::setReadOnly;

protected:
    void showField() override;
    void writeField() override;
    void applyEditable() override;
};

class TDBCheckBox : public QCheckBox, public TDBControl
{
public:
    explicit TDBCheckBox(QWidget *parent = nullptr, const QString &name = QString());

protected:
    void nextCheckState() override;
    void showField() override;
    void writeField() override;
    void applyEditable() override;
};

class TDBComboBox : public QComboBox, public TDBControl
{
public:
    explicit TDBComboBox(QWidget *parent = nullptr, const QString &name = QString());
    void showPopup() override;

protected:
    void showField() override;
    void writeField() override;
    void applyEditable() override;
};

// Shows, for the key in the bound field, the ListField of the record of ListSource whose KeyField
// holds that key; picking an entry writes its key into the bound field.
class TDBLookupComboBox : public QComboBox, public TDBControl
{
public:
    explicit TDBLookupComboBox(QWidget *parent = nullptr, const QString &name = QString());

    TDataSource *ListSource() const { return FListSource; }
    void setListSource(TDataSource *source);
    const QString &KeyField() const { return FKeyField; }
    void setKeyField(const QString &name);
    const QString &ListField() const { return FListField; }
    void setListField(const QString &name);
    QVariant KeyValue() const;

    // Reads the list again from ListSource (its data set's position is kept).
    void refreshList();
    void showPopup() override;

protected:
    void showField() override;
    void writeField() override;
    void applyEditable() override;

private:
    TDataSource *FListSource = nullptr;
    QString FKeyField;
    QString FListField;
};

// Radio buttons (direct children of the group) for Items; the field holds the Values entry of the
// chosen item, or its caption when Values is empty.
class TDBRadioGroup : public QGroupBox, public TDBControl
{
public:
    explicit TDBRadioGroup(QWidget *parent = nullptr, const QString &name = QString());

    void setItems(const QStringList &items);
    const QStringList &Items() const { return FItems; }
    void setValues(const QStringList &values) { FValues = values; }
    const QStringList &Values() const { return FValues; }
    int ItemIndex() const;
    QRadioButton *Buttons(int index) const { return FButtons.at(size_t(index)); }

protected:
    void showField() override;
    void writeField() override;
    void applyEditable() override;

private:
    QString valueOf(int index) const;

    QStringList FItems;
    QStringList FValues;
    std::vector<QRadioButton *> FButtons;
};
