#include "lib/KVTdatabase.h"

#include "platform/data/TypedFields.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/Exceptions.h"

#include <exception>

namespace {

// Only the letters A to Z change case, as in the suite's statements.
QString asciiLower(const QString &text)
{
    QString result = text;
    for (QChar &ch : result) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + ('a' - 'A'));
    }
    return result;
}

QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &ch : result) {
        if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
            ch = QChar(ch.unicode() - ('a' - 'A'));
    }
    return result;
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

void showWarningBox(const QString &text)
{
    kvt::MessageRequest request;
    request.kind = kvt::MessageKind::Warning;
    request.text = text;
    request.caption = QStringLiteral("Warnung");
    request.buttons = kvt::MessageButton::Ok;
    request.onTop = true;
    kvt::showMessage(request);
}

} // namespace

TKVTUniQuery::TKVTUniQuery(QObject *pOwner) : TUniQuery(pOwner)
{
    FLogMode = TLogMode::lmFiltered;
    Options().setFieldsOrigin(true);
    setLockMode(TLockMode::lmPessimistic);
    setRefreshOptions(TRefreshOption::roAfterInsert);
    if (GlobalLogManager)
        FLogManager = GlobalLogManager;
}

// --- data-set events; the change logging adds its steps after the inherited behaviour

void TKVTUniQuery::DoAfterEdit()
{
    TUniQuery::DoAfterEdit();
    if (FLogManager)
        FLogAction = TLogAction::laEdit;
}

void TKVTUniQuery::DoAfterInsert()
{
    TUniQuery::DoAfterInsert();
    if (FLogManager)
        FLogAction = TLogAction::laInsert;
}

void TKVTUniQuery::DoAfterPost()
{
    TUniQuery::DoAfterPost();
    if (FLogManager)
        FLogManager->setSQLLogJob(FLogAction, FLogMode, this, FLogTables);
}

void TKVTUniQuery::DoBeforeDelete()
{
    TUniQuery::DoBeforeDelete();
    if (!FLogManager)
        return;
    // The record still exists; the deletion follows.
    buildLogTables();
    FLogManager->setSQLLogJob(TLogAction::laDelete, FLogMode, this, FLogTables);
}

void TKVTUniQuery::DoBeforeOpen()
{
    TUniQuery::DoBeforeOpen();
    if (FLogMode == TLogMode::lmOff)
        return;
    if (!FLogManager)
        throw Exception(QStringLiteral("KVTLogManger wurde nicht definiert!"));
    // A logged record must be found again by its key.
    SpecificOptions().setValues(QStringLiteral("UniqueRecords"), QStringLiteral("True"));
}

void TKVTUniQuery::DoBeforePost()
{
    TUniQuery::DoBeforePost();
    // Old and new values are both still known here.
    if (FLogManager)
        buildLogTables();
}

namespace {

// Whether old and new values of a field can be compared: the kinds the platform counts as valid
// array elements (integers, floating-point numbers, currency, date-time, Boolean, wide text).
// Values of the 8-bit text kind that ftString and its relatives hold, BCD values of arbitrary
// precision, time stamps, blobs and variants are not; such a column always counts as changed.
bool isComparableKind(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftExtended:
    case TFieldType::ftSingle:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar:
        return true;
    default:
        return false;
    }
}

bool fieldChanged(const TField &field)
{
    const QVariant old = field.OldValue();
    if (!old.isValid() || old.isNull() || !isComparableKind(field.DataType()))
        return true;
    return old != field.NewValue();
}

} // namespace

void TKVTUniQuery::buildLogTables()
{
    FLogTables.clear();
    FLogTables.reserve(size_t(FieldCount()));
    for (const TField *field : Fields())
        FLogTables.push_back(makeLogTable(field->Origin(), fieldChanged(*field)));
}

void TKVTUniQuery::DoBeforeClose()
{
    TUniQuery::DoBeforeClose();
    // An edit left open is discarded (and its record lock released); nothing is logged.
    if (State() == TDataSetState::dsEdit)
        Cancel();
}

// --- fields at run time

