#pragma once

// TField: one column of a data set. A field holds no value of its own: it reads and writes its slot
// in the data set's current record buffer (see DataSet.h), converting between the buffer value of
// its DataType and the As... views. Texts of numbers and dates follow the process-wide format
// setting (platform/rtl/FormatSettings.h).
//
// Ownership: a field is a QObject; its owner (QObject parent) deletes it. setDataSet attaches it to
// a data set's Fields; deleting a field detaches it. Fields made by the data set itself from its
// field definitions are owned by the data set and go when it closes.

#include "platform/data/FieldTypes.h"
#include "platform/rtl/DateTime.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField *sender)>;

class TField : public QObject
{
public:
    explicit TField(QObject *owner = nullptr);
    ~TField() override;

    // The platform class name ("TIntegerField"); descendants return their own.
    virtual QString ClassName() const { return QStringLiteral("TField"); }

    const QString &FieldName() const { return FFieldName; }
    void setFieldName(const QString &value);
    // 1-based number of the field definition this data field reads; 0 for other kinds or before
    // the data set is opened.
    int FieldNo() const { return FFieldNo; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    void setFieldKind(TFieldKind value);
    bool Calculated() const { return FFieldKind == TFieldKind::fkCalculated; }
    void setCalculated(bool value);
    bool Lookup() const { return FFieldKind == TFieldKind::fkLookup; }
    void setLookup(bool value);
    // Characters of a text field, bytes of a fixed binary field, decimals of a BCD field, else 0.
    int Size() const { return FSize; }
    void setSize(int value);
    int Precision() const { return FPrecision; }
    void setPrecision(int value) { FPrecision = value; }
    // "table.column" the value comes from, when the data set knows it.
    const QString &Origin() const { return FOrigin; }
    void setOrigin(const QString &value) { FOrigin = value; }
    bool Required() const { return FRequired; }
    void setRequired(bool value) { FRequired = value; }
    bool ReadOnly() const { return FReadOnly; }
    void setReadOnly(bool value) { FReadOnly = value; }
    bool Visible() const { return FVisible; }
    void setVisible(bool value) { FVisible = value; }
    // DisplayLabel falls back to FieldName.
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void setDisplayLabel(const QString &value) { FDisplayLabel = value; }
    int DisplayWidth() const;
    void setDisplayWidth(int value) { FDisplayWidth = value; }

    TDataSet *DataSet() const { return FDataSet; }
    // Attaches the field to data set's Fields (detaching it from the previous one). The data set
    // must be closed (EDatabaseError otherwise).
    void setDataSet(TDataSet *dataSet);
    // Position in the data set's Fields, -1 when not attached.
    int Index() const;

    // Lookup fields: the value is LookupResultField of the record of LookupDataSet whose
    // LookupKeyFields equal this data set's KeyFields (names separated by ';').
    TDataSet *LookupDataSet() const { return FLookupDataSet; }
    void setLookupDataSet(TDataSet *value) { FLookupDataSet = value; }
    const QString &KeyFields() const { return FKeyFields; }
    void setKeyFields(const QString &value) { FKeyFields = value; }
    const QString &LookupKeyFields() const { return FLookupKeyFields; }
    void setLookupKeyFields(const QString &value) { FLookupKeyFields = value; }
    const QString &LookupResultField() const { return FLookupResultField; }
    void setLookupResultField(const QString &value) { FLookupResultField = value; }

    // Values. Writing needs the data set in edit or insert state (or computing calculated fields)
    // and raises EDatabaseError otherwise; a read-only field refuses writes.
    QVariant Value() const;
    void setValue(const QVariant &value);
    QVariant AsVariant() const { return Value(); }
    void setAsVariant(const QVariant &value) { setValue(value); }
    // In edit state the value the record had when editing began; null while inserting.
    QVariant OldValue() const;
    // The value as it stands in the record being edited.
    QVariant NewValue() const;

    QString AsString() const;
    void setAsString(const QString &value);
    int AsInteger() const;
    void setAsInteger(int value);
    qint64 AsLargeInt() const;
    void setAsLargeInt(qint64 value);
    bool AsBoolean() const;
    void setAsBoolean(bool value);
    double AsFloat() const;
    void setAsFloat(double value);
    double AsCurrency() const { return AsFloat(); }
    void setAsCurrency(double value) { setAsFloat(value); }
    TDateTime AsDateTime() const;
    void setAsDateTime(TDateTime value);
    QByteArray AsBytes() const;
    void setAsBytes(const QByteArray &value);
    // Text for display and editing: AsString (descendants may format).
    QString DisplayText() const { return AsString(); }
    QString Text() const { return AsString(); }
    void setText(const QString &value) { setAsString(value); }

    bool IsNull() const;
    void Clear() { setValue(QVariant()); }

    const TFieldNotifyEvent &OnChange() const { return FOnChange; }
    void setOnChange(TFieldNotifyEvent handler) { FOnChange = std::move(handler); }
    // Runs before a new value is stored; may raise to refuse it.
    const TFieldNotifyEvent &OnValidate() const { return FOnValidate; }
    void setOnValidate(TFieldNotifyEvent handler) { FOnValidate = std::move(handler); }

    // Raw access to the buffer value (no conversion, no state check); for storage code.
    const QVariant &bufferValue() const;

protected:
    explicit TField(TFieldType dataType, QObject *owner);
    void setDataType(TFieldType value) { FDataType = value; }

private:
    friend class TDataSet;
    friend class TFields;
    friend class TFieldDef;

    void storeValue(QVariant value);
    // A BCD value rounded to the field's decimals; raises when it has more integer digits than
    // Precision allows.
    QString fitBcd(const QString &canonical) const;

    QString FFieldName;
    TFieldType FDataType = TFieldType::ftUnknown;
    TFieldKind FFieldKind = TFieldKind::fkData;
    int FFieldNo = 0;
    int FBufferIndex = -1; // slot in the data set's record buffer, -1 while unbound
    int FSize = 0;
    int FPrecision = 0;
    int FDisplayWidth = 0;
    QString FOrigin;
    QString FDisplayLabel;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    TDataSet *FDataSet = nullptr;
    TDataSet *FLookupDataSet = nullptr;
    QString FKeyFields;
    QString FLookupKeyFields;
    QString FLookupResultField;
    TFieldNotifyEvent FOnChange;
    TFieldNotifyEvent FOnValidate;
};
