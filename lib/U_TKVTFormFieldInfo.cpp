#include "lib/KVTdatabase.h"
#include "lib/U_TKVTForm.h"
#include "platform/dbf/ApolloTable.h"
#include "platform/gui/Application.h"
#include "platform/gui/DataControls.h"
#include "platform/gui/Editors.h"
#include "platform/gui/MessageDialog.h"

#include <QLineEdit>

TFieldInfoDictionary FieldInfoDictionary;

void TFieldInfoDictionary::AddOrSetValue(const QObject *control, const TFieldInfo &info)
{
    if (!control)
        return;
    if (!FEntries.contains(control))
        QObject::connect(control, &QObject::destroyed, [this, control] { FEntries.remove(control); });
    FEntries.insert(control, info);
}

void TFieldInfoDictionary::Remove(const QObject *control)
{
    FEntries.remove(control);
}

bool TFieldInfoDictionary::TryGetValue(const QObject *control, TFieldInfo &info) const
{
    const auto found = FEntries.constFind(control);
    if (found == FEntries.constEnd())
        return false;
    info = found.value();
    return true;
}

void TFieldInfoDictionary::Clear()
{
    FEntries.clear();
}

QString GetFieldInfoTableName(const QObject *control)
{
    TFieldInfo info;
    return FieldInfoDictionary.TryGetValue(control, info) ? info.TableName : QString();
}

QString GetFieldInfoFieldName(const QObject *control)
{
    TFieldInfo info;
    return FieldInfoDictionary.TryGetValue(control, info) ? info.FieldName : QString();
}

QString GetFieldInfoFieldType(const QObject *control)
{
    TFieldInfo info;
    return FieldInfoDictionary.TryGetValue(control, info) ? info.FieldType : QString();
}

// ---- The field-information hotkey ------------------------------------------------------------

