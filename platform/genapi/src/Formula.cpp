// Parser and evaluators of the GenICam formula language.
#include "Formula.h"

#include <GenICam/GenericException.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace GenApi {
// Node kinds of the parsed tree: leaves (Number, Variable, Constant), unary operators that use
// child a, Call with argument a and an optional digits argument b, Ternary with a, b and c, and
// binary operators on a and b.
enum class Op {
    Number,
    Variable,
    Constant,
    Negate,
    Plus,
    BitNot,
    Call,
    Ternary,
    Or,
    And,
    BitOr,
    BitXor,
    BitAnd,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    ShiftLeft,
    ShiftRight,
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
    Power
};

enum class Function { Sin, Cos, Tan, Asin, Acos, Atan, Abs, Exp, Ln, Lg, Sqrt, Trunc, Floor, Ceil, Round, Sgn, Neg };

// A node of the parsed tree; each node owns its children through the unique_ptr fields, so
// destroying the root destroys the whole tree.
struct CFormula::Expr {
    Op op = Op::Number;
    bool isInteger = false; // a literal without fraction or exponent
    int64_t integer = 0;
    double number = 0.0;
    // Index into the variable list the parser fills; names are numbered in order of first
    // appearance, so in "A+B*A" both A nodes get 0 and B gets 1.
    size_t variable = 0;
    // Read only for Op::Call nodes.
    Function function = Function::Abs;
    std::unique_ptr<Expr> a, b, c;
};

namespace {
using Expr = CFormula::Expr;

// Builds a node of kind op that takes ownership of up to three children; a null child means the
// operand is absent.
std::unique_ptr<Expr> makeExpr(Op op, std::unique_ptr<Expr> a = nullptr, std::unique_ptr<Expr> b = nullptr,
                               std::unique_ptr<Expr> c = nullptr)
{
    auto e = std::make_unique<Expr>();
    e->op = op;
    e->a = std::move(a);
    e->b = std::move(b);
    e->c = std::move(c);
    return e;
}

// Recursive-descent parser over m_text that builds the tree and records each distinct variable
// name in the caller's vector. Both are held by reference, so they must outlive the parser. m_pos
// only moves forward and is the position reported in errors.
class Parser {
public:
    Parser(const std::string& text, std::vector<std::string>& variables) : m_text(text), m_variables(variables) {}

    // The whole text must form one expression: "1 2" parses "1" and then stops at "2", which is
    // reported as unexpected.
    std::unique_ptr<Expr> parse()
    {
        auto e = parseTernary();
        skipSpace();
        if (m_pos != m_text.size())
            fail("unexpected '%c'", m_text[m_pos]);
        return e;
    }

private:
    // Formats the detail message and throws the runtime exception built by RUNTIME_EXCEPTION,
    // naming the formula and the current position; parsing never returns a partial tree.
    template <class... Args>
    [[noreturn]] void fail(const char* what, Args... args)
    {
        const std::string detail = GenICam::FormatDescription(what, args...);
        throw RUNTIME_EXCEPTION("Formula '%s': %s at position %zu", m_text.c_str(), detail.c_str(), m_pos);
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }

    // Skips blanks, then matches the token literally, without checking what follows it.
    bool accept(const char* token)
    {
        skipSpace();
        const size_t n = std::char_traits<char>::length(token);
        if (m_text.compare(m_pos, n, token) != 0)
            return false;
        m_pos += n;
        return true;
    }

    // Accepts token unless it is the start of a longer operator (e.g. '<' of '<=', '*' of '**').
    bool acceptExact(const char* token, const char* notFollowedBy)
    {
        skipSpace();
        const size_t n = std::char_traits<char>::length(token);
        if (m_text.compare(m_pos, n, token) != 0)
            return false;
        // A match followed by one of the listed characters is refused, so "|" does not take the
        // first half of "||" and "<" does not take the start of "<<" or "<>"; those are left for
        // the level that owns them.
        if (m_pos + n < m_text.size() && std::strchr(notFollowedBy, m_text[m_pos + n]) && *notFollowedBy)
            return false;
        m_pos += n;
        return true;
    }

    // Parsing, evaluating and destroying a tree each go one call deeper per level of nesting, so a
    // description is refused for its depth before any of them could run out of stack.
    template <class Parse>
    std::unique_ptr<Expr> nested(Parse parse)
    {
        // Every operand passes through parseUnary and so through here, so the depth counts open
        // brackets, chained unary signs and ternary branches together: "((1))" reaches 3.
        if (++m_depth > 200)
            fail("nested too deeply");
        auto e = parse();
        --m_depth;
        return e;
    }

