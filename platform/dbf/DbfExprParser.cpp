// The lexer and the recursive-descent parser of xBase expressions: every operand's type is
// checked while the tree is built, so that evaluation never meets a type error.

#include "platform/dbf/DbfExprNodes.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>
#include <QStringList>

namespace kvt::dbf {
namespace {

// Token kinds the lexer produces; Op covers arithmetic and comparison operators, which the parser
// tells apart by their text.
enum class Tok : quint8
{
    End,
    Number,
    String,
    Ident,
    Date,
    True,
    False,
    And,
    Or,
    Not,
    Op,
    LParen,
    RParen,
    Comma,
    Arrow
};

// text holds string contents, date text, upper-cased identifiers and operator spellings; number is
// set only for Number; position is the 1-based column where the token starts.
struct Token
{
    Tok kind = Tok::End;
    QString text;
    double number = 0;
    int position = 1;
};

// Throws, so callers may treat a call as the end of their path; every message names the whole
// expression and the position.
[[noreturn]] void fail(const QString &expr, int position, const QString &what)
{
    throw EApolloError(
        QStringLiteral("Fehler im Ausdruck „%1“ an Position %2: %3").arg(expr).arg(position).arg(what));
}

// Keeps a reference to the text, so the text must outlive the lexer; Parser hands in the same
// string it references itself.
class Lexer
{
public:
    explicit Lexer(const QString &text) : s(text) {}

    // After skipping white space, an exhausted input yields an End token each time next is called.
    Token next()
    {
        while (i < s.size() && s[i].isSpace())
            ++i;
        Token t;
        t.position = int(i) + 1;
        if (i >= s.size())
            return t;
        const QChar c = s[i];
        // A dot followed by a digit starts a number (".5"), while any other dot must open a dotted
        // word such as ".T." or ".AND.".
        if (c.isDigit() || (c == u'.' && i + 1 < s.size() && s[i + 1].isDigit()))
            return number(t);
        if (c == u'.') {
            const qsizetype close = s.indexOf(u'.', i + 1);
            // The word runs to the next dot and is upper-cased, so ".and." reads as And; without a
            // closing dot the word is empty and matches nothing.
            const QString word = close > 0 ? s.mid(i + 1, close - i - 1).toUpper() : QString();
            static const struct
            {
                const char *w;
                Tok k;
            } words[] = {{"T", Tok::True},  {"Y", Tok::True}, {"F", Tok::False}, {"N", Tok::False},
                         {"AND", Tok::And}, {"OR", Tok::Or},  {"NOT", Tok::Not}};
            for (const auto &w : words)
                if (word == QLatin1String(w.w)) {
                    t.kind = w.k;
                    i = close + 1;
                    return t;
                }
            fail(s, t.position, QStringLiteral("unerwartetes Zeichen „.“"));
        }
        // Strings have no escapes: they end at the first matching closer, so [it's] holds it's and
        // "a'b" holds a'b.
        if (c == u'"' || c == u'\'' || c == u'[') {
            const QChar endChar = c == u'[' ? QChar(u']') : c;
            const qsizetype close = s.indexOf(endChar, i + 1);
            if (close < 0)
                fail(s, t.position, QStringLiteral("Zeichenkette ohne Ende"));
            t.kind = Tok::String;
            t.text = s.mid(i + 1, close - i - 1);
            i = close + 1;
            return t;
        }
        // Only the trimmed text between the braces is taken here; parseDateLiteral checks its
        // format later.
        if (c == u'{') {
            const qsizetype close = s.indexOf(u'}', i + 1);
            if (close < 0)
                fail(s, t.position, QStringLiteral("Datum ohne „}“"));
            t.kind = Tok::Date;
            t.text = s.mid(i + 1, close - i - 1).trimmed();
            i = close + 1;
            return t;
        }
        if (c.isLetter() || c == u'_') {
            const qsizetype start = i;
            while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == u'_'))
                ++i;
            t.kind = Tok::Ident;
            // Upper-casing makes field, alias and function names case-insensitive.
            t.text = s.mid(start, i - start).toUpper();
            return t;
        }
        // The index already points past the operator character, so two-character operators below
        // test s[i] for their second character.
        ++i;
        t.text = QString(c);
        switch (c.unicode()) {
        case u'(':
            t.kind = Tok::LParen;
            return t;
        case u')':
            t.kind = Tok::RParen;
            return t;
        case u',':
            t.kind = Tok::Comma;
            return t;
        case u'+':
        case u'*':
        case u'/':
        case u'%':
        case u'^':
        case u'$':
        case u'#':
            t.kind = Tok::Op;
            // "**" is rewritten to "^" so the parser handles a single power operator.
            if (c == u'*' && i < s.size() && s[i] == u'*') {
                ++i;
                t.text = QStringLiteral("^");
            }
            return t;
        case u'-':
            if (i < s.size() && s[i] == u'>') {
                ++i;
                t.kind = Tok::Arrow;
                return t;
            }
            t.kind = Tok::Op;
            return t;
        case u'=':
        case u'<':
        case u'>':
        case u'!':
            t.kind = Tok::Op;
            // Combines "==", "<=", ">=", "!=" and "<>"; a "=" or "<" followed by anything else
            // stays one character.
            if (i < s.size() && (s[i] == u'=' || (c == u'<' && s[i] == u'>'))) {
                t.text += s[i];
                ++i;
            }
            // A lone "!" is logical negation, equivalent to .NOT.
            if (t.text == QLatin1String("!"))
                t.kind = Tok::Not;
            return t;
        default:
            fail(s, t.position, QStringLiteral("unerwartetes Zeichen „%1“").arg(c));
        }
    }

private:
    Token number(Token &t)
    {
        const qsizetype start = i;
        while (i < s.size() && (s[i].isDigit() || s[i] == u'.'))
            ++i;
        bool ok = false;
        t.kind = Tok::Number;
        t.number = s.mid(start, i - start).toDouble(&ok);
        if (!ok)
            fail(s, t.position, QStringLiteral("ungültige Zahl"));
        return t;
    }

