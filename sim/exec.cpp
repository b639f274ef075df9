// The instruction loop: runs one context for up to `budget` instructions, with
// the stack pointer and program counter in locals, and comes back early when
// the context waits, ends or faults.
#include <cstdio>
#include <cstring>

#include "exec.h"
#include "operators.h"
#include "storage.h"

namespace bsim {

namespace {

// Interprets the program one instruction at a time for a single context. run() does the cheap
// instructions itself on local copies of the program counter, stack pointer and instruction count,
// and hands the others to helpers that work on the context's own fields. Most helpers return a
// Fault, and BSIM_CHECK carries the stack pointer and count across such a call. Numbers live in
// c.stack; a string has an entry there and its text in c.strings, so the two must be popped
// together. Leaving the loop writes the locals back and tells the caller why it ended.
constexpr unsigned kTaskBase = imagefmt::kTaskLocalBase;
constexpr unsigned kFrameBase = imagefmt::kFunctionLocalBase;
constexpr const int* kSizes = kTypeSize;

}  // namespace

// The bytes of a scalar outside the fast global range: the end of global
// memory, the task's area from 0x8000, the current call's frame from 0xC000.
uint8_t* Exec::local_bytes(uint16_t address, int size) {
    // The areas are tested from the highest base down, since a frame address also lies above
    // kTaskBase. The whole scalar must fit: 4 bytes at offset 6 in a frame of 8 bytes give
    // nullptr, because 6 + 4 is more than 8.
    if (address >= kFrameBase) {
        if (c.calls.empty()) return nullptr;
        const CallRecord& r = c.calls.back();
        const int offset = static_cast<int>(address - kFrameBase);
        if (offset + size > r.frame_size) return nullptr;
        return &c.frames[static_cast<size_t>(r.frame_base + offset)];
    }
    if (address >= kTaskBase) {
        const int offset = static_cast<int>(address - kTaskBase);
        return offset + size <= c.local_size ? &c.locals[static_cast<size_t>(offset)] : nullptr;
    }
    return address + size <= kGlobalMemory ? &m.memory_[address] : nullptr;
}

Fault Exec::load_local(const Ins& in) {
    const uint8_t* p = local_bytes(in.addr, kSizes[in.type]);
    if (!p) return Fault::AddressOutOfRange;
    // No test for a full stack here: run() has made room with BSIM_ROOM before the call.
    c.stack[static_cast<size_t>(c.sp++)] = load_typed(p, in.type);
    return Fault::None;
}

Fault Exec::store_local(const Ins& in) {
    const Value v = c.stack[static_cast<size_t>(c.sp - 1)];
    if (v.kind == Kind::String) return Fault::TypeMismatch;
    uint8_t* p = local_bytes(in.addr, kSizes[in.type]);
    if (!p) return Fault::AddressOutOfRange;
    store_typed(p, in.type, v);
    c.sp -= 1;
    return Fault::None;
}

// An index outside the array: the fault, with the index and the elements
// there are, in the words of the compiler's warning.
Fault Exec::index_fault(const ArrayInfo& a, int64_t index, int size, const char* dimension) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%04X", a.address);
    // Index 5 in an array A of 5 elements reads: index 5 is outside 'A', which has 5 elements (0
    // to 4). An array without a name is given by its address.
    const std::string which = dimension + (a.name.empty() ? std::string("the array at ") + at : "'" + a.name + "'");
    c.fault_detail = "index " + std::to_string(index) + " is outside " + which +
                     (index < 0 ? ": no element has a negative index"
                                : ", which has " + std::to_string(size) + " elements (0 to " + std::to_string(size - 1) + ")");
    return Fault::IndexOutOfRange;
}

