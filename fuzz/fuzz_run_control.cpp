// libFuzzer target for run control: a fixed program with tasks, a function,
// an array, a string and serial input, driven by the input bytes as a
// debugger would drive it, hostile parts included: commands of every kind
// with a budget, breakpoints with conditions, hit conditions and log
// messages made of input text, data breakpoints and watches by name,
// expressions, writes through references taken from the run or made up,
// inputs and serial text. Every call must return; a stop that says the run
// ended must agree with ended().
#include <cstdint>
#include <string>
#include <vector>

#include "compiler.h"
#include "fuzz_checks.h"
#include "run_control.h"

namespace {

// With nothing changed from outside, the loop fills a(0) to a(4) with 0, 2, 4, 6, 8, so total is
// 20 when d is computed. The later "input k" then depends on serial text, and a k of 0 makes 100 /
// k divide by zero while "on error goto fix" is set.
const char kProgram[] =
    "var total long\r\nvar k long\r\nvar d double\r\ndim a(5) long\r\ndim m(2,3) int\r\ndim s(8) string\r\n"
    "function twice(x long) long\r\n  var r long\r\n  r = x * 2\r\nreturn r\r\n"
    "task blink\r\nvar n long\r\nrepeat\r\n  n = n + 1\r\n  out 1, n & 1\r\n  waitms 1\r\nuntil 0\r\nend\r\n"
    "main:\r\non error goto fix\r\nstart blink\r\ns = \"go\"\r\nfor k = 0 to 4\r\n  a(k) = twice(k)\r\n"
    "  total = total + a(k)\r\nnext\r\nd = total / 3.0\r\ninput k\r\ntotal = 100 / k\r\nprint total\r\n"
    "fix:\r\nprint \"fixed\"\r\nwaitms 5\r\n";

// The program is compiled on the first call only. Later inputs share the same constant result, so
// the cost of compiling isn't paid for each of them.
const bsim::RunInputs& inputs() {
    static const bsim::RunInputs in = [] {
        bc::CompileOptions options;
        options.debug_map = true;
        // Naming the program "p" makes the compiler ask for "p.kvb". Any other name gets no text,
        // so nothing is read from disk.
        bc::CompileResult r = bc::compile({"p"}, [](const std::string& name) -> bc::FileText {
            if (name == "p.kvb") return std::string(kProgram);
            return std::nullopt;
        }, options);
        if (r.status != 0) violation("the fixed program does not compile:\n" + r.console);
        bsim::RunInputs i;
        i.image = r.image;
        i.info = r.info;
        i.source = r.source;
        i.map = r.debug_map;
        i.pause_at_limits = true;
        i.options.max_steps = 50000;
        return i;
    }();
    return in;
}

class Null : public bsim::EventSink {
public:
    void event(const bsim::Event&) override {}
};

// Reads the input a byte or a short text at a time.
struct Reader {
    // Past the end of the input byte() gives 0, and so number() gives 0 and text() an empty
    // string. The cases below can therefore read their operands without checking what is left.
    const uint8_t* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // A signed byte scaled by 1 to 256: the range is -32768 to 32512, small values and negative
    // ones included.
    int number() { return static_cast<int8_t>(byte()) * (1 + byte()); }
    std::string text() {
        const size_t n = byte() % 24;
        std::string t;
        for (size_t k = 0; k < n && at < size; ++k) t += static_cast<char>(data[at++]);
        return t;
    }
};

// The draws below use % 11, the length of this list, so a name added or removed must change them
// too. "nosuch" is declared nowhere in the program, which exercises the failed lookup.
const char* const kNames[] = {"total", "k", "d", "a(2)", "m(1,2)", "s", "blink.n", "twice.r", "twice.x", "a", "nosuch"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared before the run that is opened on it, so it is destroyed after it.
    Null null;
    bsim::OpenResult opened = bsim::open_run(inputs(), null);
    if (!opened.run) violation("the fixed program does not open");
    bsim::RunControl& run = *opened.run;
    Reader in{data, size};
    // Filled by cases 6 and 7 and used by case 8. References stay here across resumes, so one may
    // be used after its frame has been left.
    std::vector<bsim::VarRef> refs;
    int commands = 0;
    // Only resumes count towards the 64. The other operations are bounded by the input, as each
    // takes at least its selecting byte.
    while (in.more() && commands < 64) {
        switch (in.byte() % 14) {
            case 0:
            case 1:
            case 2: {
                bsim::Command c;
                c.action = static_cast<bsim::Action>(in.byte() % 10);
                c.thread = in.byte() % 3;
                c.time = static_cast<bsim::Micros>(in.byte()) * 500;
                c.count = in.byte() * 10;
                // From 1 to 5101, never 0.
                c.budget = 1 + in.byte() * 20;
                const bsim::Stop stop = run.resume(c);
                ++commands;
                if (stop.ended != run.ended()) violation("a stop's ended differs from ended()");
                break;
            }
            case 3: {
                bsim::LineBreakpoint b;
                b.file = in.byte() % 2 ? "p.kvb" : in.text();
                // The program has 33 lines, so 0 and 34 to 39 ask for a breakpoint outside it.
                b.line = in.byte() % 40;
                if (in.byte() % 2) b.condition = in.text();
                if (in.byte() % 2) b.hit_condition = in.text();
                if (in.byte() % 3 == 0) b.log_message = in.text();
                run.set_breakpoints(b.file, {b});
                break;
            }
            case 4: {
                bsim::DataBreakpoint d;
                d.name = in.byte() % 2 ? kNames[in.byte() % 11] : in.text();
                if (in.byte() % 2) d.condition = in.text();
                run.set_data_breakpoints({d});
                break;
            }
            case 5: run.set_watches({kNames[in.byte() % 11], in.text()}); break;
            case 6: {
                // Both numbers start at -1, so values below the first valid index are tried as
                // well.
                const bsim::EvalResult r = run.evaluate(in.byte() % 2 ? kNames[in.byte() % 11] : in.text(), in.byte() % 12 - 1,
                                                        in.byte() % 4 - 1);
                if (r.ref) refs.push_back(*r.ref);
                break;
            }
            case 7:
                for (const bsim::ThreadInfo& t : run.threads())
                    for (const bsim::FrameInfo& f : run.stack(t.id))
                        for (const bsim::VarInfo& v : run.variables(bsim::Scope::Locals, t.id, f.index)) refs.push_back(v.ref);
                for (bsim::Scope scope : {bsim::Scope::Globals, bsim::Scope::Board})
                    for (const bsim::VarInfo& v : run.variables(scope, 0, 0)) refs.push_back(v.ref);
                run.board();
                break;
            case 8: {
                // The empty check also keeps the modulo from dividing by zero.
                bsim::VarRef r = refs.empty() ? bsim::VarRef{} : refs[in.byte() % refs.size()];
                // One selecting byte in four replaces these fields with input values, which makes
                // a reference the run never handed out.
                if (in.byte() % 4 == 0) {
                    r.kind = in.byte();
                    r.index = in.number();
                    r.frame = in.number();
                    r.thread = in.number();
                    r.size1 = in.number();
                }
                if (in.byte() % 2) run.set_value(r, in.text());
                else run.children(r, in.number(), in.number());
                break;
            }
            case 9: run.set_input(in.byte() % 20, in.byte() % 2); break;
            case 10: run.set_analog(in.byte() % 20, in.number()); break;
            case 11: run.send_serial(in.text()); break;
            case 12: run.set_exception_stops(in.byte() % 2, in.byte() % 2); break;
            case 13:
                // Restarts happen for one byte value in eight. The command count is not reset, so
                // the cap of 64 holds across restarts.
                if (in.byte() % 8 == 0) {
                    run.restart();
                    refs.clear();
                }
                break;
        }
    }
    return 0;
}
