// A small parser over the language's expression levels; each operator is
// computed by the machine's own routine on a scratch context's stacks.
#include "evaluate.h"

#include <cctype>
#include <memory>

#include "board_reading.h"
#include "operators.h"
#include "writers.h"

namespace bsim {

namespace {

struct EvalError {
    std::string message;
    bool syntax = false;  // the text is no expression, whatever the names hold
};

// The names of a stopped run: in(N) and analog(N) read the board, as the
// program would, and so do the board's names (analog3); the rest are its
// variables.
class MachineNames : public NameSource {
public:
    MachineNames(const Inspector& inspector, const Machine& m, int thread, int frame)
        : inspector_(inspector), m_(m), thread_(thread), frame_(frame) {}

    // Tries in(N) and analog(N) first, then the program's variables, then the board's names. The
    // caller must pass why empty, because a non-empty why after board_function() means that the
    // read failed.
    std::optional<NameValue> value(const std::string& word, const std::vector<int>& args,
                                   std::string& why) const override {
        NameValue out;
        if (board_function(word, args, out, why)) return why.empty() ? std::optional<NameValue>(out) : std::nullopt;
        std::string lookup = word;
        // Puts the computed indexes back into text for the inspector: a with 1 and 2 becomes
        // a(1,2).
        if (!args.empty()) {
            lookup += "(";
            for (size_t k = 0; k < args.size(); ++k) lookup += (k ? "," : "") + std::to_string(args[k]);
            lookup += ")";
        }
        const std::optional<VarRef> ref = inspector_.find(m_, lookup, thread_, frame_, why);
        const BoardName* board = args.empty() ? find_board_name(word) : nullptr;
        if (!ref && board) {  // a board item no variable hides
            const BoardReading r = read_board_item(m_, *board);
            if (r.is_text) out.text = r.text;
            else out.number = int_value(r.number);
            // The failed variable search left its reason here; it no longer applies once the board
            // supplies the value.
            why.clear();
            return out;
        }
        if (!ref) return std::nullopt;
        out.ref = ref;
        if (ref->kind == kString) {
            out.text = inspector_.text(m_, *ref);
            if (!out.text) why = "'" + word + "' does not live now";
            return out.text ? std::optional<NameValue>(out) : std::nullopt;
        }
        const std::optional<Value> v = inspector_.number(m_, *ref);
        if (!v) {
            why = ref->kind == kArray ? "'" + word + "' is an array: give its index" : "'" + word + "' does not live now";
            return std::nullopt;
        }
        out.number = *v;
        return out;
    }

private:
    // Returns true when the word was a board function, even if the read failed; why then tells of
    // the failure. With another number of arguments the word is looked up as a variable.
    bool board_function(const std::string& word, const std::vector<int>& args, NameValue& out, std::string& why) const {
        std::string lower;
        for (char ch : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if ((lower == "in" || lower == "analog") && args.size() == 1) {
            const int v = lower == "in" ? RunState::input_level(m_, args[0]) : RunState::analog_level(m_, args[0]);
            // A negative level means that the channel does not exist; it gives the same message as
            // the machine's fault.
            if (v < 0) why = fault_message(Fault::NoSuchDevice);
            out.number = int_value(v);
            return true;
        }
        return false;
    }

    const Inspector& inspector_;
    const Machine& m_;
    int thread_, frame_;
};

// Recursive descent with one method for each level. Operands are pushed on the stack of a private
// Context and the operators work on its top, so the stopped machine is not touched. Each level
// leaves one more value on the stack than it found.
class Evaluator {
public:
    Evaluator(const NameSource& names, const std::string& text)
        : names_(names), text_(text), c_(std::make_unique<Context>()) {}