// The element of an array: indices from 0, checked against the descriptor;
// elements follow the array's four leading bytes, row by row.
Fault Exec::element(const Ins& in, uint8_t*& p) {
    if (in.arg < 0) return Fault::NoArray;
    const ArrayInfo& a = m.program_.arrays[static_cast<size_t>(in.arg)];
    // A second size above 0 marks an array with two dimensions; then the first index lies below
    // the second on the stack.
    const int indices = a.size2 > 0 ? 2 : 1;
    if (c.sp < indices) return Fault::StackUnderflow;
    const Value iv = c.stack[static_cast<size_t>(c.sp - indices)];
    const Value jv = indices == 2 ? c.stack[static_cast<size_t>(c.sp - 1)] : int_value(0);
    if (iv.kind == Kind::String || jv.kind == Kind::String) return Fault::TypeMismatch;
    const int64_t i = as_int(iv), j = as_int(jv);
    if (i < 0 || i >= a.size1) return index_fault(a, i, a.size1, indices == 2 ? "the first dimension of " : "");
    if (j < 0 || (indices == 2 && j >= a.size2)) return index_fault(a, j, a.size2, "the second dimension of ");
    // With sizes 3 and 4, element (2, 1) is number 2 * 4 + 1 = 9, so it starts 9 element sizes
    // after the leading bytes. With one dimension the factor is 1 and j is 0.
    const int64_t at = a.address + kArrayElementsAt + (i * (indices == 2 ? a.size2 : 1) + j) * kSizes[in.type];
    // Valid indexes are not enough: the array itself may be placed so that its end runs past
    // global memory.
    if (at + kSizes[in.type] > kGlobalMemory) return Fault::AddressOutOfRange;
    c.sp -= indices;
    p = &m.memory_[static_cast<size_t>(at)];
    return Fault::None;
}

Fault Exec::array_load(const Ins& in) {
    uint8_t* p = nullptr;
    Fault f = element(in, p);
    if (f != Fault::None) return f;
    // element() has popped at least one index, so there is a free slot and run() need not test for
    // room.
    c.stack[static_cast<size_t>(c.sp++)] = load_typed(p, in.type);
    return Fault::None;
}

Fault Exec::array_store(const Ins& in) {
    uint8_t* p = nullptr;
    Fault f = element(in, p);
    if (f != Fault::None) return f;
    // The value was pushed before the indexes, so it comes to the top once element() has popped
    // them.
    if (c.sp < 1) return Fault::StackUnderflow;
    const Value v = c.stack[static_cast<size_t>(c.sp - 1)];
    if (v.kind == Kind::String) return Fault::TypeMismatch;
    store_typed(p, in.type, v);
    c.sp -= 1;
    return Fault::None;
}

// A string variable at address A: two length bytes (low first), the
// characters, a 0 byte; the capacity is the descriptor's first size.
Fault Exec::string_area(const Ins& in, int& capacity) {
    if (in.arg < 0) return Fault::NoArray;
    capacity = m.program_.arrays[static_cast<size_t>(in.arg)].size1;
    // The last + 1 is the closing 0 byte, which must fit even when the string is at full capacity.
    if (in.addr + kStringTextAt + capacity + 1 > kGlobalMemory) return Fault::AddressOutOfRange;
    return Fault::None;
}

Fault Exec::load_string(const Ins& in) {
    int capacity = 0;
    Fault f = string_area(in, capacity);
    if (f != Fault::None) return f;
    const uint8_t* p = &m.memory_[in.addr];
    // The length bytes are plain global memory that other stores can overwrite, so the capacity
    // bounds what they say: bytes 0x2C 0x01 mean 300, but with capacity 20 only 20 characters are
    // read.
    const int length = std::min(p[0] | (p[1] << 8), capacity);
    if (!string_room(c, static_cast<size_t>(length))) return Fault::StackOverflow;
    push_string(c).assign(reinterpret_cast<const char*>(p + kStringTextAt), static_cast<size_t>(length));
    return Fault::None;
}

