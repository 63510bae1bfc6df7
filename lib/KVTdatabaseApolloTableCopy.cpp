// TKVTApolloTable: copying the current record from and to any other data set, field by field, and
// the raw copy of a whole record between two tables of one layout.

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

namespace {

// Builds the partner field's name by replacing every occurrence of strFromText, in any case, with
// strToText. With "ALT_" and "NEU_", ALT_NAME gives NEU_NAME. An empty strFromText keeps the name
// unchanged.
QString partnerName(const TField *field, const QString &strFromText, const QString &strToText)
{
    QString name = field->FieldName();
    if (!strFromText.isEmpty())
        name.replace(strFromText, strToText, Qt::CaseInsensitive);
    return name;
}

// Tells whether a value of type other is taken as it is by type own: equal types, a wide string
// into a string, or a date-time into a date. The test runs one way only, so a wide string own does
// not accept a plain string other.
bool sameKind(TFieldType own, TFieldType other)
{
    return own == other || (own == TFieldType::ftString && other == TFieldType::ftWideString) ||
           (own == TFieldType::ftDate && other == TFieldType::ftDateTime);
}

// The platform's variant conversion to a Boolean: texts as StrToBool reads them, numbers true
// unless 0; a null value cannot be converted.
bool variantToBoolean(const QVariant &value)
{
    // Both an invalid and a null variant throw, so the caller's field is left unchanged.
    if (!value.isValid() || value.isNull())
        throw EConvertError(
            QStringLiteral("Variante des Typs (Null) konnte nicht in Typ (Boolean) konvertiert werden"));
    return toBufferValue(TFieldType::ftBoolean, value).toBool();
}

// A numeric field without decimals of the table takes and gives integers.
bool isWholeNumberField(const TKVTApolloTable &table, const TField *field)
{
    const QString name = field->FieldName();
    // All four conditions must hold: a data field, present in the table's engine layout, type
    // letter N, and zero decimals.
    return field->FieldKind() == TFieldKind::fkData && table.FieldPos(name) > 0 &&
           table.FieldType(name) == QLatin1String("N") && table.FieldDecimals(name) == 0;
}

} // namespace

void TKVTApolloTable::CopyRecnoFromDataSet(TDataSet *sourceDataset, const QString &strFromText,
                                           const QString &strToText)
{
    // Each field of this table takes the value of the source field with the partner name. Fields
    // without a partner keep their value, and source fields no name maps to are ignored.
    for (TField *field : Fields()) {
        const TField *source = sourceDataset->FindField(partnerName(field, strFromText, strToText));
        if (!source)
            continue;
        // A whole-number field also accepts an integer source. A Boolean field converts any other
        // type through variantToBoolean, which throws on null. Every other mismatch is skipped
        // without notice.
        if (sameKind(field->DataType(), source->DataType()) ||
            (isWholeNumberField(*this, field) && source->DataType() == TFieldType::ftInteger))
            field->setValue(source->Value());
        else if (field->DataType() == TFieldType::ftBoolean)
            field->setAsBoolean(variantToBoolean(source->Value()));
    }
}

void TKVTApolloTable::CopyRecnoToDataSet(TDataSet *destDataSet, const QString &strFromText,
                                         const QString &strToText, DataBaseProvider destDB, TStringList *log)
{
    // Failure lines read "Exception in <table>REC <recno>:<message>". They are added only when a
    // log is passed.
    const auto logFailure = [&](const QString &text) {
        if (log)
            log->Add(QStringLiteral("Exception in ") + TableName() + QStringLiteral("REC ") +
                     QString::number(RecNo()) + u':' + text);
    };
    try {
        for (const TField *field : Fields()) {
            TField *dest = destDataSet->FindField(partnerName(field, strFromText, strToText));
            if (!dest)
                continue;
            const bool compatible =
                sameKind(field->DataType(), dest->DataType()) ||
                (isWholeNumberField(*this, field) && dest->DataType() == TFieldType::ftInteger);
            if (!compatible) {
                // A Boolean going into a field of another kind is written as the integer 1 or 0.
                // Any other mismatch shows a message naming the destination field and copies
                // nothing for that field.
                if (field->DataType() == TFieldType::ftBoolean) {
                    dest->setAsInteger(field->AsBoolean() ? 1 : 0);
                } else {
                    kvt::MessageRequest request;
                    request.kind = kvt::MessageKind::Custom;
                    request.text = dest->FieldName();
                    kvt::showMessage(request);
                }
                continue;
            }
            // For a SQL Server destination, a non-null date-time before the limit is logged and
            // left out instead of copied.
            if (destDB == DataBaseProvider::dbpSqlServer && dest->DataType() == TFieldType::ftDateTime &&
                !field->IsNull() && kvtdb::beforeDateLimit(field->AsDateTime())) {
                if (log)
                    log->Add(QStringLiteral("Feld ") + field->FieldName() +
                             QStringLiteral(" wurde nicht übernommen, da Datumswert ") + field->AsString() +
                             QStringLiteral(" mit SQL-Server inkompatibel."));
                continue;
            }
            dest->setValue(field->Value());
        }
    } catch (const Exception &e) {
        // The exception is thrown again unchanged after logging, so fields copied before the
        // failure stay set in the destination.
        logFailure(e.Message());
        throw;
    } catch (const std::exception &e) {
        logFailure(QString::fromUtf8(e.what()));
        throw;
    }
}

void TKVTApolloTable::AppendFullRecord(TKVTApolloTable *apoFrom)
{
    const QByteArray record = apoFrom->ApolloGetRecord(); // RecSize bytes, freed on every path
    // An empty record is appended and posted first, so the table stands on a stored record. Its
    // raw bytes are then overwritten in an edit, which requires both tables to share one record
    // layout.
    Append();
    Post();
    Edit();
    PutRecord(record, *apoFrom);
    Post();
}