    // Works once per object: the position, counters and stack are not reset. An error at any depth
    // arrives here as an EvalError and ends the reading.
    EvalResult run() {
        EvalResult r;
        try {
            additive();
            blanks();
            // Text left over after a complete expression is an error: 1 2 stops with "unexpected
            // '2'".
            if (at_ < text_.size()) throw EvalError{"unexpected '" + text_.substr(at_) + "'", true};
            // After a complete expression just one value is left, at the bottom of the stack.
            const Value v = c_->stack[0];
            r.ok = true;
            if (v.kind == Kind::String) {
                r.value = quoted(c_->strings[0]);
                r.type = "string";
            } else {
                r.value = format_number(v);
                r.type = v.kind == Kind::Int ? "integer" : "double";
            }
            // A reference is given for a lone name such as x or a(3). x+1 has a value but no place
            // that could be followed or set.
            if (operands_ == 1 && operators_ == 0 && last_ref_) r.ref = last_ref_;
        } catch (const EvalError& e) {
            r.ok = false;
            r.error = e.message;
            syntax_error_ = e.syntax;
        }
        return r;
    }
    bool syntax_error() const { return syntax_error_; }

private:
    void blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }
    bool take(const char* op) {
        blanks();
        const std::string o(op);
        // at_ never passes the end of the text, so compare() does not throw; at the end itself it
        // simply finds no match.
        if (text_.compare(at_, o.size(), o) != 0) return false;
        // "<" is not the start of "<=" or "<>", ">" not of ">="
        if (o.size() == 1 && (o == "<" || o == ">") && at_ + 1 < text_.size() &&
            (text_[at_ + 1] == '=' || (o == "<" && text_[at_ + 1] == '>')))
            return false;
        at_ += o.size();
        return true;
    }
    void apply(uint8_t op) {
        ++operators_;
        check(binary_operator(*c_, op));
    }
    void check(Fault f) {
        if (f != Fault::None) throw EvalError{fault_message(f)};
    }

    // additive: multiplicative { (+|-) multiplicative }
    void additive() {
        // Looping makes equal operators group to the left: 9-3-2 is (9-3)-2, which is 4. As
        // comparisons sit further down, 2+3=5 is read as 2+(3=5).
        multiplicative();
        for (;;) {
            if (take("+")) { multiplicative(); apply(ADD); }
            else if (take("-")) { multiplicative(); apply(SUB); }
            else return;
        }
    }
    // multiplicative: comparison { (*|/|%) comparison }; % is >= as in the program
    void multiplicative() {
        comparison();
        for (;;) {
            if (take("*")) { comparison(); apply(MUL); }
            else if (take("/")) { comparison(); apply(DIV); }
            else if (take("%")) { comparison(); apply(GE); }
            else return;
        }
    }
    // comparison: logical [ op power ], at most one
    void comparison() {
        // One comparison at most, with a power on its right: 1=2=2 stops at the second sign with
        // "unexpected '= 2'".
        logical();
        static const std::pair<const char*, uint8_t> ops[] = {{"<=", LE}, {">=", GE}, {"<>", NE},
                                                              {"=", EQ},  {"<", LT},  {">", GT}};
        for (const auto& [text, op] : ops)
            if (take(text)) {
                power();
                apply(op);
                return;
            }
    }
    // logical: power [ (&| |!) power ], at most one
    void logical() {
        // Binds tighter than comparison and multiplication: 2*3&1 is read as 2*(3&1).
        power();
        static const std::pair<const char*, uint8_t> ops[] = {{"&", AND}, {"|", OR}, {"!", XOR}};
        for (const auto& [text, op] : ops)
            if (take(text)) {
                power();
                apply(op);
                return;
            }
    }
    // power: unary [ ^ power ], right to left
    void power() {
        // The right side calls power() again, so 2^3^2 is 2^(3^2), which is 512.
        unary();
        if (take("^")) {
            // Bounds the recursion of a long chain of ^. The count is not restored on a throw,
            // which is harmless as the evaluator ends there.
            if (++depth_ > 64) throw EvalError{"expression too deep"};
            power();
            --depth_;
            apply(POW);
        }
    }
    void unary() {
        // The sign applies to the operand before ^ does: -2^2 is (-2)^2, which is 4. A second sign
        // is refused, since operand() does not accept a minus.
        if (take("-")) {
            operand();
            ++operators_;
            check(negate(*c_));
            return;
        }
        operand();
    }

    void push(const Value& v) {
        // Tested before the write, because sp is the next free slot and kStackSize is already
        // outside the array.
        if (c_->sp >= kStackSize) throw EvalError{"expression too deep"};
        c_->stack[static_cast<size_t>(c_->sp++)] = v;
    }
    void push_text(const std::string& t) {
        if (c_->sp >= kStackSize) throw EvalError{"expression too deep"};
        push_string(*c_) = t;
    }

