// Running one context's instructions (exec.cpp).
#pragma once

#include <string>

#include "machine.h"

namespace bsim {

// Stopped: run control stopped it before a statement; the slice goes on later.
enum class Outcome { Budget, Yield, Ended, Fault, Stopped };

// Binds a machine to one of its contexts by reference, so both must outlive the object. Failing
// helpers mostly hand back a Fault and leave their results in reference arguments, while
// pop_number() and read_line() answer with a bool.
struct Exec {
    Machine& m;
    Context& c;
    int id;

    template <bool kTrace>
    Outcome run(int64_t budget);

private:
    uint8_t* local_bytes(uint16_t address, int size);
    Fault load_local(const Ins& in);
    Fault store_local(const Ins& in);
    Fault element(const Ins& in, uint8_t*& p);
    Fault index_fault(const ArrayInfo& a, int64_t index, int size, const char* dimension);
    Fault array_load(const Ins& in);
    Fault array_store(const Ins& in);
    Fault string_area(const Ins& in, int& capacity);
    Fault load_string(const Ins& in);
    Fault store_string(const Ins& in);
    // The inspector looks for the CALL at a record's return_pc - 1, so the index kept for the
    // return has to be the one right after that CALL.
    Fault call(const Ins& in, int return_pc);
    void frame(const Ins& in);
    Fault return_from(bool with_value, int& pc);
    bool pop_number(Value& v);
    Fault number_arguments(int count, Value* out);
    Fault pop_text(std::string& text);
    Fault device(const Ins& in);
    Fault output_text(const Ins& in, Micros t);
    Fault input(const Ins& in, Value& v);
    bool read_line(const Ins& in);
    Fault read_data(const Ins& in);
    Fault edge();
    Fault waitms();
};

}  // namespace bsim
