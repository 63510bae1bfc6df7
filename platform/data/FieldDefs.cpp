/*
 * Keeps a data set's column definitions as an owned, ordered list and turns one definition into a
 * live field object. TFieldDefs owns each TFieldDef through unique_ptr. It keeps FieldNo equal to
 * the 1-based position after every insertion, deletion or copy. Every change clears the Updated
 * flag, so only Update() marks the list as current. TFieldDef::CreateField asks the owning data
 * set for the field class, or the platform default when there is no data set, and copies size,
 * precision, required flag and origin onto the new field.
 */
#include "platform/data/FieldDefs.h"

#include "platform/data/DataSet.h"
#include "platform/rtl/Exceptions.h"

TFieldDef::TFieldDef(TFieldDefs *owner, const QString &name, TFieldType dataType, int size, bool required,
                     int fieldNo)
    : FOwner(owner), FName(name), FDataType(dataType), FSize(size), FRequired(required), FFieldNo(fieldNo)
{}

TField *TFieldDef::CreateField(QObject *owner, TField *parent, const QString &fieldName,
                               bool withChildren) const
{
    Q_UNUSED(withChildren); // no structured types, so no children
    // Any parent is rejected with EDatabaseError, since definitions here have no children.
    if (parent)
        throw EDatabaseError(QStringLiteral("Feld '%1': Unterfelder werden nicht unterstützt").arg(FName));
    TDataSet *dataSet = FOwner->DataSet();
    // A data set may choose its own class for a type; without a data set the platform default is
    // used, so a detached definition list can still make fields.
    const TFieldClass fieldClass = dataSet ? dataSet->GetFieldClass(FDataType) : defaultFieldClass(FDataType);
    if (fieldClass.isNull())
        throw EDatabaseError(QStringLiteral("Feld '%1' hat einen nicht unterstützten Typ (%2)")
                                 .arg(FName, fieldTypeName(FDataType)));
    // The unique_ptr deletes the field if a setter below throws; ownership passes to the caller
    // only at release.
    std::unique_ptr<TField> field(fieldClass.Create(owner));
    field->setFieldName(fieldName.isEmpty() ? FName : fieldName);
    field->FDataType = FDataType; // a class may stand for several types (TStringField for ftFixedChar)
    // Only text, binary and BCD types take the definition's size; other types keep whatever size
    // the new field already has.
    if (isTextFieldType(FDataType) || isBinaryFieldType(FDataType) || FDataType == TFieldType::ftBCD ||
        FDataType == TFieldType::ftFMTBcd)
        field->setSize(FSize);
    field->setPrecision(FPrecision);
    field->setRequired(FRequired);
    field->setOrigin(FOrigin);
    if (dataSet)
        field->setDataSet(dataSet);
    return field.release();
}

TFieldDefs::TFieldDefs(TDataSet *dataSet) : FDataSet(dataSet) {}

TFieldDefs::~TFieldDefs() = default;

TFieldDef *TFieldDefs::Add(const QString &name, TFieldType dataType, int size, bool required)
{
    if (name.isEmpty())
        throw EDatabaseError(QStringLiteral("Feldname fehlt"));
    // IndexOf compares without case, so adding 'ID' after 'id' throws.
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Doppelter Feldname '%1'").arg(name));
    // Count() is read before the push, so the new definition gets the 1-based number of its
    // position: the third definition added gets 3.
    FItems.push_back(std::make_unique<TFieldDef>(this, name, dataType, size, required, Count() + 1));
    changed();
    return FItems.back().get();
}

TFieldDef *TFieldDefs::AddFieldDef()
{
    // No name check here, so several unnamed definitions may coexist until they are filled in.
    FItems.push_back(
        std::make_unique<TFieldDef>(this, QString(), TFieldType::ftUnknown, 0, false, Count() + 1));
    changed();
    return FItems.back().get();
}

void TFieldDefs::Delete(int index)
{
    // Called only for its range check: an invalid index raises EListError before erase touches the
    // vector.
    Items(index);
    FItems.erase(FItems.begin() + index);
    // Later definitions shift down, so their numbers are recomputed: deleting index 0 of three
    // leaves numbers 1 and 2.
    renumber();
    changed();
}

void TFieldDefs::Clear()
{
    FItems.clear();
    changed();
}

void TFieldDefs::Assign(const TFieldDefs &source)
{
    // Self-assignment would clear the source before copying it, hence the early return.
    if (&source == this)
        return;
    FItems.clear();
    for (const auto &def : source.FItems) {
        auto copy = std::make_unique<TFieldDef>(*def);
        // A copy keeps the source's owner pointer until it is reset here; CreateField must reach
        // this list's data set.
        copy->FOwner = this;
        FItems.push_back(std::move(copy));
    }
    renumber();
    changed();
}

TFieldDef *TFieldDefs::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
    return FItems[size_t(index)].get();
}

int TFieldDefs::IndexOf(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TFieldDef *TFieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
    return FItems[size_t(i)].get();
}

QStringList TFieldDefs::GetItemNames() const
{
    QStringList names;
    for (const auto &def : FItems)
        names.append(def->Name());
    return names;
}

void TFieldDefs::EndUpdate()
{
    // Unbalanced EndUpdate calls stop at zero instead of driving the counter negative.
    if (FUpdateCount > 0)
        --FUpdateCount;
}

void TFieldDefs::Update()
{
    if (FDataSet)
        FDataSet->updateFieldDefs();
    // Set last: any Add, Delete, Clear or Assign during the refill resets the flag through
    // changed().
    FUpdated = true;
}

void TFieldDefs::renumber()
{
    int no = 0;
    for (auto &def : FItems)
        def->FFieldNo = ++no;
}

void TFieldDefs::changed()
{
    FUpdated = false;
}
