// Differential test of expressions: random expressions over every operator,
// type and precedence level are compiled by the compiler core and run by the
// simulator, and what they print is compared with an evaluator written here
// from the documented rules: the precedence ladder (comparisons and logical
// operators bind tighter than "*" and "+"), 32-bit wrapping integers, doubles
// for mixed operands, truncating integer division, division by zero an error,
// "%" the same byte as ">=", "!" exclusive or, stores converting to the
// variable's type.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>

#include "sim_helper.h"

namespace {

// ---------------------------------------------------------------------------
// The evaluator's values and rules

struct Val {
    // kind says which of the fields below carries the value; the make_ functions fill that one and
    // leave the rest at their defaults. A Val declared without a value is therefore the integer 0.
    enum Kind { Int, Real, Text } kind = Int;
    int32_t i = 0;
    double d = 0;
    std::string s;
};

// Thrown by apply() from any depth of the parser and caught in check(), so one zero divisor
// anywhere settles the outcome of the whole expression.
struct DivisionByZero {};

// Takes 64 bits so that callers can add or subtract without signed overflow, then keeps the low
// 32: 2147483647 + 1 arrives as 2147483648 and leaves as -2147483648.
Val make_int(int64_t v) {
    Val x;
    x.i = static_cast<int32_t>(static_cast<uint32_t>(v));
    return x;
}
Val make_real(double d) {
    Val x;
    x.kind = Val::Real;
    x.d = d;
    return x;
}
Val make_text(std::string s) {
    Val x;
    x.kind = Val::Text;
    x.s = std::move(s);
    return x;
}

// Every 32-bit integer is exact in a double, so promoting the integer side of a mixed operation
// loses nothing.
double real_of(const Val& v) { return v.kind == Val::Int ? v.i : v.d; }

// A double as an integer: toward zero, NaN as 0, saturated to 64 bits, low 32 kept.
int32_t int_of(const Val& v) {
    if (v.kind == Val::Int) return v.i;
    // NaN has to be tested first, because it fails both comparisons and would reach the cast,
    // which is undefined for it. The limits of 9.2e18 lie just inside the 64-bit range, so what
    // remains can be cast.
    int64_t t = std::isnan(v.d) ? 0 : v.d >= 9.2e18 ? INT64_MAX : v.d <= -9.2e18 ? INT64_MIN : static_cast<int64_t>(v.d);
    // Saturation comes before the cut to 32 bits, so 1e300 becomes INT64_MAX and then -1, while
    // -1e300 becomes INT64_MIN and then 0.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(t)));
}

// Squares and multiplies in unsigned arithmetic, where overflow wraps. For 3 ^ 5 the exponent bits
// 101 multiply in 3 and then 81, giving 243. A negative exponent would be read as a huge unsigned
// one, so apply() sends those to std::pow; exponent 0 gives 1.
int32_t wrapped_power(int32_t base, int32_t exponent) {
    uint32_t result = 1, b = static_cast<uint32_t>(base);
    for (uint32_t e = static_cast<uint32_t>(exponent); e; e >>= 1, b *= b)
        if (e & 1) result *= b;
    return static_cast<int32_t>(result);
}

// The kind of the left operand alone selects the string rules, and there any operator other than
// "+" and "=" is answered as "<>". Numbers use integer rules when both sides are integers and
// double rules otherwise.
Val apply(const std::string& op, const Val& a, const Val& b) {
    if (a.kind == Val::Text) {
        if (op == "+") return make_text(a.s + b.s);
        if (op == "=") return make_int(a.s == b.s);
        return make_int(a.s != b.s);
    }
    const bool ints = a.kind == Val::Int && b.kind == Val::Int;
    if (op == "&" || op == "|" || op == "!") {
        // Doubles are truncated before the bits are combined, so 6.9 & 3 is 6 & 3, which is 2.
        const int32_t x = int_of(a), y = int_of(b);
        return make_int(op == "&" ? (x & y) : op == "|" ? (x | y) : (x ^ y));
    }
    const double x = real_of(a), y = real_of(b);
    // Widened so that sums, differences and quotients of 32-bit values fit: -2147483648 / -1 is
    // 2147483648 here and wraps back in make_int. For a double operand these hold 0, so they are
    // read only under ints.
    const int64_t p = a.i, q = b.i;
    if (op == "=") return make_int(ints ? p == q : x == y);
    if (op == "<>") return make_int(ints ? p != q : x != y);
    if (op == "<") return make_int(ints ? p < q : x < y);
    if (op == ">") return make_int(ints ? p > q : x > y);
    if (op == "<=") return make_int(ints ? p <= q : x <= y);
    if (op == ">=" || op == "%") return make_int(ints ? p >= q : x >= y);
    if (op == "/") {
        // Tested before dividing, for doubles too: 1.5 / 0 is an error here and not the infinity
        // that C++ arithmetic would give.
        if (ints ? q == 0 : y == 0) throw DivisionByZero{};
        return ints ? make_int(p / q) : make_real(x / y);
    }
    if (op == "^") {
        // A negative exponent leaves the integers even when both operands are integers: 2 ^ -1 is
        // 0.5.
        if (ints && q >= 0) return make_int(wrapped_power(a.i, b.i));
        return make_real(std::pow(x, y));
    }
    if (op == "+") return ints ? make_int(p + q) : make_real(x + y);
    if (op == "-") return ints ? make_int(p - q) : make_real(x - y);
    // What is left is "*". The unsigned product keeps the low 32 bits: 65535 * 65535 is
    // 4294836225, which reads back as -131071.
    return ints ? make_int(static_cast<int64_t>(static_cast<uint32_t>(p) * static_cast<uint32_t>(q))) : make_real(x * y);
}

// Gives the text the simulator is expected to print. Doubles keep six significant digits, so a
// difference further down does not show in the comparison.
std::string shown(const Val& v) {
    char buf[64];
    if (v.kind == Val::Text) return v.s;
    if (v.kind == Val::Int) std::snprintf(buf, sizeof buf, "%" PRId32, v.i);
    else std::snprintf(buf, sizeof buf, "%.6g", v.d);
    return buf;
}

// ---------------------------------------------------------------------------
// The evaluator's parser: the documented ladder over the expression text

struct Variable {
    const char* name;
    const char* type;
    const char* init;
    Val value;  // as a load gives it back
};

// init is the text program() assigns and value is what the evaluator uses, so the two must agree
// after conversion to the type. 200 fits a byte, -1234 fits 16 bits, and 1.5 and -2.25 are exact
// in binary.
const Variable kVariables[] = {
    {"vb", "byte", "200", make_int(200)},       {"vi", "int", "-1234", make_int(-1234)},
    {"vl", "long", "100000", make_int(100000)}, {"vf", "float", "1.5", make_real(1.5)},
    {"vd", "double", "-2.25", make_real(-2.25)},
};
// Both program() and Evaluator::operand() take the content of sv from here, which keeps the two
// sides in step.
const char* const kText = "hello";  // the string variable sv

// A recursive descent over the tokens, one method per precedence level, each calling the next
// tighter one for its operands. at_ only moves forward, so an object evaluates its expression
// once.
class Evaluator {
public:
    explicit Evaluator(const std::string& text) {
        for (size_t i = 0; i < text.size();) {
            if (text[i] == ' ') {
                ++i;
            } else if (text[i] == '"') {
                // Strings must be closed. The quotes stay in the token, which is how operand()
                // tells the string "vb" from the variable vb.
                size_t end = text.find('"', i + 1);
                tokens_.push_back(text.substr(i, end - i + 1));
                i = end + 1;
            } else if (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '.') {
                size_t end = i;
                while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
                tokens_.push_back(text.substr(i, end - i));
                i = end;
            } else {
                // The two-character comparisons are tried first, or "<=" would split into "<" and
                // "=". On the last character substr returns just that one, which matches no pair.
                const std::string two = text.substr(i, 2);
                const bool pair = two == "<=" || two == ">=" || two == "<>";
                tokens_.push_back(text.substr(i, pair ? 2 : 1));
                i += pair ? 2 : 1;
            }
        }
    }
    Val value() { return sum(); }

private:
    // Past the last token this returns empty_, which equals no operator, so the levels simply stop
    // there.
    const std::string& peek() const { return at_ < tokens_.size() ? tokens_[at_] : empty_; }
    // at() throws if the text ends where a token is still needed, so a malformed expression does
    // not read past the vector.
    std::string take() { return tokens_.at(at_++); }
    bool is(const char* t) const { return peek() == t; }

