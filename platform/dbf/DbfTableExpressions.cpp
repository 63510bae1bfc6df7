// DbfTable as the context of its expressions: field values of the record being evaluated.

#include "platform/dbf/DbfTable.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

#include <utility>

namespace kvt::dbf {

// An alias counts only when it matches the table file's base name, ignoring case: "cust" fits
// "CUST.DBF", and any other alias gives -1. The name is looked up upper-cased, and type is written
// only when the field is found.
int DbfTable::resolveField(const QString &alias, const QString &name, XType &type) const
{
    if (!alias.isEmpty()) {
        const QString own = QFileInfo(FileName()).completeBaseName().toUpper();
        if (alias.toUpper() != own)
            return -1;
    }
    const int index = FStore.fieldIndex(name.toUpper());
    if (index >= 0)
        type = typeRuleOf(FStore.fields()[std::size_t(index)]).expressionType;
    return index;
}

XValue DbfTable::fieldValue(int index) const
{
    // The index is not checked, and FEvalRecord must point at a record, so this is only valid
    // while evaluateOn is running.
    const FieldDef &f = FStore.fields()[std::size_t(index)];
    return fieldExpressionValue(f, FEvalRecord->constData() + f.offset, CodePage(), FStore.memoAccess());
}

int DbfTable::fieldWidth(int index) const
{
    const FieldDef &f = FStore.fields()[std::size_t(index)];
    // Memo fields report -1 because their text has no fixed width in the record.
    return typeRuleOf(f).memo ? -1 : f.width;
}

bool DbfTable::recordDeleted() const
{
    // The first byte of a record holds the deletion flag. Outside an evaluation there is no
    // record, so this gives false.
    return FEvalRecord && !FEvalRecord->isEmpty() && FEvalRecord->at(0) == '*';
}

Expression DbfTable::Compile(const QString &expression) const
{
    requireActive();
    return Expression::compile(expression, *this);
}

XValue DbfTable::Evaluate(const QString &expression)
{
    // The expression is compiled before the record is loaded, so a bad expression throws without
    // touching the cursor.
    const Expression e = Compile(expression);
    ensureLoaded();
    // The expression is evaluated on FRecord, so edits that are not yet committed are seen.
    return evaluateOn(e, FRecord, RecNo());
}

XValue DbfTable::evaluateOn(const Expression &expr, const QByteArray &record, quint32 recNo)
{
    // Restored rather than cleared: a key may be built while another expression is evaluated.
    const QByteArray *const savedRecord = std::exchange(FEvalRecord, &record);
    const quint32 savedRecNo = std::exchange(FEvalRecNo, recNo);
    // The guard restores the outer record and number even when evaluation throws.
    const auto restore = qScopeGuard([&] {
        FEvalRecord = savedRecord;
        FEvalRecNo = savedRecNo;
    });
    return expr.evaluate(*this);
}

QString DbfTable::EvalString(const QString &expression)
{
    return valueToText(Evaluate(expression));
}

} // namespace kvt::dbf