    // The condition cannot itself be a ternary without brackets, but both branches can, so
    // "a?b:c?d:e" groups as "a?b:(c?d:e)".
    std::unique_ptr<Expr> parseTernary()
    {
        auto condition = parseBinary(0);
        if (accept("?")) {
            auto whenTrue = nested([this] { return parseTernary(); });
            if (!accept(":"))
                fail("':' expected");
            auto whenFalse = nested([this] { return parseTernary(); });
            return makeExpr(Op::Ternary, std::move(condition), std::move(whenTrue), std::move(whenFalse));
        }
        return condition;
    }

    // Binary operators from the loosest to the tightest binding level.
    bool acceptBinary(int level, Op& op)
    {
        // Levels run from 0 (loosest) to 9 (tightest), and parseBinary tries deeper levels first.
        // That is why "<=" and ">=" are checked before "<" and ">", and why single "=" means
        // equality.
        switch (level) {
        case 0: return accept("||") ? (op = Op::Or, true) : false;
        case 1: return accept("&&") ? (op = Op::And, true) : false;
        case 2: return acceptExact("|", "|") ? (op = Op::BitOr, true) : false;
        case 3: return accept("^") ? (op = Op::BitXor, true) : false;
        case 4: return acceptExact("&", "&") ? (op = Op::BitAnd, true) : false;
        case 5:
            if (accept("<>"))
                return op = Op::NotEqual, true;
            return accept("=") ? (op = Op::Equal, true) : false;
        case 6:
            if (accept("<="))
                return op = Op::LessEqual, true;
            if (accept(">="))
                return op = Op::GreaterEqual, true;
            // Here "<" followed by ">" is refused, so "a<>b" falls back to level 5 and becomes
            // NotEqual.
            if (acceptExact("<", "<>"))
                return op = Op::Less, true;
            return acceptExact(">", ">") ? (op = Op::Greater, true) : false;
        case 7:
            if (accept("<<"))
                return op = Op::ShiftLeft, true;
            return accept(">>") ? (op = Op::ShiftRight, true) : false;
        case 8:
            if (accept("+"))
                return op = Op::Add, true;
            return accept("-") ? (op = Op::Subtract, true) : false;
        case 9:
            // A "*" that starts "**" is left for parsePower.
            if (acceptExact("*", "*"))
                return op = Op::Multiply, true;
            if (accept("/"))
                return op = Op::Divide, true;
            return accept("%") ? (op = Op::Modulo, true) : false;
        }
        return false;
    }

    // Each level parses its operands at the next level and folds them to the left, so "8-2-1"
    // becomes Subtract(Subtract(8,2),1) = 5. A long chain therefore builds a deep left spine,
    // which the operator count bounds.
    std::unique_ptr<Expr> parseBinary(int level)
    {
        if (level == 10)
            return parsePower();
        auto left = parseBinary(level + 1);
        Op op;
        while (acceptBinary(level, op)) {
            // Evaluation and destruction recurse along the tree, so its size is bounded.
            if (++m_operators > 10000)
                fail("more than 10000 operators");
            // The right operand is parsed one level tighter, so equal operators group to the left.
            left = makeExpr(op, std::move(left), parseBinary(level + 1));
        }
        return left;
    }

    // '**' binds tighter than the multiplicative operators and groups to the right.
    std::unique_ptr<Expr> parsePower()
    {
        auto base = parseUnary();
        if (accept("**"))
            return makeExpr(Op::Power, std::move(base), nested([this] { return parsePower(); }));
        return base;
    }

    // A sign applies to a whole power, so "-2**2" is Negate(2**2) = -4. A leading minus is never
    // part of a number literal; it always becomes a Negate node.
    std::unique_ptr<Expr> parseUnary()
    {
        return nested([this] {
            if (accept("-"))
                return makeExpr(Op::Negate, parsePower());
            if (accept("+"))
                return makeExpr(Op::Plus, parsePower());
            if (accept("~"))
                return makeExpr(Op::BitNot, parsePower());
            return parsePrimary();
        });
    }