    // The loop folds from the left: 1 - 2 - 3 is (1 - 2) - 3, which is -4.
    Val sum() {
        Val v = product();
        while (is("+") || is("-")) {
            const std::string op = take();
            v = apply(op, v, product());
        }
        return v;
    }
    // Operands are whole relations, and "%" compares at this level: 7 % 3 * 2 is (7 >= 3) * 2,
    // which is 2.
    Val product() {
        Val v = relation();
        while (is("*") || is("/") || is("%")) {
            const std::string op = take();
            v = apply(op, v, relation());
        }
        return v;
    }
    // At most one logical operator and then one comparison, in that order, hence if and not while.
    // 12 & 10 = 8 compares 8 with 8 and gives 1, and 1 + 2 = 3 is 1 + (2 = 3), which is 1.
    Val relation() {
        Val v = power();
        if (is("&") || is("|") || is("!")) {
            const std::string op = take();
            v = apply(op, v, power());
        }
        if (is("=") || is("<") || is(">") || is("<=") || is(">=") || is("<>")) {
            const std::string op = take();
            v = apply(op, v, power());
        }
        return v;
    }
    // Recursing for the right operand groups from the right: 2 ^ 3 ^ 2 is 2 ^ 9, which is 512. The
    // sign belongs to unary(), so -2 ^ 2 is 4.
    Val power() {
        Val v = unary();
        if (is("^")) {
            take();
            v = apply("^", v, power());
        }
        return v;
    }
    Val unary() {
        if (!is("-")) return operand();
        take();
        Val v = operand();
        // Subtracting in unsigned arithmetic lets -2147483648 negate to itself, where the signed
        // negation would overflow.
        if (v.kind == Val::Int) v.i = static_cast<int32_t>(0u - static_cast<uint32_t>(v.i));
        else v.d = -v.d;
        return v;
    }
    // Entered with the name already taken and at_ on the opening parenthesis. Arguments that are
    // absent stay integer 0.
    Val call(const std::string& name) {
        take();  // (
        Val a = sum();
        Val b, c;
        // No level knows "," as an operator, so sum() stops in front of it.
        if (is(",")) take(), b = sum();
        if (is(",")) take(), c = sum();
        take();  // )
        if (name == "sin") return make_real(std::sin(real_of(a)));
        if (name == "cos") return make_real(std::cos(real_of(a)));
        if (name == "atan") return make_real(std::atan(real_of(a)));
        if (name == "len") return make_int(static_cast<int64_t>(a.s.size()));
        // Read as unsigned, so bytes above 127 do not come out negative.
        if (name == "asc") return make_int(a.s.empty() ? 0 : static_cast<unsigned char>(a.s[0]));
        if (name == "str") return make_text(shown(a));
        if (name == "chr") return make_text(std::string(1, static_cast<char>(int_of(a) & 0xFF)));
        const int64_t n = int_of(b), size = static_cast<int64_t>(a.s.size());
        // Counts are clamped to the length: left("hello", 9) is the whole string, and
        // right("hello", 3) starts at 5 - 3 = 2 and gives "llo".
        if (name == "left") return make_text(a.s.substr(0, static_cast<size_t>(std::clamp<int64_t>(n, 0, size))));
        if (name == "right") return make_text(a.s.substr(static_cast<size_t>(size - std::clamp<int64_t>(n, 0, size))));
        // The remaining name is mid, whose positions count from 1, with smaller ones taken as 1:
        // mid("hello", 2, 3) starts at offset 1 and gives "ell".
        const int64_t from = std::max<int64_t>(n, 1) - 1, count = int_of(c);
        // Has to precede substr, which throws for a start beyond the end and would read a negative
        // count as a huge one.
        if (from >= size || count <= 0) return make_text("");
        return make_text(a.s.substr(static_cast<size_t>(from), static_cast<size_t>(std::min(count, size - from))));
    }
    Val operand() {
        const std::string t = take();
        if (t == "(") {
            Val v = sum();
            take();
            return v;
        }
        if (t[0] == '"') return make_text(t.substr(1, t.size() - 2));
        // The decimal point decides the kind, so 3.0 is a double and 3 an integer; this changes
        // what "/" and "^" do with it.
        if (std::isdigit(static_cast<unsigned char>(t[0])))
            return t.find('.') != std::string::npos ? make_real(std::stod(t)) : make_int(std::stoll(t));
        if (t == "sv") return make_text(kText);
        for (const Variable& v : kVariables)
            if (t == v.name) return v.value;
        // A token that is no parenthesis, literal or variable is taken as a function name.
        return call(t);
    }