namespace {

// What the focused control tells about the field it shows.
struct FocusedField
{
    QString field;
    QString table;
    QString type;
    TApolloTable *dbfTable = nullptr; // a TKVTApolloTable
    TDataSet *dataSet = nullptr;      // a TKVTUniQuery or TKVTUniTable
};

// The data-aware edit, check box, combo box, lookup combo box or memo that has the focus: the
// control itself, or the combo box whose inner edit has it.
TDBControl *focusedDataAwareControl(QWidget *control)
{
    if (!dynamic_cast<TDBRadioGroup *>(control))
        if (auto *dataAware = dynamic_cast<TDBControl *>(control))
            return dataAware;
    auto *combo = qobject_cast<QComboBox *>(control->parentWidget());
    if (combo && combo->lineEdit() == control)
        return dynamic_cast<TDBControl *>(combo);
    return nullptr;
}

// Field name and data set of a data-aware binding. The data set counts by the name of its own
// class only: a class derived from one of those named is any other data set.
void takeBinding(const TDBControl &control, FocusedField &found)
{
    found.field = control.DataField();
    TDataSet *dataSet = control.DataSource() ? control.DataSource()->DataSet() : nullptr;
    if (!dataSet)
        return;
    if (dataSet->ClassNameIs(QStringLiteral("TKVTApolloTable")))
        found.dbfTable = dynamic_cast<TApolloTable *>(dataSet);
    else if (dataSet->ClassNameIs(QStringLiteral("TKVTUniTable")) ||
             dataSet->ClassNameIs(QStringLiteral("TKVTUniQuery")))
        found.dataSet = dataSet;
}

void takeRegistryEntry(const QObject *editor, FocusedField &found)
{
    found.table = GetFieldInfoTableName(editor);
    found.field = GetFieldInfoFieldName(editor);
}

FocusedField inspect(QWidget *control)
{
    FocusedField found;
    QWidget *parent = control->parentWidget();
    if (TDBControl *dataAware = focusedDataAwareControl(control)) {
        takeBinding(*dataAware, found);
    } else if (auto *radioGroup = dynamic_cast<TDBRadioGroup *>(parent)) {
        takeBinding(*radioGroup, found);
    } else if (dynamic_cast<TTextEditor *>(parent) && !dynamic_cast<TMaskEditor *>(parent)) {
        // A mask edit and a colour combo box derive from these editors here, but not in the
        // editor family they stand for: their type comes from the registry (below).
        takeRegistryEntry(parent, found);
        found.type =
            QStringLiteral("Char(%1)").arg(static_cast<TTextEditor *>(parent)->Properties().MaxLength());
    } else if (dynamic_cast<TComboEditor *>(parent) && !dynamic_cast<TColorComboEditor *>(parent)) {
        takeRegistryEntry(parent, found);
        found.type =
            QStringLiteral("Char(%1)").arg(static_cast<TComboEditor *>(parent)->Properties().MaxLength());
    } else if (dynamic_cast<TColorComboEditor *>(parent) || dynamic_cast<TRadioGroupEditor *>(parent) ||
               dynamic_cast<TCheckGroupEditor *>(parent) || dynamic_cast<TMaskEditor *>(parent)) {
        takeRegistryEntry(parent, found);
        found.type = GetFieldInfoFieldType(parent);
    } else if (dynamic_cast<TDateEditor *>(parent) || dynamic_cast<TTimeEditor *>(parent)) {
        takeRegistryEntry(parent, found);
        found.type = QStringLiteral("DateTime");
    } else if (dynamic_cast<TCheckEditor *>(control)) {
        takeRegistryEntry(control, found);
        found.type = QStringLiteral("Boolean");
    }
    return found;
}

const QString fieldLabel = QStringLiteral("Feld:      ");
const QString tableLabel = QStringLiteral("Tabelle:  ");
const QString recordLabel = QStringLiteral("Datensatz:    ");
const QString typeLabel = QStringLiteral("Feldinformation:  ");

// The parts are asked for in the order in which they are shown, so that a failing one (a closed
// table raises on the record number) is the one reported.
QString dbfTableText(const QString &field, const TApolloTable &table)
{
    const QString tableName = table.TableName();
    const int recNo = table.RecNo();
    const QString type = table.FieldType(field);
    const int width = table.FieldWidth(field);
    const int decimals = table.FieldDecimals(field);
    return fieldLabel + field + u'\n' + tableLabel + tableName + u'\n' + recordLabel +
           QString::number(recNo) + u'\n' + typeLabel + type + QStringLiteral("  (") +
           QString::number(width) + u',' + QString::number(decimals) + u')';
}

// The table comes from the field's own origin: the field at the position of its number in the
// field list is another field when the list does not follow the columns, and a calculated field
// has no number at all.
QString dataSetText(const QString &field, const TDataSet &dataSet)
{
    const TField *described = dataSet.FieldByName(field);
    const int recNo = dataSet.RecNo();
    const QString type = getDBFFieldType(&dataSet, field);
    return fieldLabel + field + u'\n' + tableLabel + described->Origin() + u'\n' + recordLabel +
           QString::number(recNo) + u'\n' + typeLabel + type + QStringLiteral(" (") +
           QString::number(described->Size()) + u')';
}

QString registryText(const FocusedField &found)
{
    return fieldLabel + found.field + u'\n' + tableLabel + found.table + u'\n' + typeLabel + found.type;
}

} // namespace

void TKVTForm::actFELDINFOExecute(QObject *)
{
    // Always the screen's active form: the hotkey may have reached the action list of another form.
    QWidget *form = Screen().ActiveForm();
    QWidget *control = Screen().ActiveControl();
    if (!Application().Active() || !form || !control || !form->isActiveWindow())
        return;

    FocusedField found = inspect(control);
    found.field = found.field.toUpper();
    found.table = found.table.toUpper();
    if (found.type == QStringLiteral("Char(0)")) // an editor without length limit
        found.type = QStringLiteral("Char()");
    if (found.field.isEmpty())
        return;

    QString text = found.field;
    if (FblnKompletteFeldInfo) {
        if (found.dbfTable)
            text = dbfTableText(found.field, *found.dbfTable);
        else if (found.dataSet)
            text = dataSetText(found.field, *found.dataSet);
        else
            text = registryText(found);
    }
    kvt::showInformation(text);
}
