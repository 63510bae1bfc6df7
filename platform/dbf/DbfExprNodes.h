#pragma once

// Internal: the syntax tree of compiled expressions (evaluated in DbfExprNodes.cpp), the parser
// that builds it (DbfExprParser.cpp) and the function table (DbfFunctions.cpp).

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

// ---- nodes ----

struct LiteralNode : ExprNode
{
    XValue value;
    XValue eval(const ExpressionContext &) const override { return value; }
    const XValue *literal() const override { return &value; }
};

struct FieldNode : ExprNode
{
    int index = -1;
    XValue eval(const ExpressionContext &c) const override { return c.fieldValue(index); }
    int fieldIndex() const override { return index; }
};

struct NotNode : ExprNode
{
    NodePtr operand;
    XValue eval(const ExpressionContext &c) const override
    {
        return XValue::logic(!operand->eval(c).logical);
    }
};

struct NegNode : ExprNode
{
    NodePtr operand;
    XValue eval(const ExpressionContext &c) const override { return XValue::num(-operand->eval(c).number); }
};

struct LogicNode : ExprNode
{
    bool isAnd = true;
    NodePtr left, right;
    XValue eval(const ExpressionContext &c) const override
    {
        const bool l = left->eval(c).logical;
        if (isAnd ? !l : l)
            return XValue::logic(l);
        return XValue::logic(right->eval(c).logical);
    }
};

struct IifNode : ExprNode
{
    NodePtr cond, yes, no;
    XValue eval(const ExpressionContext &c) const override
    {
        return cond->eval(c).logical ? yes->eval(c) : no->eval(c);
    }
};

struct CallNode : ExprNode
{
    const FunctionInfo *fn = nullptr;
    std::vector<NodePtr> args;
    XValue eval(const ExpressionContext &c) const override
    {
        std::vector<XValue> values;
        values.reserve(args.size());
        for (const NodePtr &a : args)
            values.push_back(a->eval(c));
        return fn->call(values, c);
    }
};

struct BinaryNode : ExprNode
{
    QString op;
    NodePtr left, right;

    XValue eval(const ExpressionContext &c) const override;
};

// Parses and type-checks a whole expression; raises EApolloError naming the position.
NodePtr parseExpression(const QString &text, const ExpressionContext &context);

// The function of that upper-case name, or nullptr.
const FunctionInfo *findFunction(const QString &upperName);

QString typeName(XType type);

} // namespace kvt::dbf
