#pragma once

// The enumerations of the data-set layer, with the platform's ordinals (they are stored in data
// packets, so an ordinal never changes meaning).

#include <QFlags>
#include <QString>
#include <QVariant>
#include <QtGlobal>

enum class TFieldType : quint8
{
    ftUnknown = 0,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle,
};
constexpr int kFieldTypeCount = int(TFieldType::ftSingle) + 1;

enum class TFieldKind : quint8
{
    fkData = 0,
    fkCalculated,
    fkLookup,
    fkInternalCalc,
    fkAggregate,
};

enum class TDataSetState : quint8
{
    dsInactive = 0,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

// What happened, as the data set tells its data sources.
enum class TDataEvent : quint8
{
    deFieldChange = 0, // a field's value changed (info: the field)
    deRecordChange,    // the current record's values changed as a whole
    deDataSetChange,   // the data set changed as a whole (open, refresh, post, delete, cancel)
    deDataSetScroll,   // the current record moved
    deLayoutChange,    // fields were added or removed
    deUpdateRecord,    // before a post: controls write their pending input into the fields
    deUpdateState,     // the state changed
    deCheckBrowseMode, // before leaving edit or insert state
};

enum class TLocateOption : quint8
{
    loCaseInsensitive = 0x1,
    loPartialKey = 0x2,
};
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// Result of a storage read (TDataSet::GetRecord).
enum class TGetResult : quint8
{
    grOK = 0,
    grBOF,
    grEOF,
    grError,
};

enum class TGetMode : quint8
{
    gmCurrent = 0,
    gmNext,
    gmPrior,
};

// Stream formats of TClientDataSet. Only dfBinary is ours; the others are accepted as names.
enum class TDataPacketFormat : quint8
{
    dfBinary = 0,
    dfXML,
    dfXMLUTF8,
};

// "ftString" etc.
QString fieldTypeName(TFieldType type);

// What QVariant a field of the type holds in a record buffer and in Value():
//   text types (ftString, ftFixedChar, ftWideString, ftFixedWideChar, ftMemo, ftFmtMemo, ftWideMemo,
//     ftGuid, ftOraClob): QString
//   ftSmallint, ftInteger, ftWord, ftAutoInc, ftShortint, ftByte: int
//   ftLargeint, ftLongWord: qint64
//   ftBoolean: bool
//   ftFloat, ftCurrency, ftExtended, ftSingle: double
//   ftBCD, ftFMTBcd: QString, the exact decimal text ("-1234.5600", platform/rtl/DecimalText.h); a
//     double cannot hold what DECIMAL/NUMERIC columns hold. AsFloat still gives the nearest double.
//   ftDate, ftTime, ftDateTime, ftTimeStamp, ftOraTimeStamp: in a record buffer a double (TDateTime);
//     Value() gives a QDateTime, AsDateTime the TDateTime
//   binary types (ftBytes, ftVarBytes, ftBlob, ftGraphic, ftTypedBinary, ftOraBlob, ...): QByteArray
//   ftVariant and the rest: the value as given
// A null value is an invalid QVariant (QVariant()); an empty text is not null.
bool isTextFieldType(TFieldType type);
bool isIntegerFieldType(TFieldType type); // int-valued (not ftLargeint/ftLongWord)
bool isFloatFieldType(TFieldType type);   // double-valued
bool isBcdFieldType(TFieldType type);     // ftBCD, ftFMTBcd: exact decimal text
bool isDateTimeFieldType(TFieldType type);
bool isBinaryFieldType(TFieldType type);
bool isBlobFieldType(TFieldType type); // memos and blobs

// Converts any QVariant into the buffer representation of a field type (null stays null). Raises
// EConvertError with the platform's German text when the value cannot be taken.
QVariant toBufferValue(TFieldType type, const QVariant &value);