    std::unique_ptr<Expr> parsePrimary()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            fail("operand expected");
        const char c = m_text[m_pos];
        // A bracket restarts at the ternary level, so any expression may stand inside it.
        if (c == '(') {
            ++m_pos;
            auto e = parseTernary();
            if (!accept(")"))
                fail("')' expected");
            return e;
        }
        // A leading '.' is allowed, so ".5" reads as 0.5.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
            return parseNumber();
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
            return parseName();
        fail("unexpected '%c'", c);
    }

    std::unique_ptr<Expr> parseNumber()
    {
        auto e = makeExpr(Op::Number);
        const char* begin = m_text.c_str() + m_pos;
        char* end = nullptr;
        // Integer literals hold 64 bits, a hexadecimal one any pattern of them, a decimal one a signed
        // value; a longer one is refused rather than taken as the largest value.
        if (m_text.compare(m_pos, 2, "0x") == 0 || m_text.compare(m_pos, 2, "0X") == 0) {
            // The digits alone: strtoull would also take a sign, blanks or a second prefix before them.
            const char* digits = begin + 2;
            while (std::isxdigit(static_cast<unsigned char>(*digits)))
                ++digits;
            errno = 0;
            const unsigned long long v = std::strtoull(begin + 2, &end, 16);
            // Hexadecimal needs at least one digit, and strtoull must stop exactly where the plain
            // digit scan stopped, which refuses "0x" alone and "0x-1".
            if (end == begin + 2 || end != digits)
                fail("hexadecimal digits expected");
            if (errno == ERANGE)
                fail("the literal does not fit 64 bits");
            e->isInteger = true;
            // Values above the signed range wrap, so "0xFFFFFFFFFFFFFFFF" gives integer -1 and
            // number -1.0 in both evaluators.
            e->integer = static_cast<int64_t>(v);
            e->number = static_cast<double>(e->integer);
        } else {
            size_t i = m_pos;
            while (i < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[i])))
                ++i;
            // Only a '.', 'e' or 'E' right after the digits makes the literal a double: "1e3"
            // gives 1000.0 with isInteger false, while "12" stays an integer.
            const bool fractional = i < m_text.size() && (m_text[i] == '.' || m_text[i] == 'e' || m_text[i] == 'E');
            if (fractional) {
                e->number = std::strtod(begin, &end);
                if (end == begin)
                    fail("number expected");
            } else {
                errno = 0;
                e->isInteger = true;
                // The scan starts on a digit, so strtoll sees no sign or blanks. It stops at the
                // first non-digit, and any text left there, as in "12abc", is reported by the
                // caller.
                e->integer = std::strtoll(begin, &end, 10);
                if (errno == ERANGE)
                    fail("the literal does not fit a signed 64-bit integer");
                e->number = static_cast<double>(e->integer);
            }
        }
        // Both branches resume after the characters strtoull, strtod or strtoll consumed.
        m_pos = static_cast<size_t>(end - m_text.c_str());
        return e;
    }

    // Names may contain letters, digits, '_' and '.'. A name followed by '(' must be one of the
    // listed functions, compared case-sensitively; without '(', a function name such as SIN is
    // read as a plain variable.
    std::unique_ptr<Expr> parseName()
    {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                                         m_text[m_pos] == '_' || m_text[m_pos] == '.'))
            ++m_pos;
        const std::string name = m_text.substr(start, m_pos - start);
        static const struct {
            const char* name;
            Function function;
        } functions[] = {{"SIN", Function::Sin},     {"COS", Function::Cos},   {"TAN", Function::Tan},
                         {"ASIN", Function::Asin},   {"ACOS", Function::Acos}, {"ATAN", Function::Atan},
                         {"ABS", Function::Abs},     {"EXP", Function::Exp},   {"LN", Function::Ln},
                         {"LG", Function::Lg},       {"SQRT", Function::Sqrt}, {"TRUNC", Function::Trunc},
                         {"FLOOR", Function::Floor}, {"CEIL", Function::Ceil}, {"ROUND", Function::Round},
                         {"SGN", Function::Sgn},     {"NEG", Function::Neg}};
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == '(') {
            for (const auto& f : functions) {
                if (name == f.name) {
                    ++m_pos;
                    auto argument = parseTernary();
                    // ROUND takes the digits to keep after the point as a second argument.
                    std::unique_ptr<Expr> digits;
                    if (f.function == Function::Round && accept(","))
                        digits = parseTernary();
                    if (!accept(")"))
                        fail("')' expected after the argument of %s", f.name);
                    auto e = makeExpr(Op::Call, std::move(argument), std::move(digits));
                    e->function = f.function;
                    return e;
                }
            }
            // Any other name followed by '(' is an error, including "PI(" and "E(".
            fail("unknown function '%s'", name.c_str());
        }
        if (name == "PI" || name == "E") {
            auto e = makeExpr(Op::Constant);
            e->number = name == "PI" ? M_PI : M_E;
            // The integer evaluator reads this truncated copy, so there PI is 3 and E is 2.
            e->integer = static_cast<int64_t>(e->number);
            return e;
        }
        auto e = makeExpr(Op::Variable);
        size_t index = 0;
        while (index < m_variables.size() && m_variables[index] != name)
            ++index;
        // Repeated names reuse their first index, so the vector holds each variable once.
        if (index == m_variables.size())
            m_variables.push_back(name);
        e->variable = index;
        return e;
    }

    const std::string& m_text;
    std::vector<std::string>& m_variables;
    size_t m_pos = 0;
    // Current nesting counted by nested(); the limit of 200 is checked on entry.
    int m_depth = 0;
    // Binary operators in the whole text, not per level; the limit is 10000.
    int m_operators = 0;
};

