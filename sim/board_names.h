// The names of the board's items: one set for every place that names them
// (the debugger's Board scope, expressions and conditions, --watch, the
// playground's labels), and which named constants of the language name
// which motor port and input. The board may wire the constants otherwise:
// the table is the simulator's choice, documented in docs/simulator.md.
// Plain data, no machine header: the playground's module reads it too.
#pragma once

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace bsim {

enum class BoardItem { Motor, Output, Input, Analog, Lcd, SerialIn, SerialOut, Ir, Baud };

struct BoardName {
    std::string name;  // "motor1", "analog3", "serial_in"
    BoardItem item;
    int number;        // motor port 1..10, channel 0..15, LCD row 1..2; 0 otherwise
};

inline constexpr int kBoardMotors = 10;
inline constexpr int kBoardChannels = 16;  // outputs, digital inputs, analog inputs

// Every name, in the order the Board scope lists them.
inline const std::vector<BoardName>& board_names() {
    static const std::vector<BoardName> names = [] {
        std::vector<BoardName> out;
        auto numbered = [&](const char* stem, BoardItem item, int first, int count) {
            for (int k = first; k < first + count; ++k) out.push_back({stem + std::to_string(k), item, k});
        };
        numbered("motor", BoardItem::Motor, 1, kBoardMotors);
        numbered("out", BoardItem::Output, 0, kBoardChannels);
        numbered("in", BoardItem::Input, 0, kBoardChannels);
        numbered("analog", BoardItem::Analog, 0, kBoardChannels);
        out.push_back({"ir", BoardItem::Ir, 0});
        numbered("lcd", BoardItem::Lcd, 1, 2);
        out.push_back({"baud", BoardItem::Baud, 0});
        out.push_back({"serial_in", BoardItem::SerialIn, 0});
        out.push_back({"serial_out", BoardItem::SerialOut, 0});
        return out;
    }();
    return names;
}

// The entry a name stands for, in any case ("Analog3"); null when none.
inline const BoardName* find_board_name(const std::string& name) {
    for (const BoardName& n : board_names()) {
        if (n.name.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == n.name[i];
        if (same) return &n;
    }
    return nullptr;
}

// A named constant and the motor port or input it names.
struct ConstantPort {
    const char* constant;  // "#a1"
    BoardItem item;        // Motor, Input or Analog
    int number;
};

inline constexpr std::array<ConstantPort, 23> kConstantPorts = {{
    {"#m3r", BoardItem::Motor, 1},     {"#m3l", BoardItem::Motor, 2},     {"#m1spd", BoardItem::Motor, 3},
    {"#m2spd", BoardItem::Motor, 4},   {"#m3spd", BoardItem::Motor, 5},   {"#m1r", BoardItem::Motor, 7},
    {"#m1l", BoardItem::Motor, 8},     {"#m2r", BoardItem::Motor, 9},     {"#m2l", BoardItem::Motor, 10},
    {"#ax", BoardItem::Analog, 0},     {"#ay", BoardItem::Analog, 1},     {"#az", BoardItem::Analog, 2},
    {"#a1", BoardItem::Analog, 3},     {"#a2", BoardItem::Analog, 4},     {"#av", BoardItem::Analog, 5},
    {"#axs1", BoardItem::Analog, 8},   {"#axs2", BoardItem::Analog, 9},   {"#axs3", BoardItem::Analog, 10},
    {"#avs1", BoardItem::Analog, 11},  {"#avs2", BoardItem::Analog, 12},  {"#avs3", BoardItem::Analog, 13},
    {"#d1", BoardItem::Input, 6},      {"#d2", BoardItem::Input, 7},
}};

// The constants that name an item, in the table's order ("#a1").
inline std::vector<std::string> constants_naming(BoardItem item, int number) {
    std::vector<std::string> out;
    for (const ConstantPort& c : kConstantPorts)
        if (c.item == item && c.number == number) out.push_back(c.constant);
    return out;
}

// What an item is, as the Board scope's `type` says it: "analog input #a1",
// "motor #m3r", "digital input".
inline std::string board_item_type(const BoardName& n) {
    std::string kind;
    switch (n.item) {
        case BoardItem::Motor: kind = "motor"; break;
        case BoardItem::Output: kind = "output port"; break;
        case BoardItem::Input: kind = "digital input"; break;
        case BoardItem::Analog: kind = "analog input"; break;
        case BoardItem::Lcd: kind = "LCD row"; break;
        case BoardItem::SerialIn: kind = "serial text received, not yet read"; break;
        case BoardItem::SerialOut: kind = "serial text sent"; break;
        case BoardItem::Ir: kind = "IR key code"; break;
        case BoardItem::Baud: kind = "serial baud rate"; break;
    }
    for (const std::string& c : constants_naming(n.item, n.number)) kind += " " + c;
    return kind;
}

}  // namespace bsim
