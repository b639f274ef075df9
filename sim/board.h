// The virtual board: ten motor ports, sixteen output ports, sixteen digital and
// sixteen analog inputs, an infrared receiver, a serial line and a 2 x 16 LCD.
// Outputs report each change to the event sink; inputs are set by stimuli.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "events.h"
#include "stimuli.h"

namespace bsim {

constexpr int kMotors = 10;  // motor ports 1 to 10, as the named constants number them
constexpr int kOutputs = 16;
constexpr int kLcdRows = 2;
constexpr int kLcdColumns = 16;
constexpr size_t kMaxSerialLine = 4096;  // bytes of a serial line the log shows as one

// A digital input that changed, for the tasks waiting on EDGE.
struct InputEdge {
    int port = -1;  // -1: no edge
    bool rising = false;
};

class Board {
public:
    explicit Board(EventSink& sink) : sink_(&sink) { clear_lcd(); }
    Board() { clear_lcd(); }  // reports nowhere until given a sink
    bool operator==(const Board& o) const;  // everything but the sink

    // Outputs. false when the motor or port does not exist.
    bool motor(int number, int32_t value, Micros t, int task);
    int32_t motor_value(int number) const { return number >= 1 && number <= kMotors ? motors_[static_cast<size_t>(number)] : 0; }
    bool out(int port, int32_t value, Micros t, int task);
    void send(const std::string& bytes, Micros t, int task);  // PRINT and PUT
    void lcd_init(Micros t, int task);
    void lcd_print(const std::string& text, bool stay_on_line, Micros t, int task);
    void baud(int32_t rate, Micros t, int task);
    void flush(Micros t);  // a serial line without its end, when the run ends

    // Inputs. in() and analog() are -1 for a channel that does not exist.
    int in(int port) const;
    int analog(int channel, Micros t) const;
    int take_ir();                       // the last key code received, then 0
    int take_byte();                     // the next serial byte, -1 when none
    bool has_line() const;               // a whole line has been received
    std::string take_line();             // without its line end

    InputEdge apply(const Stimulus& s);  // logs the change and returns an edge

private:
    friend class RunState;  // run control reads the board and sets inputs (run_control.cpp)
    struct Ramp {  // value v0 at t0 moving linearly to v1 at t1
        Micros t0 = 0, t1 = 0;
        int v0 = 0, v1 = 0;
    };
    void clear_lcd();
    void lcd_changed(const std::string& before, Micros t, int task);
    std::string lcd_text() const;
    void emit(Micros t, int task, EventKind kind, int channel, int64_t value, std::string text = {});

    EventSink* sink_ = nullptr;  // a pointer, so that a board can be copied (run control's checkpoints)
    std::array<int32_t, kMotors + 1> motors_{};
    std::array<int32_t, kOutputs> outputs_{};
    std::array<int, kDigitalInputs> inputs_{};
    std::array<Ramp, kAnalogInputs> analog_{};
    int ir_ = 0;
    std::deque<uint8_t> received_;
    std::string line_out_;
    bool after_cr_ = false;
    bool line_cut_ = false;
    int32_t baud_ = 0;
    std::array<std::string, kLcdRows> lcd_;
    int row_ = 0, column_ = 0;
};

}  // namespace bsim