// ROUND(x, digits): x rounded to that many digits after the point (before it, for negative digits).
double roundToDigits(double x, double digits)
{
    // Fractional digit counts are cut toward zero. ROUND(3.14159, 2) uses scale 100: 314.159
    // rounds to 314, giving 3.14. Digits -2 gives scale 0.01, so 1234 gives 12.34, rounded to 12,
    // then 1200.
    const double scale = std::pow(10.0, std::trunc(digits));
    const double scaled = std::round(x * scale) / scale;
    // When scaling overflows to infinity or NaN, x is returned unchanged.
    return std::isfinite(scaled) ? scaled : x;
}

// Only one-argument functions come here; ROUND with a digits argument goes through roundToDigits.
double applyFunction(Function f, double x)
{
    switch (f) {
    case Function::Sin: return std::sin(x);
    case Function::Cos: return std::cos(x);
    case Function::Tan: return std::tan(x);
    case Function::Asin: return std::asin(x);
    case Function::Acos: return std::acos(x);
    case Function::Atan: return std::atan(x);
    case Function::Abs: return std::fabs(x);
    case Function::Exp: return std::exp(x);
    case Function::Ln: return std::log(x);
    case Function::Lg: return std::log10(x);
    case Function::Sqrt: return std::sqrt(x);
    case Function::Trunc: return std::trunc(x);
    case Function::Floor: return std::floor(x);
    case Function::Ceil: return std::ceil(x);
    case Function::Round: return std::round(x);
    // Zero, and NaN, give 0.
    case Function::Sgn: return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
    case Function::Neg: return -x;
    }
    return x;
}

// Doubles outside the 64-bit range (and NaN) become 0 rather than undefined behaviour.
int64_t toInteger(double v)
{
    // The bounds are plus and minus 2^63, excluded. The negated test also sends NaN to 0, since
    // every comparison with NaN is false.
    if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18))
        return 0;
    return static_cast<int64_t>(v);
}

// Shifting through unsigned avoids sign trouble on the way out; counts outside 0..63 give 0, so
// 1<<64 is 0.
int64_t shiftLeft(int64_t v, int64_t n)
{
    return n < 0 || n >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(v) << n);
}

int64_t shiftRight(int64_t v, int64_t n)
{
    // Counts outside 0..63 give the sign fill a full shift would produce: -1 for negative values,
    // 0 otherwise.
    return n < 0 || n >= 64 ? (v < 0 ? -1 : 0) : v >> n;
}

// Integer arithmetic wraps around like the hardware registers it describes.
int64_t wrap(uint64_t v)
{
    return static_cast<int64_t>(v);
}

// Evaluation goes one call deeper per level of the tree, and a variable may be worked out by another
// formula on the same stack, from the bottom of this one's tree: the levels under way on a thread are
// bounded together. One formula of the largest size fits, with room for short ones.
thread_local int t_levels = 0;
// This must stay above 10000 operators plus the parser's nesting limit of 200, so that one formula
// of the largest accepted size can be evaluated on its own.
const int kMaxLevels = 12000;