    void operand() {
        blanks();
        // Parentheses and indexes come back through here, so the count limits how deeply they
        // nest; it is taken back once the operand is complete.
        if (++depth_ > 64) throw EvalError{"expression too deep"};
        ++operands_;
        if (at_ >= text_.size()) throw EvalError{"an operand is missing at the end", true};
        const char ch = text_[at_];
        if (ch == '(') {
            ++at_;
            const int before = operands_;
            additive();
            if (!take(")")) throw EvalError{"')' expected", true};
            operands_ = before + 1;
            // Counts as an operator, so (x) gives a value without a reference.
            ++operators_;
        } else if (ch == '"') {
            // There are no escapes: the next double quote ends the text.
            size_t end = text_.find('"', at_ + 1);
            if (end == std::string::npos) throw EvalError{"text not closed by a double quote", true};
            push_text(text_.substr(at_ + 1, end - at_ - 1));
            at_ = end + 1;
        } else if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.') {
            number();
        } else if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' || ch == '#') {
            name();
        } else {
            throw EvalError{std::string("unexpected '") + ch + "'", true};
        }
        --depth_;
    }

    void number() {
        const size_t start = at_;
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
        const std::string t = text_.substr(start, at_ - start);
        // The dot alone decides the type: 5 is an integer, while 5.0 and .5 are doubles.
        if (t.find('.') != std::string::npos) push(double_value(std::strtod(t.c_str(), nullptr)));
        else push(int_value(low32(std::strtoll(t.c_str(), nullptr, 10))));
    }

    int index_value() {
        // The index is a full expression whose result lies on top of operands still waiting below.
        // It must be popped, or the operator that follows the name would take it for one of its
        // own.
        additive();
        const Value v = c_->stack[static_cast<size_t>(c_->sp - 1)];
        if (v.kind == Kind::String) throw EvalError{"an index must be a number"};
        pop_value(*c_);
        return as_int(v);
    }

    void name() {
        const size_t start = at_;
        // Dots and # belong to the word, so slow.n and #a1 each reach the name source in one
        // piece.
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
                                      text_[at_] == '.' || text_[at_] == '#'))
            ++at_;
        std::string word = text_.substr(start, at_ - start);
        std::vector<int> args;
        blanks();
        if (at_ < text_.size() && text_[at_] == '(') {
            ++at_;
            const int before = operands_;
            do args.push_back(index_value());
            while (take(","));
            if (!take(")")) throw EvalError{"')' expected", true};
            // Operands inside the indexes do not count, so a(i) is still a lone name.
            operands_ = before;
        }
        std::string why;
        const std::optional<NameValue> v = names_.value(word, args, why);
        // Not marked as a syntax error: the form is fine, but the name has no value now.
        if (!v) throw EvalError{why};
        // Set after the indexes have been read, so a(i) ends with the reference of a, not that of
        // i.
        last_ref_ = v->ref;
        if (v->text) push_text(*v->text);
        else push(v->number);
    }

    const NameSource& names_;
    const std::string& text_;
    std::unique_ptr<Context> c_;
    size_t at_ = 0;
    int depth_ = 0;
    int operands_ = 0, operators_ = 0;
    std::optional<VarRef> last_ref_;
    bool syntax_error_ = false;
};

}  // namespace

EvalResult evaluate_names(const std::string& expression, const NameSource& names) {
    if (expression.find_first_not_of(" \t") == std::string::npos) {
        EvalResult r;
        r.error = "empty expression";
        return r;
    }
    // The evaluator keeps references to both arguments, which is enough because it is gone before
    // this returns.
    return Evaluator(names, expression).run();
}

EvalResult evaluate_expression(const Inspector& inspector, const Machine& m, const std::string& expression, int thread,
                               int frame) {
    // The temporary name source lives until the call has returned, as the evaluator needs.
    return evaluate_names(expression, MachineNames(inspector, m, thread, frame));
}

namespace {

// Every name a number, for reading an expression's form alone.
class AnyNames : public NameSource {
public:
    // Accepts any word with any indexes, so an unknown name is no reason to refuse the text.
    std::optional<NameValue> value(const std::string&, const std::vector<int>&, std::string&) const override {
        return NameValue{};
    }
};

}  // namespace

// Runs the evaluator on made-up values and reports errors of form alone: "1 +" gives a message,
// while a fault in computing with those values gives "".
std::string expression_syntax_error(const std::string& expression) {
    if (expression.find_first_not_of(" \t") == std::string::npos) return "empty expression";
    const AnyNames names;
    Evaluator reader(names, expression);
    const EvalResult r = reader.run();
    return !r.ok && reader.syntax_error() ? r.error : "";
}

bool is_true(const EvalResult& r) {
    // A condition that failed or gave text counts as not met.
    if (!r.ok || r.type == "string") return false;
    // Compares the formatted number, so any numeric result not shown as 0, including a negative
    // one, is true.
    return r.value != "0";
}

}  // namespace bsim
