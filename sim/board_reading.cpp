/*
 * Turns the name of a board item into its present value, that value into display text, and the
 * name into a number and back. Reading goes through RunState, because the board's fields are
 * private, and gives a BoardReading that holds either a number or a text, as is_text tells. The
 * numbering and its inverse share one formula, so a number kept elsewhere leads back to the same
 * entry of board_names().
 */
#include "board_reading.h"

#include "run_state.h"
#include "writers.h"

namespace bsim {

BoardReading read_board_item(const Machine& m, const BoardName& name) {
    const Board& b = RunState::board(m);
    BoardReading r;
    auto text = [&](std::string t) {
        r.is_text = true;
        r.text = std::move(t);
        return r;
    };
    switch (name.item) {
        case BoardItem::Motor: r.number = RunState::motor(b, name.number); break;
        case BoardItem::Output: r.number = RunState::output(b, name.number); break;
        case BoardItem::Input: r.number = RunState::input_level(m, name.number); break;
        case BoardItem::Analog: r.number = RunState::analog_level(m, name.number); break;
        case BoardItem::Ir: r.number = RunState::ir(b); break;
        case BoardItem::Baud: r.number = RunState::baud(b); break;
        // LCD rows are named from 1 but fetched from 0: lcd1 reads row 0.
        case BoardItem::Lcd: return text(RunState::lcd_row(b, name.number - 1));
        case BoardItem::SerialIn: return text(RunState::serial_in(b));
        case BoardItem::SerialOut: return text(RunState::serial_open(b));
    }
    return r;
}

std::string board_value_text(const BoardReading& r) { return r.is_text ? quoted(r.text) : std::to_string(r.number); }

// Hundreds name the kind of item, the rest its number, as the writes expect:
// 300 + N a digital input, 400 + N an analog one, 500 the IR register, 701
// the serial text received.
int board_item_index(const BoardName& name) {
    switch (name.item) {
        case BoardItem::Motor: return 100 + name.number;
        case BoardItem::Output: return 200 + name.number;
        case BoardItem::Input: return 300 + name.number;
        case BoardItem::Analog: return 400 + name.number;
        case BoardItem::Ir: return 500;
        // The rows start at 600: lcd1 gives 600, lcd2 gives 601.
        case BoardItem::Lcd: return 599 + name.number;
        case BoardItem::Baud: return 700;
        case BoardItem::SerialIn: return 701;
        case BoardItem::SerialOut: return 702;
    }
    return -1;
}

const BoardName* board_name_at(int index) {
    // Searches with the forward numbering, so the two directions cannot drift apart; an unused
    // number such as 100 ends in null.
    for (const BoardName& n : board_names())
        if (board_item_index(n) == index) return &n;
    return nullptr;
}

}  // namespace bsim
