/*
 * Keeps a data set's fields as a plain vector of pointers in field order, without owning them. It
 * answers lookups by index, pointer, name or field number. Name lookups scan linearly without
 * regard to case and return the first match. add and remove are reachable only through the friend
 * classes TDataSet and TField.
 */
#include "platform/data/Fields.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

#include <algorithm>

TField *TFields::Fields(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
    return FItems[size_t(index)];
}

int TFields::IndexOf(const TField *field) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), field);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

TField *TFields::FindField(const QString &fieldName) const
{
    for (TField *field : FItems)
        if (field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

TField *TFields::FieldByName(const QString &fieldName) const
{
    TField *field = FindField(fieldName);
    if (!field)
        throw EDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(fieldName));
    return field;
}

// Linear scan that returns the first field with that number, or null when none has it.
TField *TFields::FieldByNumber(int fieldNo) const
{
    for (TField *field : FItems)
        if (field->FieldNo() == fieldNo)
            return field;
    return nullptr;
}

void TFields::GetFieldNames(QStringList &list) const
{
    list = FieldNames();
}

void TFields::GetFieldNames(TStringList &list) const
{
    list.Assign(FieldNames());
}

QStringList TFields::FieldNames() const
{
    QStringList names;
    names.reserve(qsizetype(FItems.size()));
    for (const TField *field : FItems)
        names.append(field->FieldName());
    return names;
}

void TFields::add(TField *field)
{
    // Adding a field that is already listed is ignored, so a field appears at most once.
    if (IndexOf(field) < 0)
        FItems.push_back(field);
}

void TFields::remove(TField *field)
{
    // Erase-remove drops every occurrence; a field that is not listed leaves the list unchanged.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), field), FItems.end());
}