Fault Exec::store_string(const Ins& in) {
    int capacity = 0;
    Fault f = string_area(in, capacity);
    if (f != Fault::None) return f;
    if (c.sp < 1) return Fault::StackUnderflow;
    if (c.stack[static_cast<size_t>(c.sp - 1)].kind != Kind::String) return Fault::TypeMismatch;
    // A string on top of the stack has its text in the last used entry of c.strings. This is a
    // reference to it, so the pop must wait until the text is copied.
    const std::string& s = c.strings[static_cast<size_t>(c.string_count - 1)];
    if (static_cast<int>(s.size()) > capacity) return Fault::StringTooLong;
    uint8_t* p = &m.memory_[in.addr];
    p[0] = static_cast<uint8_t>(s.size() & 0xFF);
    p[1] = static_cast<uint8_t>(s.size() >> 8);
    std::memcpy(p + kStringTextAt, s.data(), s.size());
    p[kStringTextAt + s.size()] = 0;
    pop_value(c);
    return Fault::None;
}

Fault Exec::call(const Ins& in, int return_pc) {
    if (static_cast<int>(c.calls.size()) >= kMaxCalls) return Fault::CallsTooDeep;
    CallRecord r;
    r.return_pc = return_pc;
    // Frames lie end to end in c.frames: a caller at base 12 with 8 bytes puts the new frame at
    // 20.
    r.frame_base = c.calls.empty() ? 0 : c.calls.back().frame_base + c.calls.back().frame_size;
    r.frame_size = in.addr;
    r.drop_result = in.type != 0;
    // 256 bytes are provided and cleared whatever in.addr says, as a later FRAME_ENTER can still
    // change the size. Clearing them keeps bytes of an earlier call from showing up as the values
    // of new locals.
    size_t need = static_cast<size_t>(r.frame_base + 256);
    if (c.frames.size() < need) c.frames.resize(need);
    std::memset(&c.frames[static_cast<size_t>(r.frame_base)], 0, 256);
    c.calls.push_back(r);
    return Fault::None;
}

// A FRAME inside a call sizes the call's frame; outside one it sizes the
// running context's own area from 0x8000.
void Exec::frame(const Ins& in) {
    if (c.calls.empty()) c.local_size = in.addr;
    else c.calls.back().frame_size = in.addr;
}

Fault Exec::return_from(bool with_value, int& pc) {
    if (c.calls.empty()) return Fault::ReturnWithoutCall;
    const CallRecord r = c.calls.back();
    c.calls.pop_back();
    pc = r.return_pc;
    // A result stays on the stack for the caller, unless the call was marked to drop it; left
    // there, unused results would pile up on the stack.
    if (with_value && r.drop_result) {
        if (c.sp < 1) return Fault::StackUnderflow;
        pop_value(c);
    }
    return Fault::None;
}

// The top value as a number, popped.
bool Exec::pop_number(Value& v) {
    // False stands for an empty stack as well as for a string, so callers that tell the two faults
    // apart test c.sp first.
    if (c.sp < 1) return false;
    v = c.stack[static_cast<size_t>(c.sp - 1)];
    if (v.kind == Kind::String) return false;
    c.sp -= 1;
    return true;
}

Fault Exec::number_arguments(int count, Value* out) {
    if (c.sp < count) return Fault::StackUnderflow;
    // The last argument is on top, so the array is filled from the end: after pushing 2 and then
    // 50, out[0] is 2 and out[1] is 50.
    for (int k = count - 1; k >= 0; --k)
        if (!pop_number(out[k])) return Fault::TypeMismatch;
    return Fault::None;
}

// The top value as text (PRINT, LCDPRINT), popped.
Fault Exec::pop_text(std::string& text) {
    if (c.sp < 1) return Fault::StackUnderflow;
    const Value v = c.stack[static_cast<size_t>(c.sp - 1)];
    text = v.kind == Kind::String ? c.strings[static_cast<size_t>(c.string_count - 1)] : format_number(v);
    pop_value(c);
    return Fault::None;
}