// Guard that counts one evaluation level on this thread for its lifetime; the destructor runs
// during exception unwinding too, so a throw deep in the tree leaves the count balanced.
class Level {
public:
    explicit Level(const std::string& text)
    {
        if (t_levels >= kMaxLevels) {
            // The message quotes at most the first 40 characters of the formula.
            const std::string start = text.size() > 40 ? text.substr(0, 40) + "..." : text;
            throw RUNTIME_EXCEPTION("Formula '%s': worked out with the formulas it is read through, it goes more "
                                    "than %d levels deep",
                                    start.c_str(), kMaxLevels);
        }
        ++t_levels;
    }
    ~Level() { --t_levels; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
};

// Evaluates the tree in doubles, one Level per node visited. Bitwise operators and shifts pass
// through toInteger, which cuts toward zero, and their result converts back.
double evalDouble(const Expr& e, const CFormula::Variables& vars, const std::string& text)
{
    const Level level(text);
    // The lambdas evaluate a child only when called, so the operators below can skip operands.
    auto A = [&] { return evalDouble(*e.a, vars, text); };
    auto B = [&] { return evalDouble(*e.b, vars, text); };
    switch (e.op) {
    case Op::Number:
    case Op::Constant: return e.number;
    case Op::Variable: return vars.asDouble(e.variable);
    case Op::Negate: return -A();
    case Op::Plus: return A();
    // A value like 2.7 becomes 2 first, so ~2.7 is -3.
    case Op::BitNot: return static_cast<double>(~toInteger(A()));
    // Only ROUND with a digits argument sets b.
    case Op::Call: return e.b ? roundToDigits(A(), B()) : applyFunction(e.function, A());
    // Only the chosen branch is evaluated, so a variable in the other branch is never read.
    case Op::Ternary: return A() != 0.0 ? B() : evalDouble(*e.c, vars, text);
    // The built-in || and && short-circuit, so B is not evaluated once A decides the result; both
    // results are 1.0 or 0.0.
    case Op::Or: return (A() != 0.0 || B() != 0.0) ? 1.0 : 0.0;
    case Op::And: return (A() != 0.0 && B() != 0.0) ? 1.0 : 0.0;
    case Op::BitOr: return static_cast<double>(toInteger(A()) | toInteger(B()));
    case Op::BitXor: return static_cast<double>(toInteger(A()) ^ toInteger(B()));
    case Op::BitAnd: return static_cast<double>(toInteger(A()) & toInteger(B()));
    case Op::Equal: return A() == B() ? 1.0 : 0.0;
    case Op::NotEqual: return A() != B() ? 1.0 : 0.0;
    case Op::Less: return A() < B() ? 1.0 : 0.0;
    case Op::LessEqual: return A() <= B() ? 1.0 : 0.0;
    case Op::Greater: return A() > B() ? 1.0 : 0.0;
    case Op::GreaterEqual: return A() >= B() ? 1.0 : 0.0;
    case Op::ShiftLeft: return static_cast<double>(shiftLeft(toInteger(A()), toInteger(B())));
    case Op::ShiftRight: return static_cast<double>(shiftRight(toInteger(A()), toInteger(B())));
    case Op::Add: return A() + B();
    case Op::Subtract: return A() - B();
    case Op::Multiply: return A() * B();
    // Unlike the integer evaluator, no zero check is made here.
    case Op::Divide: return A() / B();
    case Op::Modulo: return std::fmod(A(), B());
    case Op::Power: return std::pow(A(), B());
    }
    return 0.0;
}

// Evaluates the same tree in 64-bit integers, so results can differ from evalDouble: "7/2" gives 3
// here and 3.5 there. Addition, subtraction, multiplication and negation wrap modulo 2^64.
int64_t evalInteger(const Expr& e, const CFormula::Variables& vars, const std::string& text)
{
    const Level level(text);
    auto A = [&] { return evalInteger(*e.a, vars, text); };
    auto B = [&] { return evalInteger(*e.b, vars, text); };
    switch (e.op) {
    // Fractional literals are cut toward zero, so 2.9 counts as 2.
    case Op::Number: return e.isInteger ? e.integer : toInteger(e.number);
    case Op::Constant: return e.integer;
    case Op::Variable: return vars.asInteger(e.variable);
    // Negating through unsigned wraps instead of overflowing, so the smallest int64_t negates to
    // itself.
    case Op::Negate: return wrap(0 - static_cast<uint64_t>(A()));
    case Op::Plus: return A();
    case Op::BitNot: return ~A();
    case Op::Call:
        // Functions work on doubles; their result is cut toward zero.
        return toInteger(e.b ? roundToDigits(static_cast<double>(A()), static_cast<double>(B()))
                             : applyFunction(e.function, static_cast<double>(A())));
    // The condition is true for any nonzero value; only the chosen branch is evaluated.
    case Op::Ternary: return A() != 0 ? B() : evalInteger(*e.c, vars, text);
    case Op::Or: return (A() != 0 || B() != 0) ? 1 : 0;
    case Op::And: return (A() != 0 && B() != 0) ? 1 : 0;
    case Op::BitOr: return A() | B();
    case Op::BitXor: return A() ^ B();
    case Op::BitAnd: return A() & B();
    case Op::Equal: return A() == B() ? 1 : 0;
    case Op::NotEqual: return A() != B() ? 1 : 0;
    case Op::Less: return A() < B() ? 1 : 0;
    case Op::LessEqual: return A() <= B() ? 1 : 0;
    case Op::Greater: return A() > B() ? 1 : 0;
    case Op::GreaterEqual: return A() >= B() ? 1 : 0;
    case Op::ShiftLeft: return shiftLeft(A(), B());
    case Op::ShiftRight: return shiftRight(A(), B());
    case Op::Add: return wrap(static_cast<uint64_t>(A()) + static_cast<uint64_t>(B()));
    case Op::Subtract: return wrap(static_cast<uint64_t>(A()) - static_cast<uint64_t>(B()));
    case Op::Multiply: return wrap(static_cast<uint64_t>(A()) * static_cast<uint64_t>(B()));
    case Op::Divide:
    case Op::Modulo: {
        // Both operands are evaluated before the checks, and both throw on a zero divisor.
        // Otherwise C++ division truncates toward zero: -7/2 gives -3 and -7%2 gives -1.
        const int64_t a = A(), b = B();
        if (b == 0)
            throw RUNTIME_EXCEPTION("Formula '%s': division by zero", text.c_str());
        if (b == -1) // INT64_MIN / -1 overflows
            return e.op == Op::Divide ? wrap(0 - static_cast<uint64_t>(a)) : 0;
        return e.op == Op::Divide ? a / b : a % b;
    }
    case Op::Power: {
        const int64_t base = A(), exponent = B();
        // Negative exponents go through pow and truncation: 2**-1 gives 0.5, then 0, while
        // (-1)**-1 gives -1.
        if (exponent < 0)
            return toInteger(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
        uint64_t result = 1, factor = static_cast<uint64_t>(base);
        // Square-and-multiply over the exponent's bits, wrapping modulo 2^64. For 3**5, bit 1
        // multiplies result by 3 and factor becomes 9, bit 0 skips and factor becomes 81, bit 2
        // multiplies by 81, giving 243. Once the result is 0 it stays 0, so the loop stops early.
        for (int64_t n = exponent; n > 0 && result != 0; n >>= 1) {
            if (n & 1)
                result *= factor;
            factor *= factor;
        }
        return wrap(result);
    }
    }
    return 0;
}
} // namespace

// The parser writes the variable names straight into m_variables, so index i in the tree refers to
// m_variables[i]. A parse error throws out of the constructor, and no object is created.
CFormula::CFormula(const std::string& text) : m_text(text)
{
    Parser parser(m_text, m_variables);
    m_root = parser.parse();
    // Counts the nodes into m_size with an explicit stack instead of recursion, so even the
    // deepest accepted tree costs no extra call depth here.
    std::vector<const Expr*> stack{m_root.get()};
    while (!stack.empty()) {
        const Expr* e = stack.back();
        stack.pop_back();
        ++m_size;
        for (const Expr* child : {e->a.get(), e->b.get(), e->c.get()})
            if (child)
                stack.push_back(child);
    }
}

CFormula::~CFormula() = default;

// Evaluates the whole tree in doubles, reading variables through asDouble with the indices the
// parser assigned.
double CFormula::EvaluateDouble(const Variables& variables) const
{
    return evalDouble(*m_root, variables, m_text);
}

// Evaluates the whole tree in wrapping 64-bit integers, reading variables through asInteger;
// division or modulo by zero throws.
int64_t CFormula::EvaluateInteger(const Variables& variables) const
{
    return evalInteger(*m_root, variables, m_text);
}
} // namespace GenApi
