#pragma once

// Parameters of a statement (":name" in the SQL text). Values are always bound, never spliced into
// the text.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

class TParam
{
public:
    explicit TParam(const QString &name) : FName(name) {}

    const QString &Name() const { return FName; }
    const QVariant &Value() const { return FValue; }
    void setValue(const QVariant &value) { FValue = value; }
    QString AsString() const { return FValue.toString(); }
    void setAsString(const QString &value) { FValue = value; }
    int AsInteger() const { return FValue.toInt(); }
    void setAsInteger(int value) { FValue = value; }
    bool IsNull() const { return !FValue.isValid() || FValue.isNull(); }
    void Clear() { FValue = QVariant(); }

private:
    QString FName;
    QVariant FValue;
};

class TParams
{
public:
    int Count() const { return int(FItems.size()); }
    TParam *Items(int index) const { return FItems.at(size_t(index)).get(); }
    // nullptr when absent (names compare without regard to case).
    TParam *FindParam(const QString &name) const;
    // Raises EDatabaseError "Parameter 'x' nicht gefunden".
    TParam *ParamByName(const QString &name) const;
    void Clear() { FItems.clear(); }
    // Takes the names of a new statement; values of names that stay are kept.
    void setNames(const QStringList &names);

private:
    std::vector<std::unique_ptr<TParam>> FItems;
};

namespace kvt::sql {

// A statement with its ":name" parameters replaced by "?" (outside quotes and comments), and the
// names in the order they occur (a name used twice occurs twice).
struct ParsedStatement
{
    QString sql;
    QStringList occurrences;
};
ParsedStatement parseParameters(const QString &sql);

} // namespace kvt::sql
