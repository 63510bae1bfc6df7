#pragma once

// TFieldDefs: the columns a data set's storage offers (name, type, size, required). The record
// buffer has one slot per definition, in definition order (see DataSet.h).

#include "platform/data/FieldTypes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TDataSet;
class TField;
class TFieldDefs;

class TFieldDef
{
public:
    TFieldDef(TFieldDefs *owner, const QString &name, TFieldType dataType, int size, bool required,
              int fieldNo);

    const QString &Name() const { return FName; }
    void setName(const QString &value) { FName = value; }
    TFieldType DataType() const { return FDataType; }
    void setDataType(TFieldType value) { FDataType = value; }
    int Size() const { return FSize; }
    void setSize(int value) { FSize = value; }
    int Precision() const { return FPrecision; }
    void setPrecision(int value) { FPrecision = value; }
    bool Required() const { return FRequired; }
    void setRequired(bool value) { FRequired = value; }
    int FieldNo() const { return FFieldNo; } // 1-based
    // "table.column" where the storage knows it; copied to fields made from the definition.
    const QString &Origin() const { return FOrigin; }
    void setOrigin(const QString &value) { FOrigin = value; }
    // Definitions have no parents here (no structured types), so the full name is the name.
    QString FullName() const { return FName; }
    TFieldDefs *Collection() const { return FOwner; }

    // A field of the data set's class for DataType (TDataSet::GetFieldClass), owned by owner, named
    // fieldName (the definition's name when empty), attached to the definitions' data set. parent
    // and withChildren exist for structured types, which this layer does not have; parent must be
    // null. Raises EDatabaseError for a type without field class.
    TField *CreateField(QObject *owner, TField *parent = nullptr, const QString &fieldName = QString(),
                        bool withChildren = true) const;

private:
    friend class TFieldDefs;

    TFieldDefs *FOwner;
    QString FName;
    TFieldType FDataType;
    int FSize;
    int FPrecision = 0;
    bool FRequired;
    int FFieldNo;
    QString FOrigin;
};

class TFieldDefs
{
public:
    explicit TFieldDefs(TDataSet *dataSet);
    ~TFieldDefs();

    TFieldDefs(const TFieldDefs &) = delete;
    TFieldDefs &operator=(const TFieldDefs &) = delete;

    TDataSet *DataSet() const { return FDataSet; }

    // Raises EDatabaseError for an empty or duplicate name ("Doppelter Feldname 'x'").
    TFieldDef *Add(const QString &name, TFieldType dataType, int size = 0, bool required = false);
    TFieldDef *AddFieldDef(); // a definition without name, to be filled in
    void Delete(int index);
    void Clear();
    void Assign(const TFieldDefs &source);

    int Count() const { return int(FItems.size()); }
    TFieldDef *Items(int index) const; // EListError out of range
    TFieldDef *operator[](int index) const { return Items(index); }
    int IndexOf(const QString &name) const;     // without regard to case; -1 when absent
    TFieldDef *Find(const QString &name) const; // EDatabaseError "Feld 'x' nicht gefunden"
    QStringList GetItemNames() const;

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Fills the definitions anew from the closed data set's storage (TDataSet::InternalInitFieldDefs),
    // whatever Updated() says; may open the storage briefly (a query prepares its statement).
    void Update();
    bool Updated() const { return FUpdated; }
    void setUpdated(bool value) { FUpdated = value; }

private:
    void renumber();
    void changed();

    TDataSet *FDataSet;
    std::vector<std::unique_ptr<TFieldDef>> FItems;
    int FUpdateCount = 0;
    bool FUpdated = false;
};