    std::vector<std::string> tokens_;
    size_t at_ = 0;
    std::string empty_;
};

// The value a store into a variable of `type` keeps, read back.
Val stored(const std::string& type, const Val& v) {
    // Integer types go through int_of first, so a double is truncated and saturated before it is
    // narrowed: 1e300 becomes -1 and then 255 in a byte.
    if (type == "byte") return make_int(int_of(v) & 0xFF);
    // int keeps 16 bits with sign: 40000 is stored as -25536.
    if (type == "int") return make_int(static_cast<int16_t>(static_cast<uint16_t>(int_of(v))));
    if (type == "long") return make_int(int_of(v));
    if (type == "float") return make_real(static_cast<float>(real_of(v)));
    return make_real(real_of(v));
}

// ---------------------------------------------------------------------------
// The generator: text along the compiler's grammar, numbers and strings apart

class Generator {
public:
    // A fixed seed repeats the same expressions on each run. The standard fixes the engine's
    // sequence but not how the distribution maps it, so another standard library may produce
    // others.
    explicit Generator(uint32_t seed) : rng_(seed) {}
    std::string number(int depth) { return sum(depth); }
    std::string text(int depth) {
        // Beyond depth 2 the choice is a literal or sv, which ends the recursion.
        switch (pick(depth > 2 ? 2 : 7)) {
            case 0: return "\"" + std::string(1 + pick(3), static_cast<char>('a' + pick(26))) + "\"";
            case 1: return "sv";
            case 2: case 3: return text(depth + 1) + " + " + text(depth + 1);
            case 4: return "str(" + number(depth + 1) + ")";
            case 5: return "chr(" + std::to_string(65 + pick(26)) + ")";
            default: {
                const char* f[] = {"left", "right", "mid"};
                const std::string name = f[pick(3)];
                // The numbers run from 0 to 6, so they also hit position 0, empty results and
                // counts beyond the string's end.
                std::string args = text(depth + 1) + ", " + small();
                if (name == "mid") args += ", " + small();
                return name + "(" + args + ")";
            }
        }
    }

private:
    // n must be at least 1, since n - 1 wraps for 0.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
    std::string small() { return std::to_string(pick(7)); }
    std::string literal() {
        static const char* const ints[] = {"0", "1", "2", "3", "7", "10", "255", "300", "65535", "2147483647"};
        static const char* const reals[] = {"0.5", "2.5", "1.25", "3.0", "0.1", "1000.75"};
        // Two of three literals are integers. The bounds 10 and 6 are the lengths of the arrays
        // and must change with them.
        return pick(3) ? ints[pick(10)] : reals[pick(6)];
    }
    // Later terms go one level deeper and stop beyond depth 2, which keeps the expression from
    // growing without end. The first term keeps its depth down to operand(), where parentheses and
    // calls add one.
    std::string sum(int depth) {
        std::string s = product(depth);
        for (unsigned n = depth > 2 ? 0 : pick(3); n; --n) s += (pick(2) ? " + " : " - ") + product(depth + 1);
        return s;
    }
    std::string product(int depth) {
        static const char* const ops[] = {" * ", " / ", " % "};
        std::string s = relation(depth);
        for (unsigned n = depth > 2 ? 0 : pick(3); n; --n) s += ops[pick(3)] + relation(depth + 1);
        return s;
    }
    std::string relation(int depth) {
        static const char* const logic[] = {" & ", " | ", " ! "};
        static const char* const cmp[] = {" = ", " < ", " > ", " <= ", " >= ", " <> "};
        std::string s = power(depth);
        // The same order and count as Evaluator::relation(): one logical operator at most, then
        // one comparison at most.
        if (pick(4) == 0) s += logic[pick(3)] + power(depth + 1);
        if (pick(4) == 0) s += cmp[pick(6)] + power(depth + 1);
        return s;
    }
    std::string power(int depth) {
        std::string s = unary(depth);
        // Writes a single "^", so a chain such as 2 ^ 3 ^ 2 without parentheses is left to the
        // fixed list of expressions.
        if (pick(6) == 0) s += " ^ " + (pick(2) ? small() : unary(depth + 1));
        return s;
    }
    std::string unary(int depth) { return (pick(5) == 0 ? "-" : "") + operand(depth); }
    std::string operand(int depth) {
        // Beyond depth 3 the choice is a literal or a variable, the end of every branch.
        switch (depth > 3 ? pick(2) : pick(8)) {
            case 0: return literal();
            case 1: return kVariables[pick(5)].name;
            case 2: case 3: return "(" + sum(depth + 1) + ")";
            case 4: {
                const char* f[] = {"sin", "cos", "atan"};
                return std::string(f[pick(3)]) + "(" + sum(depth + 1) + ")";
            }
            case 5: return (pick(2) ? "len(" : "asc(") + text(depth + 1) + ")";
            default: return literal();
        }
    }

