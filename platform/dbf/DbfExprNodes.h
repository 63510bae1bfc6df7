#pragma once

// Internal: the syntax tree of compiled expressions and the function table.

#include "platform/dbf/DbfExpression.h"

#include <functional>
#include <memory>
#include <vector>

namespace kvt::dbf {

struct ExprNode
{
    XType type = XType::Logical;
    int position = 1;
    int width = -1; // character nodes: the most characters they can give, -1 unknown
    virtual ~ExprNode() = default;
    virtual XValue eval(const ExpressionContext &context) const = 0;
    virtual int fieldIndex() const { return -1; }
    virtual const XValue *literal() const { return nullptr; }
};

using NodePtr = std::unique_ptr<ExprNode>;

struct FunctionInfo
{
    int minArgs = 0;
    int maxArgs = 0;
    // Checks the argument types and gives the result type; an empty QString means accepted.
    std::function<QString(const std::vector<XType> &, XType &)> check;
    std::function<XValue(const std::vector<XValue> &, const ExpressionContext &)> call;
    // Width of a character result from the argument nodes; -1 when unknown. Empty: unknown.
    std::function<int(const std::vector<const ExprNode *> &)> width;
};

// The function of that upper-case name, or nullptr.
const FunctionInfo *findFunction(const QString &upperName);

QString typeName(XType type);

} // namespace kvt::dbf