    const QString &s;
    qsizetype i = 0;
};

// Precedence from lowest to highest: .OR., .AND., .NOT., a single comparison, + and -, *, / and %,
// unary sign, "^", primaries. tok always holds the one lookahead token.
class Parser
{
public:
    Parser(const QString &text, const ExpressionContext &context) : s(text), ctx(context), lex(text)
    {
        // Loads the first token so every parse step can inspect tok before consuming it.
        advance();
    }

    NodePtr parseAll()
    {
        NodePtr root = parseOr();
        // Tokens left after a complete expression are an error, e.g. "A B" or "1 < 2 < 3".
        if (tok.kind != Tok::End)
            fail(s, tok.position, QStringLiteral("unerwartetes „%1“").arg(tokenText()));
        return root;
    }

private:
    void advance() { tok = lex.next(); }

    // Renders the current token for error messages; dotted words are shown upper-cased whatever
    // their spelling.
    QString tokenText() const
    {
        switch (tok.kind) {
        case Tok::End:
            return QStringLiteral("Ende");
        case Tok::Number:
            return QString::number(tok.number);
        case Tok::String:
            return QStringLiteral("\"%1\"").arg(tok.text);
        case Tok::And:
            return QStringLiteral(".AND.");
        case Tok::Or:
            return QStringLiteral(".OR.");
        case Tok::Not:
            return QStringLiteral(".NOT.");
        case Tok::True:
            return QStringLiteral(".T.");
        case Tok::False:
            return QStringLiteral(".F.");
        default:
            return tok.text;
        }
    }

    // Reports at the offending operand's own position rather than at the operator.
    void expect(XType want, const ExprNode &node, const QString &what)
    {
        if (node.type != want)
            fail(s, node.position,
                 QStringLiteral("%1 erwartet einen Wert vom Typ %2, nicht %3")
                     .arg(what, typeName(want), typeName(node.type)));
    }

    // Parentheses, signs, .NOT. and "^" recurse: a limit keeps a hostile expression from exhausting
    // the stack (each level of parentheses takes about three of these steps).
    static constexpr int kMaxNesting = 600;
    // Counts recursion depth for parseOr, parseNot and parseUnary; the destructor lowers the count
    // again also while a fail exception unwinds through it.
    class NestingGuard
    {
    public:
        explicit NestingGuard(Parser &parser) : FParser(parser)
        {
            if (++FParser.nesting > kMaxNesting)
                fail(FParser.s, FParser.tok.position, QStringLiteral("Ausdruck ist zu tief geschachtelt"));
        }
        ~NestingGuard() { --FParser.nesting; }
        NestingGuard(const NestingGuard &) = delete;
        NestingGuard &operator=(const NestingGuard &) = delete;

    private:
        Parser &FParser;
    };

