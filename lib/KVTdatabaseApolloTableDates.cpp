// TKVTApolloTable: the date checks before records go to SQL Server, whose datetime holds no date
// before 01.01.1753.

#include "lib/KVTdatabase.h"
#include "lib/KVTdatabaseApolloTableSupport.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/StringList.h"

// Checks only the current record. Each date or date-time field before the limit is logged and, if
// asked, shown in its own warning, and checking goes on to the end. Null fields pass. The result
// is false if any field was found.
bool TKVTApolloTable::CheckForValidDateTimeFields(bool blnMitMeldung, TStringList *slLog)
{
    bool result = true;
    for (const TField *field : Fields()) {
        if (field->DataType() != TFieldType::ftDate && field->DataType() != TFieldType::ftDateTime)
            continue;
        if (field->IsNull() || !kvtdb::beforeDateLimit(field->AsDateTime()))
            continue;
        const QString message = QStringLiteral("Inkompatibles Datum im Feld ") + field->FieldName() +
                                QStringLiteral(" mit dem Wert ") + field->AsString() + u'.';
        if (slLog)
            slLog->Add(message);
        if (blnMitMeldung) {
            kvt::MessageRequest request;
            request.kind = kvt::MessageKind::Warning;
            request.text = message;
            request.buttons = kvt::MessageButton::Ok; // caption: the application title
            kvt::showMessage(request);
        }
        result = false;
    }
    return result;
}

void TKVTApolloTable::FindAllDateFields(TStringList &FieldList)
{
    FieldList.Clear();
    const kvt::dbf::DbfTable &engine = Engine();
    // Collects, in engine order, the upper-case names of D fields and of number fields holding
    // dates.
    for (int n = 1; n <= EngineFieldCount(); ++n) {
        const QString letter = engine.FieldType(n);
        // Numbers with 9 decimals and at least 16 digits hold dates as the suite writes them.
        if (letter == QLatin1String("D") ||
            (letter == QLatin1String("N") && engine.FieldDecimals(n) == 9 && engine.FieldWidth(n) >= 16))
            FieldList.Add(kvtdb::asciiUpper(engine.FieldName(n)));
    }
}

// Walks the records from First to Eof and checks each field that FindAllDateFields found. Each hit
// adds "TABLE, Recno: n, Feld: NAME, Wert: text", with the table name given without its extension.
// runRestoring brings back the starting record.
bool TKVTApolloTable::CheckSQLDateTimeCompability(TStringList *slFehler)
{
    RequireOpen();
    const int recNo = RecNo();
    TStringList names;
    FindAllDateFields(names);
    std::vector<const TField *> fields;
    for (int i = 0; i < names.Count(); ++i)
        fields.push_back(FieldByName(names[i]));
    const QString table = kvtdb::withoutExtension(TableName());
    bool result = true;
    kvtdb::runRestoring(
        [&] {
            First();
            while (!Eof()) {
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    // The text is trimmed, and a field that is empty after trimming is skipped.
                    const QString text = kvtdb::trimBlanks(fields[i]->AsString());
                    TDateTime date = 0;
                    // Only the text counts: a number that reads as no date is no date.
                    if (text.isEmpty() || !TryStrToDate(text, date) || !kvtdb::beforeDateLimit(date))
                        continue;
                    result = false;
                    if (slFehler)
                        slFehler->Add(table + QStringLiteral(", Recno: ") + QString::number(RecNo()) +
                                      QStringLiteral(", Feld: ") + names[int(i)] +
                                      QStringLiteral(", Wert: ") + text);
                }
                Next();
            }
        },
        [&] { Go(recNo); });
    return result;
}