    std::mt19937 rng_;
};

// ---------------------------------------------------------------------------

constexpr size_t kTextCapacity = 40;  // of sv

// The program: the variables with their values, then one statement that
// prints the expression or stores it into `target` and prints that.
std::string program(const std::string& expression, const std::string& target, const std::string& type) {
    std::string p = "dim sv(" + std::to_string(kTextCapacity) + ") string\n";
    for (const Variable& v : kVariables) p += std::string("var ") + v.name + " " + v.type + "\n";
    // A string result goes into sv, which the first line already declares; other targets need a
    // declaration of their own.
    if (!target.empty() && type != "string") p += "var " + target + " " + type + "\n";
    p += "main:\nsv = \"" + std::string(kText) + "\"\n";
    for (const Variable& v : kVariables) p += std::string(v.name) + " = " + v.init + "\n";
    if (target.empty()) return p + "print " + expression + "\n";
    return p + target + " = " + expression + "\nprint " + target + "\n";
}

void check(const std::string& expression, const std::string& target, const std::string& type) {
    std::string printed, fault;
    try {
        Val v = Evaluator(expression).value();
        if (!target.empty() && type != "string") v = stored(type, v);
        // The limit belongs to the store: a longer string that is printed directly is no error.
        if (v.kind == Val::Text && !target.empty() && v.s.size() > kTextCapacity) fault = "string too long for its variable";
        printed = shown(v);
    } catch (const DivisionByZero&) {
        fault = "division by zero";
    }
    const std::string source = program(expression, target, type);
    simtest::Run r = simtest::run_source(source);
    // When an error is expected its text alone is compared, as no value reaches the print
    // statement.
    if (!fault.empty()) {
        EXPECT_EQ(r.result.fault, fault) << source << r.log;
        return;
    }
    EXPECT_EQ(r.result.reason, bsim::EndReason::MainEnded) << source << r.log;
    EXPECT_EQ(r.serial(), std::vector<std::string>{printed}) << source;
}

TEST(Expressions, PrecedenceAndOperatorsAsDocumented) {
    // The operands include results that need 32 bits, such as vb * vb * vb * vb with 1600000000,
    // the quotient that overflows, and a divisor that is zero only once vl is known.
    for (const char* e : {"1 + 2 = 3", "2 * 3 > 5", "-2 ^ 2", "2 ^ 3 ^ 2", "7 % 3 * 2", "12 & 10 = 8", "1 - 2 - 3",
                          "8 / 2 / 2", "1 + 2 * 3 < 4", "5 ! 1 + 1", "-7 / 2", "vb * vb * vb * vb", "vf / 0.5",
                          "2147483647 + 1", "(0 - 2147483647 - 1) / (0 - 1)", "10 / (vl - 100000)", "1.5 / 0"})
        check(e, "", "");
}

TEST(Expressions, RandomNumbersMatchTheEvaluator) {
    Generator gen(20261224);
    const char* types[] = {"byte", "int", "long", "float", "double"};
    for (int n = 0; n < 400; ++n) {
        const std::string e = gen.number(0);
        // One case in three is printed unstored. As 3 and 5 share no factor, the stored ones still
        // go through each of the five types.
        if (n % 3 == 0) check(e, "", "");
        else check(e, "r", types[n % 5]);
    }
}

TEST(Expressions, RandomStringsMatchTheEvaluator) {
    Generator gen(7);
    for (int n = 0; n < 150; ++n) {
        const std::string e = gen.text(0);
        // Even cases store into sv, which the expression may also read, so the old content must
        // last until the new string is built.
        check(e, n % 2 ? "" : "sv", "string");
    }
}

}  // namespace