Fault Exec::device(const Ins& in) {
    Value a[3];
    const Micros t = m.now();
    switch (in.op) {
        case MOTOR:
        case OUT: {
            Fault f = number_arguments(2, a);
            if (f != Fault::None) return f;
            // A motor goes through the machine, not straight to the board, because an input
            // provider may shorten the slice in answer; run() lowers its budget to match
            // afterwards.
            const bool ok = in.op == MOTOR ? m.set_motor(as_int(a[0]), as_int(a[1]), t, id)
                                           : m.board_.out(as_int(a[0]), as_int(a[1]), t, id);
            if (!ok && in.op == MOTOR)
                c.fault_detail = "no such motor " + std::to_string(as_int(a[0])) + " (the board has motors 1 to " +
                                 std::to_string(kMotors) + ")";
            return ok ? Fault::None : Fault::NoSuchDevice;
        }
        case PUT: {
            Fault f = number_arguments(1, a);
            // Only the low 8 bits are sent: 321 goes out as 65, the letter A.
            if (f == Fault::None) m.board_.send(std::string(1, static_cast<char>(as_int(a[0]) & 0xFF)), t, id);
            return f;
        }
        case BAUD: {
            Fault f = number_arguments(1, a);
            if (f == Fault::None) m.board_.baud(as_int(a[0]), t, id);
            return f;
        }
        case LCDINIT: m.board_.lcd_init(t, id); return Fault::None;
        default: return output_text(in, t);
    }
}

Fault Exec::output_text(const Ins& in, Micros t) {
    std::string text;
    Fault f = pop_text(text);
    if (f != Fault::None) return f;
    // SEMICOLON sets the flag for the next output alone. It is cleared here, or later output would
    // lose its line end too.
    const bool stay = c.semicolon;
    c.semicolon = false;
    if (in.op == PRINT) m.board_.send(stay ? text : text + "\r\n", t, id);
    else m.board_.lcd_print(text, stay, t, id);
    return Fault::None;
}

Fault Exec::input(const Ins& in, Value& v) {
    Value a[1];
    Fault f = Fault::None;
    if (in.op != IR && in.op != GET && (f = number_arguments(1, a)) != Fault::None) return f;
    int r = 0;
    switch (in.op) {
        case IR: r = m.board_.take_ir(); break;
        case GET: r = m.board_.take_byte(); break;
        case IN: r = m.input_level(as_int(a[0])); break;
        case ANALOG: r = m.analog_level(as_int(a[0])); break;
        default: r = m.sysvar(as_int(a[0]), id); break;
    }
    // A negative answer means a missing channel just for IN and ANALOG; from the other
    // instructions it is passed on as an ordinary value.
    if (r < 0 && (in.op == IN || in.op == ANALOG)) return Fault::NoSuchDevice;
    v = int_value(r);
    return Fault::None;
}

// INPUT: a whole line from the serial line; without one the context waits.
bool Exec::read_line(const Ins& in) {
    // Nothing is pushed or taken before a whole line is there, so run() can execute the same
    // instruction again after the wait.
    if (!m.board_.has_line()) {
        c.wait = Wait::Line;
        return false;
    }
    const std::string line = m.board_.take_line();
    if (in.op == INPUT_STR) {
        push_string(c) = line.substr(0, kMaxStringLength);  // a string value's longest
    } else {
        // A decimal point alone decides the kind: "12.5" gives a double, "12" an integer, and
        // "1e3" goes to the integer reader.
        const bool real = line.find('.') != std::string::npos;
        c.stack[static_cast<size_t>(c.sp++)] = real ? double_value(parse_double(line)) : int_value(parse_int(line));
    }
    return true;
}

Fault Exec::read_data(const Ins& in) {
    // READ_ARG comes with a value that is not used; it is popped first, then both forms read the
    // same way.
    if (in.op == READ_ARG) {
        if (c.sp < 1) return Fault::StackUnderflow;
        pop_value(c);
    }
    // The position belongs to the machine, so the contexts share one sequence of data, and a
    // RESTORE in one moves it for the others.
    if (m.data_position_ >= static_cast<int>(m.program_.data.size())) return Fault::OutOfData;
    c.stack[static_cast<size_t>(c.sp++)] = m.program_.data[static_cast<size_t>(m.data_position_++)].value;
    return Fault::None;
}

