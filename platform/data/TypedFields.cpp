/*
 * Maps each field type to the field class the platform uses when a data set does not choose its
 * own. Several types share one class. CreateField then overwrites the new field's DataType with
 * the definition's, so a class's fixed type does not limit which types it serves. Types without a
 * case get a null TFieldClass, among them ftUnknown and the structured types. CreateField turns a
 * null class into EDatabaseError.
 */
#include "platform/data/TypedFields.h"

TFieldClass defaultFieldClass(TFieldType type)
{
    using enum TFieldType;
    switch (type) {
    case ftString:
    case ftFixedChar:
        return TFieldClass::of<TStringField>();
    case ftWideString:
    case ftFixedWideChar:
        return TFieldClass::of<TWideStringField>();
    case ftGuid:
        return TFieldClass::of<TGuidField>();
    case ftSmallint:
        return TFieldClass::of<TSmallintField>();
    case ftInteger:
        return TFieldClass::of<TIntegerField>();
    case ftShortint:
        return TFieldClass::of<TShortintField>();
    case ftByte:
        return TFieldClass::of<TByteField>();
    case ftWord:
        return TFieldClass::of<TWordField>();
    case ftAutoInc:
        return TFieldClass::of<TAutoIncField>();
    case ftLongWord:
        return TFieldClass::of<TLongWordField>();
    case ftLargeint:
        return TFieldClass::of<TLargeintField>();
    case ftFloat:
        return TFieldClass::of<TFloatField>();
    case ftCurrency:
        return TFieldClass::of<TCurrencyField>();
    case ftExtended:
        return TFieldClass::of<TExtendedField>();
    case ftSingle:
        return TFieldClass::of<TSingleField>();
    case ftBCD:
        return TFieldClass::of<TBCDField>();
    case ftFMTBcd:
        return TFieldClass::of<TFMTBCDField>();
    case ftBoolean:
        return TFieldClass::of<TBooleanField>();
    case ftDate:
        return TFieldClass::of<TDateField>();
    case ftTime:
        return TFieldClass::of<TTimeField>();
    case ftDateTime:
        return TFieldClass::of<TDateTimeField>();
    // Both timestamp types share one class; for ftOraTimeStamp CreateField sets the type
    // afterwards.
    case ftTimeStamp:
    case ftOraTimeStamp:
        return TFieldClass::of<TSQLTimeStampField>();
    case ftBytes:
        return TFieldClass::of<TBytesField>();
    case ftVarBytes:
        return TFieldClass::of<TVarBytesField>();
    // The binary large-object types share TBlobField, while the character ones below share
    // TMemoField.
    case ftBlob:
    case ftTypedBinary:
    case ftOraBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftStream:
        return TFieldClass::of<TBlobField>();
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
        return TFieldClass::of<TMemoField>();
    case ftWideMemo:
        return TFieldClass::of<TWideMemoField>();
    case ftGraphic:
        return TFieldClass::of<TGraphicField>();
    case ftVariant:
        return TFieldClass::of<TVariantField>();
    // ftCursor, ftInterface, ftTimeStampOffset and every other type without a case land here as a
    // null class.
    default:
        return TFieldClass();
    }
}
