#include "lib/U_TKVTForm.h"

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
