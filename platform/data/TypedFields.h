#pragma once

// The typed field classes. Each fixes its DataType and answers its platform ClassName(); the value
// conversions live in TField and follow the DataType.

#include "platform/data/Field.h"

#define KVT_FIELD_CLASS(Name, Base, Type)                                                                    \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(QObject *owner = nullptr) : Base(TFieldType::Type, owner) {}                           \
        QString ClassName() const override { return QStringLiteral(#Name); }                                 \
        static const char *staticClassName() { return #Name; }                                               \
                                                                                                             \
    protected:                                                                                               \
        Name(TFieldType dataType, QObject *owner) : Base(dataType, owner) {}                                 \
    };

// Base classes that only group.
class TStringFieldBase : public TField
{
protected:
    using TField::TField;
};
class TNumericField : public TField
{
protected:
    using TField::TField;
};
class TBinaryField : public TField
{
protected:
    using TField::TField;
};

KVT_FIELD_CLASS(TStringField, TStringFieldBase, ftString)
KVT_FIELD_CLASS(TWideStringField, TStringField, ftWideString)
KVT_FIELD_CLASS(TGuidField, TStringField, ftGuid)
KVT_FIELD_CLASS(TIntegerField, TNumericField, ftInteger)
KVT_FIELD_CLASS(TSmallintField, TIntegerField, ftSmallint)
KVT_FIELD_CLASS(TShortintField, TIntegerField, ftShortint)
KVT_FIELD_CLASS(TByteField, TIntegerField, ftByte)
KVT_FIELD_CLASS(TWordField, TIntegerField, ftWord)
KVT_FIELD_CLASS(TAutoIncField, TIntegerField, ftAutoInc)
KVT_FIELD_CLASS(TLongWordField, TNumericField, ftLongWord)
KVT_FIELD_CLASS(TLargeintField, TNumericField, ftLargeint)
KVT_FIELD_CLASS(TFloatField, TNumericField, ftFloat)
KVT_FIELD_CLASS(TCurrencyField, TFloatField, ftCurrency)
KVT_FIELD_CLASS(TExtendedField, TNumericField, ftExtended)
KVT_FIELD_CLASS(TSingleField, TNumericField, ftSingle)
KVT_FIELD_CLASS(TBCDField, TNumericField, ftBCD)
KVT_FIELD_CLASS(TFMTBCDField, TNumericField, ftFMTBcd)
KVT_FIELD_CLASS(TBooleanField, TField, ftBoolean)
KVT_FIELD_CLASS(TDateTimeField, TField, ftDateTime)
KVT_FIELD_CLASS(TDateField, TDateTimeField, ftDate)
KVT_FIELD_CLASS(TTimeField, TDateTimeField, ftTime)
KVT_FIELD_CLASS(TSQLTimeStampField, TField, ftTimeStamp)
KVT_FIELD_CLASS(TBytesField, TBinaryField, ftBytes)
KVT_FIELD_CLASS(TVarBytesField, TBytesField, ftVarBytes)
KVT_FIELD_CLASS(TBlobField, TField, ftBlob)
KVT_FIELD_CLASS(TMemoField, TBlobField, ftMemo)
KVT_FIELD_CLASS(TWideMemoField, TBlobField, ftWideMemo)
KVT_FIELD_CLASS(TGraphicField, TBlobField, ftGraphic)
KVT_FIELD_CLASS(TVariantField, TField, ftVariant)

#undef KVT_FIELD_CLASS

// A field class as a value: its name and how to make one (GetFieldClass of a data set).
class TFieldClass
{
public:
    using Factory = TField *(*)(QObject *owner);

    TFieldClass() = default;
    TFieldClass(const char *className, Factory factory) : FClassName(className), FFactory(factory) {}

    template <class F> static TFieldClass of()
    {
        return TFieldClass(F::staticClassName(), [](QObject *owner) -> TField * { return new F(owner); });
    }

    bool isNull() const { return FFactory == nullptr; }
    QString ClassName() const { return QString::fromLatin1(FClassName); }
    // A new field of the class, owned by owner.
    TField *Create(QObject *owner) const { return FFactory ? FFactory(owner) : nullptr; }

    bool operator==(const TFieldClass &other) const { return qstrcmp(FClassName, other.FClassName) == 0; }

private:
    const char *FClassName = "";
    Factory FFactory = nullptr;
};

// The platform's class for a field type; a null class for ftUnknown and the structured types
// (ftADT, ftArray, ftReference, ftDataSet) and others without a field class here.
TFieldClass defaultFieldClass(TFieldType type);