// EDGE port, count, direction: the context waits for `count` edges.
Fault Exec::edge() {
    Value a[3];
    Fault f = number_arguments(3, a);
    if (f != Fault::None) return f;
    if (m.board_.in(as_int(a[0])) < 0) return Fault::NoSuchDevice;
    if (as_int(a[1]) <= 0) return Fault::None;
    c.edge_port = as_int(a[0]);
    c.edge_count = as_int(a[1]);
    c.edge_direction = as_int(a[2]);
    c.wait = Wait::Edge;
    return Fault::None;
}

Fault Exec::waitms() {
    Value v;
    if (c.sp < 1) return Fault::StackUnderflow;
    if (!pop_number(v)) return Fault::TypeMismatch;
    const double ms = as_double(v);
    // Zero, negative and NaN times give 0. The cap of 1e12 ms keeps the product at 1e15
    // microseconds, well inside int64_t; 2.5 ms becomes 2500.
    const Micros wait = ms > 0 ? static_cast<Micros>(std::min(ms, 1e12) * 1000) : 0;
    // Even a wait of 0 sets Sleep, and run() yields after it, so the slice ends at a WAITMS
    // whatever its length.
    c.wait = Wait::Sleep;
    c.wake = m.now() + wait;
    return Fault::None;
}

// Calls a slow path with the context's own fields up to date.
#define BSIM_CHECK(expr)                     \
    do {                                     \
        c.sp = sp;                           \
        m.executed_ = executed;              \
        fault = (expr);                      \
        sp = c.sp;                           \
        if (fault != Fault::None) goto fail; \
    } while (0)
#define BSIM_NEED(n)                      \
    if (sp < (n)) {                       \
        fault = Fault::StackUnderflow;    \
        goto fail;                        \
    }
#define BSIM_ROOM()                       \
    if (sp >= kStackSize) {               \
        fault = Fault::StackOverflow;     \
        goto fail;                        \
    }
// Two integers are handled in place: the result overwrites the left operand and the right one is
// dropped. Other kinds go to binary_operator() with both operands still on the stack. Comparisons
// yield 1 or 0, so 3 LT 5 leaves 1.
#define BSIM_INT_BINARY(OP, EXPR)                                  \
    case OP: {                                                     \
        BSIM_NEED(2);                                              \
        Value& a = st[sp - 2];                                     \
        const Value& b = st[sp - 1];                               \
        if (a.kind == Kind::Int && b.kind == Kind::Int) {          \
            a.i = (EXPR);                                          \
            --sp;                                                  \
            break;                                                 \
        }                                                          \
        BSIM_CHECK(binary_operator(c, OP));                        \
        break;                                                     \
    }
// There is no bounds test, so these instructions must be used only where the whole scalar lies
// inside global memory; LOAD_LOCAL covers the rest through local_bytes().
#define BSIM_LOAD_GLOBAL(OP, TYPE)                                 \
    case OP:                                                       \
        BSIM_ROOM();                                               \
        st[sp++] = load_typed(mem + in.addr, TYPE);                \
        break;
// A string is refused before the pop, since lowering sp alone would leave its text counted in
// c.string_count.
#define BSIM_STORE_GLOBAL(OP, TYPE)                                \
    case OP:                                                       \
        BSIM_NEED(1);                                              \
        if (st[sp - 1].kind == Kind::String) {                     \
            fault = Fault::TypeMismatch;                           \
            goto fail;                                             \
        }                                                          \
        store_typed(mem + in.addr, TYPE, st[--sp]);                \
        break;