    // Left-associative: "A .OR. B .OR. C" builds ((A .OR. B) .OR. C).
    NodePtr parseOr()
    {
        const NestingGuard guard(*this);
        NodePtr left = parseAnd();
        while (tok.kind == Tok::Or) {
            const int pos = tok.position;
            advance();
            left = makeLogic(false, std::move(left), parseAnd(), pos);
        }
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        while (tok.kind == Tok::And) {
            const int pos = tok.position;
            advance();
            left = makeLogic(true, std::move(left), parseNot(), pos);
        }
        return left;
    }

    // Both operands must be logical; the node takes the operator's position.
    NodePtr makeLogic(bool isAnd, NodePtr l, NodePtr r, int pos)
    {
        const QString what = isAnd ? QStringLiteral(".AND.") : QStringLiteral(".OR.");
        expect(XType::Logical, *l, what);
        expect(XType::Logical, *r, what);
        auto n = std::make_unique<LogicNode>();
        n->isAnd = isAnd;
        n->position = pos;
        n->type = XType::Logical;
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    // Recursing on itself lets ".NOT. .NOT. X" nest; the operand type is checked after it is
    // parsed.
    NodePtr parseNot()
    {
        const NestingGuard guard(*this);
        if (tok.kind == Tok::Not) {
            const int pos = tok.position;
            advance();
            auto n = std::make_unique<NotNode>();
            n->position = pos;
            n->operand = parseNot();
            expect(XType::Logical, *n->operand, QStringLiteral(".NOT."));
            return n;
        }
        return parseComparison();
    }

    static bool isComparison(const QString &op)
    {
        // "$" is listed so that substring tests parse at comparison level, below the arithmetic
        // operators.
        static const QStringList ops = {"=", "==", "<>", "#", "!=", "<", "<=", ">", ">=", "$"};
        return ops.contains(op);
    }

    // Parses at most one comparison, so comparisons do not chain. Apart from "$", both sides must
    // have the same type, and "1 = 'a'" fails here at the operator.
    NodePtr parseComparison()
    {
        NodePtr left = parseAdditive();
        if (tok.kind == Tok::Op && isComparison(tok.text)) {
            auto n = std::make_unique<BinaryNode>();
            n->op = tok.text;
            n->position = tok.position;
            advance();
            n->right = parseAdditive();
            n->left = std::move(left);
            if (n->op == QLatin1String("$")) {
                expect(XType::Character, *n->left, QStringLiteral("„$“"));
                expect(XType::Character, *n->right, QStringLiteral("„$“"));
            } else if (n->left->type != n->right->type) {
                fail(s, n->position,
                     QStringLiteral("Vergleich von %1 mit %2")
                         .arg(typeName(n->left->type), typeName(n->right->type)));
            }
            n->type = XType::Logical;
            return n;
        }
        return left;
    }

    // Left-associative. Allowed types: text with text (a character result whose width is the sum
    // of both widths when both are known, e.g. 10 and 5 give 15), number with number, date plus or
    // minus number, number plus date, and date minus date giving a number.
    NodePtr parseAdditive()
    {
        NodePtr left = parseMultiplicative();
        while (tok.kind == Tok::Op && (tok.text == QLatin1String("+") || tok.text == QLatin1String("-"))) {
            auto n = std::make_unique<BinaryNode>();
            n->op = tok.text;
            n->position = tok.position;
            advance();
            n->left = std::move(left);
            n->right = parseMultiplicative();
            const XType a = n->left->type, b = n->right->type;
            const bool plus = n->op == QLatin1String("+");
            if (a == XType::Character && b == XType::Character) {
                n->type = XType::Character;
                if (n->left->width >= 0 && n->right->width >= 0)
                    n->width = n->left->width + n->right->width;
            } else if (a == XType::Numeric && b == XType::Numeric)
                n->type = XType::Numeric;
            else if (a == XType::Date && b == XType::Numeric)
                n->type = XType::Date;
            else if (plus && a == XType::Numeric && b == XType::Date)
                n->type = XType::Date;
            else if (!plus && a == XType::Date && b == XType::Date)
                n->type = XType::Numeric;
            else
                fail(s, n->position,
                     QStringLiteral("„%1“ passt nicht zu %2 und %3").arg(n->op, typeName(a), typeName(b)));
            left = std::move(n);
        }
        return left;
    }

    NodePtr parseMultiplicative()
    {
        NodePtr left = parseUnary();
        while (tok.kind == Tok::Op && (tok.text == QLatin1String("*") || tok.text == QLatin1String("/") ||
                                       tok.text == QLatin1String("%"))) {
            left = numericBinary(std::move(left), [this] { return parseUnary(); });
        }
        return left;
    }

    // Consumes the operator token, parses the right operand with next, and requires both operands
    // to be numeric.
    template <typename Next> NodePtr numericBinary(NodePtr left, Next next)
    {
        auto n = std::make_unique<BinaryNode>();
        n->op = tok.text;
        n->position = tok.position;
        advance();
        n->left = std::move(left);
        n->right = next();
        expect(XType::Numeric, *n->left, QStringLiteral("„%1“").arg(n->op));
        expect(XType::Numeric, *n->right, QStringLiteral("„%1“").arg(n->op));
        n->type = XType::Numeric;
        return n;
    }

    // A unary plus adds no node. The sign applies to everything after it, so "-2^2" is -(2^2) =
    // -4. The right operand of "^" recurses into parseUnary, making the power operator
    // right-associative: "2^3^2" is 2^(3^2) = 512.
    NodePtr parseUnary()
    {
        const NestingGuard guard(*this);
        if (tok.kind == Tok::Op && (tok.text == QLatin1String("-") || tok.text == QLatin1String("+"))) {
            const bool neg = tok.text == QLatin1String("-");
            const int pos = tok.position;
            advance();
            NodePtr operand = parseUnary();
            expect(XType::Numeric, *operand, QStringLiteral("Vorzeichen"));
            if (!neg)
                return operand;
            auto n = std::make_unique<NegNode>();
            n->position = pos;
            n->type = XType::Numeric;
            n->operand = std::move(operand);
            return n;
        }
        NodePtr base = parsePrimary();
        if (tok.kind == Tok::Op && tok.text == QLatin1String("^"))
            return numericBinary(std::move(base), [this] { return parseUnary(); });
        return base;
    }

    // A character literal's width is its length, which feeds the width of concatenations, IIF and
    // function results.
    NodePtr literal(XValue v, int pos)
    {
        auto n = std::make_unique<LiteralNode>();
        n->type = v.type;
        n->position = pos;
        if (v.type == XType::Character)
            n->width = int(v.text.size());
        n->value = std::move(v);
        return n;
    }

    NodePtr parsePrimary()
    {
        // The token is copied because advance overwrites tok before it is used.
        const Token t = tok;
        switch (t.kind) {
        case Tok::Number:
            advance();
            return literal(XValue::num(t.number), t.position);
        case Tok::String:
            advance();
            return literal(XValue::chars(t.text), t.position);
        case Tok::True:
        case Tok::False:
            advance();
            return literal(XValue::logic(t.kind == Tok::True), t.position);
        case Tok::Date:
            advance();
            return literal(XValue::date(parseDateLiteral(t)), t.position);
        case Tok::LParen: {
            advance();
            // Parentheses produce no node of their own; the inner tree is returned as it is.
            NodePtr inner = parseOr();
            if (tok.kind != Tok::RParen)
                fail(s, tok.position, QStringLiteral("„)“ erwartet"));
            advance();
            return inner;
        }
        case Tok::Ident:
            advance();
            // An identifier followed by "(" is a function call, followed by "->" an aliased field,
            // and otherwise a plain field.
            if (tok.kind == Tok::LParen)
                return parseCall(t);
            if (tok.kind == Tok::Arrow) {
                advance();
                if (tok.kind != Tok::Ident)
                    fail(s, tok.position, QStringLiteral("Feldname nach „->“ erwartet"));
                Token field = tok;
                advance();
                field.position = t.position; // an unknown alias is reported where it starts
                return fieldNode(t.text, field);
            }
            return fieldNode(QString(), t);
        // fail throws, so no case falls through to the next.
        case Tok::End:
            fail(s, t.position, QStringLiteral("unerwartetes Ende des Ausdrucks"));
        default:
            fail(s, t.position, QStringLiteral("unerwartetes „%1“").arg(tokenText()));
        }
    }

    // An empty, "^", "/  /" or "  .  ." literal is the blank date, Julian day 0. A leading "^"
    // selects yyyy-MM-dd; any other text must be dd.MM.yyyy.
    qint64 parseDateLiteral(const Token &t)
    {
        QString text = t.text;
        if (text.isEmpty() || text == QLatin1String("^") || text == QLatin1String("/  /") ||
            text == QLatin1String("  .  ."))
            return 0;
        QDate d;
        if (text.startsWith(u'^'))
            d = QDate::fromString(text.mid(1).trimmed(), QStringLiteral("yyyy-MM-dd"));
        else
            d = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
        if (!d.isValid())
            fail(s, t.position, QStringLiteral("ungültiges Datum „%1“").arg(text));
        return d.toJulianDay();
    }

    NodePtr fieldNode(const QString &alias, const Token &name)
    {
        XType type = XType::Character;
        // The context fills in the field's type and returns its index, or a negative value when
        // the name or alias is unknown.
        const int index = ctx.resolveField(alias, name.text, type);
        if (index < 0)
            fail(s, name.position,
                 QStringLiteral("unbekanntes Feld „%1“")
                     .arg(alias.isEmpty() ? name.text : alias + QStringLiteral("->") + name.text));
        auto n = std::make_unique<FieldNode>();
        n->index = index;
        n->type = type;
        n->position = name.position;
        if (type == XType::Character)
            n->width = ctx.fieldWidth(index);
        return n;
    }

    // Each argument is a full expression, so nested calls and comparisons are allowed; "F()" gives
    // an empty argument list.
    NodePtr parseCall(const Token &name)
    {
        advance(); // (
        std::vector<NodePtr> args;
        if (tok.kind != Tok::RParen) {
            for (;;) {
                args.push_back(parseOr());
                if (tok.kind == Tok::Comma) {
                    advance();
                    continue;
                }
                break;
            }
        }
        if (tok.kind != Tok::RParen)
            fail(s, tok.position, QStringLiteral("„)“ oder „,“ erwartet"));
        advance();
        // IIF is built before the function table lookup because its node evaluates only the chosen
        // branch.
        if (name.text == QLatin1String("IIF"))
            return makeIif(name, std::move(args));
        const FunctionInfo *fn = findFunction(name.text);
        if (!fn)
            fail(s, name.position, QStringLiteral("unbekannte Funktion „%1“").arg(name.text));
        if (int(args.size()) < fn->minArgs || int(args.size()) > fn->maxArgs)
            fail(s, name.position, QStringLiteral("falsche Zahl von Argumenten für %1").arg(name.text));
        std::vector<XType> types;
        for (const NodePtr &a : args)
            types.push_back(a->type);
        auto n = std::make_unique<CallNode>();
        // check returns a message for unsuitable argument types or sets the result type on the
        // node.
        const QString problem = fn->check(types, n->type);
        if (!problem.isEmpty())
            fail(s, name.position, QStringLiteral("%1: %2").arg(name.text, problem));
        n->fn = fn;
        n->position = name.position;
        n->args = std::move(args);
        // The width is asked only for character results whose function supplies a width rule;
        // otherwise it stays -1.
        if (n->type == XType::Character && fn->width) {
            std::vector<const ExprNode *> argNodes;
            for (const NodePtr &a : n->args)
                argNodes.push_back(a.get());
            n->width = fn->width(argNodes);
        }
        return n;
    }

    // Needs exactly three arguments: a logical condition and two branches of the same type. The
    // width is the larger branch width when both are known.
    NodePtr makeIif(const Token &name, std::vector<NodePtr> args)
    {
        if (args.size() != 3)
            fail(s, name.position, QStringLiteral("falsche Zahl von Argumenten für IIF"));
        expect(XType::Logical, *args[0], QStringLiteral("IIF"));
        if (args[1]->type != args[2]->type)
            fail(s, name.position, QStringLiteral("IIF: beide Zweige müssen denselben Typ haben"));
        auto n = std::make_unique<IifNode>();
        n->position = name.position;
        n->type = args[1]->type;
        if (args[1]->width >= 0 && args[2]->width >= 0)
            n->width = qMax(args[1]->width, args[2]->width);
        n->cond = std::move(args[0]);
        n->yes = std::move(args[1]);
        n->no = std::move(args[2]);
        return n;
    }

    // References the caller's text, which must stay alive while parsing.
    const QString &s;
    const ExpressionContext &ctx;
    Lexer lex;
    Token tok;
    int nesting = 0;
};

} // namespace

NodePtr parseExpression(const QString &text, const ExpressionContext &context)
{
    // Blank or white-space-only text is rejected at position 1 before any token is read.
    if (text.trimmed().isEmpty())
        fail(text, 1, QStringLiteral("leerer Ausdruck"));
    Parser parser(text, context);
    return parser.parseAll();
}

} // namespace kvt::dbf
