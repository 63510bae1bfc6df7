#pragma once

// TFields: the fields of a data set in field order. Not owning: fields belong to their owner.

#include "platform/data/Field.h"

#include <QStringList>

#include <vector>

class TStringList;

class TFields
{
public:
    explicit TFields(TDataSet *dataSet) : FDataSet(dataSet) {}

    TFields(const TFields &) = delete;
    TFields &operator=(const TFields &) = delete;

    TDataSet *DataSet() const { return FDataSet; }
    int Count() const { return int(FItems.size()); }
    TField *Fields(int index) const; // EListError out of range
    TField *operator[](int index) const { return Fields(index); }
    int IndexOf(const TField *field) const;

    // Names compare without regard to case. FieldByName raises EDatabaseError "Feld 'x' nicht
    // gefunden" for an unknown name.
    TField *FindField(const QString &fieldName) const;
    TField *FieldByName(const QString &fieldName) const;
    TField *FieldByNumber(int fieldNo) const; // by FieldNo, null when absent
    void GetFieldNames(QStringList &list) const;
    void GetFieldNames(TStringList &list) const;
    QStringList FieldNames() const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    friend class TDataSet;
    friend class TField;

    void add(TField *field);
    void remove(TField *field);
    void clear() { FItems.clear(); }

    TDataSet *FDataSet;
    std::vector<TField *> FItems;
};