void TKVTUniQuery::setDynUniFelder()
{
    FieldDefs().Update();
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef *def = FieldDefs().Items(i);
        switch (def->DataType()) {
        case TFieldType::ftUnknown:
        case TFieldType::ftADT:
        case TFieldType::ftArray:
        case TFieldType::ftReference:
        case TFieldType::ftDataSet:
            continue;
        default:
            def->CreateField(this, nullptr, def->FullName(), true);
        }
    }
}

void TKVTUniQuery::setNewCalcField(const QString &strName, TFieldType ft, int intSize)
{
    const TFieldClass fieldClass = GetFieldClass(ft);
    const bool plain =
        fieldClass == TFieldClass::of<TBooleanField>() || fieldClass == TFieldClass::of<TIntegerField>();
    const bool text =
        fieldClass == TFieldClass::of<TStringField>() || fieldClass == TFieldClass::of<TWideStringField>();
    if (!plain && !text)
        throw Exception(fieldClass.ClassName() +
                        QStringLiteral(" konnte in TKVTUniQuery.setNewCalcField nicht verarbeitet werden"));
    TField *field = fieldClass.Create(this);
    field->setCalculated(true);
    field->setFieldName(strName);
    if (text)
        field->setSize(intSize);
    field->setDataSet(this);
}

// --- alias expressions

QString TKVTUniQuery::getAliasExpression(const QString &pQuery, const QString &pAlias) const
{
    if (pAlias.isEmpty())
        return QString();
    QString q = asciiLower(pQuery);
    QString a = asciiLower(pAlias);
    if (!a.startsWith(QLatin1Char(' ')))
        a.prepend(QLatin1Char(' '));

    const qsizetype from = q.indexOf(QLatin1String("from "));
    q = from < 0 ? QString() : q.left(from);
    const qsizetype selectKeyword = q.indexOf(QLatin1String("select "));
    if (selectKeyword >= 0)
        q.remove(selectKeyword, 7);
    q = trimBlanks(q);
    // The walk below reads this copy: the search hides occurrences in upper case, the result is
    // lower case.
    const QString selectList = q;

    // An occurrence is the alias when no "(" stands before it and a "," follows it; other
    // occurrences are hidden in upper case so that the search moves on. An alias without letters
    // cannot be hidden that way, so the search then continues behind it.
    const QString hidden = asciiUpper(a);
    qsizetype i = q.indexOf(a);
    while (i >= 0) {
        const bool openBefore = i > 0 && q[i - 1] == QLatin1Char('(');
        const qsizetype after = i + a.size();
        const bool commaAfter = after < q.size() && q[after] == QLatin1Char(',');
        if (!openBefore && commaAfter)
            break;
        if (hidden != a) {
            q.replace(i, a.size(), hidden);
            i = q.indexOf(a);
        } else {
            i = q.indexOf(a, i + 1);
        }
    }
    if (i < 0)
        return QString();
    const qsizetype as = q.indexOf(QLatin1String(" as "));
    if (as >= 0 && as == i - 3)
        i -= 3;

    QString result;
    int depth = 0;
    for (qsizetype j = i; j >= 0; --j) {
        const QChar ch = selectList[j];
        if (ch == QLatin1Char(')'))
            ++depth;
        else if (ch == QLatin1Char('('))
            --depth;
        else if (ch == QLatin1Char(',') && depth == 0)
            break;
        result.prepend(ch);
    }
    return trimBlanks(result);
}

// --- record locks

bool TKVTUniQuery::KVTLock(bool pMeldung)
{
    try {
        if (LockMode() != TLockMode::lmPessimistic)
            throw Exception(QStringLiteral("UniQuery LockMode ist NICHT lmPessimistic!"));
        if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert)
            Cancel();
        else
            UnLock();
        Edit();
        return true;
    } catch (const Exception &error) {
        showWarningBox(error.Message());
        return false;
    } catch (const std::exception &) {
        try {
            UnLock();
        } catch (const std::exception &) {
            // The lock goes with the transaction anyway; the message below is what the user needs.
        }
        if (pMeldung)
            showWarningBox(QStringLiteral(
                "Datensatz wird im Moment durch einen anderen Benutzer bearbeitet, Zugriff nicht möglich !"));
        return false;
    }
}
