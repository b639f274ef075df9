// The board items' values in a stopped run, by the names of board_names.h:
// what the Board scope shows, what an expression reads and what a watch
// compares. Internal to run control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board_names.h"
#include "machine.h"

namespace bsim {

struct BoardReading {
    bool is_text = false;
    int32_t number = 0;
    std::string text;
};

// The item's value now. serial_out is the line being sent: the lines sent
// before it are the run's events, which the run control keeps.
BoardReading read_board_item(const Machine& m, const BoardName& name);
// As the Board scope and the log show it: a number, or text quoted with C escapes.
std::string board_value_text(const BoardReading& r);

// The board item's number in a VarRef (VarRef::index of a kBoardItem) and back.
int board_item_index(const BoardName& name);
const BoardName* board_name_at(int index);

}  // namespace bsim