// Runs until the budget is used up, or the context yields, ends, faults or is stopped before a
// statement. The budget is compared with the machine's running count, not with the instructions of
// this call: starting at 1000 with a budget of 1500, at most 500 are executed. With kTrace false
// the test at each statement drops out.
template <bool kTrace>
Outcome Exec::run(int64_t budget) {
    const Ins* const code = m.program_.code.data();
    const int* const statement = m.program_.statement_line.data();
    uint8_t* const mem = m.memory_.data();
    // Held for the whole run, so no helper may resize c.stack.
    Value* const st = c.stack.data();
    int pc = c.pc;
    int here = pc;
    int sp = c.sp;
    int64_t executed = m.executed_;  // a local: stores into memory may not alias it
    Fault fault = Fault::None;
    Outcome outcome = Outcome::Budget;
    while (executed < budget) {
        // Kept because pc moves on at once: faults, stops and a repeated INPUT need the
        // instruction's own place.
        here = pc;
        const Ins& in = code[pc++];
        ++executed;
        if (kTrace && statement[here]) {
            m.executed_ = executed - 1;  // stamped with the time the statement starts
            // A stop comes before the statement's first instruction has any effect, so count and
            // pc are put back and that instruction runs on the next call.
            if (m.before_statement(id, here)) {
                --executed;
                pc = here;
                outcome = Outcome::Stopped;
                goto leave;
            }
        }
        switch (static_cast<Op>(in.op)) {  // every operation has its case: -Werror=switch
            case NOP: break;
            case SEMICOLON: c.semicolon = true; break;
            BSIM_INT_BINARY(ADD, wrap_add(a.i, b.i))
            BSIM_INT_BINARY(SUB, wrap_sub(a.i, b.i))
            BSIM_INT_BINARY(MUL, wrap_mul(a.i, b.i))
            BSIM_INT_BINARY(EQ, a.i == b.i)
            BSIM_INT_BINARY(NE, a.i != b.i)
            BSIM_INT_BINARY(LT, a.i < b.i)
            BSIM_INT_BINARY(GT, a.i > b.i)
            BSIM_INT_BINARY(LE, a.i <= b.i)
            BSIM_INT_BINARY(GE, a.i >= b.i)
            BSIM_INT_BINARY(AND, a.i & b.i)
            BSIM_INT_BINARY(OR, a.i | b.i)
            BSIM_INT_BINARY(XOR, a.i ^ b.i)
            case DIV:
            case POW: BSIM_CHECK(binary_operator(c, in.op)); break;
            case NEG: BSIM_CHECK(negate(c)); break;
            case PUSH_INT:
                BSIM_ROOM();
                st[sp++] = int_value(in.arg);
                break;
            case PUSH_DOUBLE:
                BSIM_ROOM();
                st[sp++] = double_value(m.program_.doubles[static_cast<size_t>(in.arg)]);
                break;
            case PUSH_STR:
                BSIM_ROOM();
                // push_string() works on c.sp, so the local is written out before it and read back
                // after.
                c.sp = sp;
                push_string(c) = m.program_.strings[static_cast<size_t>(in.arg)];
                sp = c.sp;
                break;
            BSIM_LOAD_GLOBAL(LOAD_GLOBAL_BYTE, T_BYTE)
            BSIM_LOAD_GLOBAL(LOAD_GLOBAL_INT, T_INT)
            BSIM_LOAD_GLOBAL(LOAD_GLOBAL_LONG, T_LONG)
            BSIM_LOAD_GLOBAL(LOAD_GLOBAL_FLOAT, T_FLOAT)
            BSIM_LOAD_GLOBAL(LOAD_GLOBAL_DOUBLE, T_DOUBLE)
            BSIM_STORE_GLOBAL(STORE_GLOBAL_BYTE, T_BYTE)
            BSIM_STORE_GLOBAL(STORE_GLOBAL_INT, T_INT)
            BSIM_STORE_GLOBAL(STORE_GLOBAL_LONG, T_LONG)
            BSIM_STORE_GLOBAL(STORE_GLOBAL_FLOAT, T_FLOAT)
            BSIM_STORE_GLOBAL(STORE_GLOBAL_DOUBLE, T_DOUBLE)
            case LOAD_LOCAL:
                BSIM_ROOM();
                BSIM_CHECK(load_local(in));
                break;
            case STORE_LOCAL:
                BSIM_NEED(1);
                BSIM_CHECK(store_local(in));
                break;
            case ALOAD: BSIM_CHECK(array_load(in)); break;
            case ASTORE: BSIM_CHECK(array_store(in)); break;
            case LOAD_STR:
                BSIM_ROOM();
                BSIM_CHECK(load_string(in));
                break;
            case STORE_STR: BSIM_CHECK(store_string(in)); break;
            case JUMP: pc = in.arg; break;
            case JUMP_FALSE: {
                BSIM_NEED(1);
                const Value v = st[--sp];
                if (v.kind == Kind::String) {
                    fault = Fault::TypeMismatch;
                    goto fail;
                }
                // A double is compared as it is, so 0.5 counts as true; cutting it to an integer
                // first would make it false.
                if (v.kind == Kind::Int ? v.i == 0 : v.d == 0) pc = in.arg;
                break;
            }
            case CALL:
                // pc is already past the CALL, so it serves as the return address: a CALL at 40
                // returns to 41. It is changed only after call() succeeds.
                BSIM_CHECK(call(in, pc));
                pc = in.arg;
                break;
            case FRAME_ENTER: frame(in); break;
            case RETURN:
            case RETURN_VALUE: BSIM_CHECK(return_from(in.op == RETURN_VALUE, pc)); break;
            case TASK_END:
            case END_OF_CODE: outcome = Outcome::Ended; goto leave;
            case START:
            case STOP:
            case KILL:
                m.executed_ = executed;
                m.task_instruction(in.op, in.addr);
                // A task instruction may leave the context that runs it no longer runnable; the
                // loop must then end here instead of executing its next instruction.
                if (!c.runnable()) goto yield;
                break;
            case WAITMS: BSIM_CHECK(waitms()); goto yield;
            case EDGE:
                BSIM_CHECK(edge());
                if (c.wait != Wait::None) goto yield;
                break;
            case ON_ERROR: c.error_handler = in.arg; break;
            case RESTORE: m.data_position_ = m.program_.data_index_at(in.arg); break;
            case MOTOR:
                BSIM_CHECK(device(in));
                // The provider may end the slice sooner (Machine::set_motor).
                if (m.options_.provider) budget = std::min(budget, m.slice_budget_);
                break;
            case OUT:
            case PUT:
            case BAUD:
            case LCDINIT:
            case PRINT:
            case LCDPRINT: BSIM_CHECK(device(in)); break;
            case READ:
            case READ_ARG:
                BSIM_ROOM();
                BSIM_CHECK(read_data(in));
                break;
            case INPUT_STR:
            case INPUT_NUMBER:
                BSIM_ROOM();
                // Done by hand instead of with BSIM_CHECK, because read_line() reports waiting,
                // not a fault.
                c.sp = sp;
                m.executed_ = executed;
                if (!read_line(in)) {
                    // Not counted: the instruction runs again once a line is there,
                    // and its statement is not traced a second time.
                    --executed;
                    pc = here;
                    c.retry_pc = here;
                    goto yield;
                }
                sp = c.sp;
                break;
            case GET:
            case IR:
            case IN:
            case ANALOG:
            case SYSVAR: {
                BSIM_ROOM();
                Value v;
                BSIM_CHECK(input(in, v));
                st[sp++] = v;
                break;
            }
            case LEN:
            case ASC:
            case VAL:
            case VALF:
            case CHR:
            case STR:
            case STRF:
            case RIGHT:
            case LEFT:
            case MID: BSIM_CHECK(string_function(c, in.op)); break;
            case MATH: BSIM_CHECK(math_function(c, in.type)); break;
            case BAD:
            case BAD_TARGET: fault = Fault::LeftTheCode; goto fail;
            case UNMODELLED: fault = Fault::NotModelled; goto fail;
        }
    }
    goto leave;
yield:
    outcome = Outcome::Yield;
    goto leave;
fail:
    // The fault is placed at here, since pc has already moved on from the instruction.
    c.fault_pc = here;
    c.fault = fault;
    outcome = Outcome::Fault;
leave:
    // Every way out comes through here, so the context and the machine get the final values of the
    // locals.
    c.pc = pc;
    c.sp = sp;
    m.executed_ = executed;
    return outcome;
}

// The template's body is in this source file, so both forms are instantiated here for callers
// elsewhere to link to.
template Outcome Exec::run<true>(int64_t);
template Outcome Exec::run<false>(int64_t);

}  // namespace bsim
