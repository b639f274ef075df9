// The devices of the virtual board.
#include <algorithm>

#include "board.h"

namespace bsim {

// Builds the event and hands it to the sink at once, so the log follows the order of the calls.
// Fields not set here, such as value2 and duration, keep their defaults.
void Board::emit(Micros t, int task, EventKind kind, int channel, int64_t value, std::string text) {
    Event e;
    e.time = t;
    e.task = task;
    e.kind = kind;
    e.channel = channel;
    e.value = value;
    e.text = std::move(text);
    sink_->event(e);
}

// Compares the devices' state, including half-finished serial lines and unread input, but not the
// sink. Ramps are compared by their end points, so two channels that read the same now but got
// there by different ramps are unequal.
bool Board::operator==(const Board& o) const {
    auto same_ramps = [&] {
        for (size_t k = 0; k < analog_.size(); ++k) {
            const Ramp& a = analog_[k];
            const Ramp& b = o.analog_[k];
            if (a.t0 != b.t0 || a.t1 != b.t1 || a.v0 != b.v0 || a.v1 != b.v1) return false;
        }
        return true;
    };
    return motors_ == o.motors_ && outputs_ == o.outputs_ && inputs_ == o.inputs_ && same_ramps() && ir_ == o.ir_ &&
           received_ == o.received_ && line_out_ == o.line_out_ && after_cr_ == o.after_cr_ && line_cut_ == o.line_cut_ &&
           baud_ == o.baud_ && lcd_ == o.lcd_ && row_ == o.row_ && column_ == o.column_;
}

// Motors are numbered from 1 and index motors_ directly, so element 0 is not touched here. False
// means a number out of range; setting the value a motor already has succeeds without an event.
bool Board::motor(int number, int32_t value, Micros t, int task) {
    if (number < 1 || number > kMotors) return false;
    if (motors_[static_cast<size_t>(number)] != value) {
        motors_[static_cast<size_t>(number)] = value;
        emit(t, task, EventKind::Motor, number, value);
    }
    return true;
}

bool Board::out(int port, int32_t value, Micros t, int task) {
    if (port < 0 || port >= kOutputs) return false;
    // Any nonzero value counts as 1 before the comparison, so writing 5 to a port that is already
    // on logs nothing.
    const int32_t level = value != 0 ? 1 : 0;
    if (outputs_[static_cast<size_t>(port)] != level) {
        outputs_[static_cast<size_t>(port)] = level;
        emit(t, task, EventKind::Out, port, level);
    }
    return true;
}

// The serial output is logged a line at a time; CR, LF and CR LF end a line.
// A line that reaches kMaxSerialLine bytes is logged there, and the bytes
// after it begin the next one; the first such cut is noted in the log.
void Board::send(const std::string& bytes, Micros t, int task) {
    for (char c : bytes) {
        // The CR has already logged the line, so the LF after it is dropped. The flag is a member
        // because the pair may be split between two calls.
        if (c == '\n' && after_cr_) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            emit(t, task, EventKind::SerialOut, 0, 0, line_out_);
            line_out_.clear();
            continue;
        }
        line_out_ += c;
        if (line_out_.size() < kMaxSerialLine) continue;
        emit(t, task, EventKind::SerialOut, 0, 0, line_out_);
        line_out_.clear();
        if (line_cut_) continue;
        // Set once and not cleared here, so later cuts are logged without repeating the note.
        line_cut_ = true;
        emit(t, task, EventKind::Note, 0, 0,
             "serial lines longer than " + std::to_string(kMaxSerialLine) + " bytes are logged in pieces of " +
                 std::to_string(kMaxSerialLine));
    }
}

// Logs a last line that has no line end yet; without this call it would stay in line_out_ unseen.
// No task is named, as the text may come from several sends.
void Board::flush(Micros t) {
    if (line_out_.empty()) return;
    emit(t, kNoTask, EventKind::SerialOut, 0, 0, line_out_);
    line_out_.clear();
}

void Board::baud(int32_t rate, Micros t, int task) {
    if (rate == baud_) return;
    baud_ = rate;
    emit(t, task, EventKind::Baud, 0, rate);
}

// Changes the rows and the cursor without logging; lcd_init compares the text around it and does
// the logging.
void Board::clear_lcd() {
    for (std::string& row : lcd_) row.assign(kLcdColumns, ' ');
    row_ = column_ = 0;
}

std::string Board::lcd_text() const { return lcd_[0] + "\n" + lcd_[1]; }

// `before` must be taken before the display is touched. Each operation then logs at most one event
// with the whole text, and none when the visible text stays the same, even if the cursor moved.
void Board::lcd_changed(const std::string& before, Micros t, int task) {
    std::string now = lcd_text();
    if (now != before) emit(t, task, EventKind::Lcd, 0, 0, std::move(now));
}

void Board::lcd_init(Micros t, int task) {
    const std::string before = lcd_text();
    clear_lcd();
    lcd_changed(before, t, task);
}

// Text is written from the cursor; what passes the end of the row is lost.
// Without ";" the cursor then moves to the start of the other row.
void Board::lcd_print(const std::string& text, bool stay_on_line, Micros t, int task) {
    const std::string before = lcd_text();
    for (char c : text) {
        // With `stay_on_line` the cursor can rest at kLcdColumns; further text is then lost until
        // a print without it, or lcd_init, moves the cursor.
        if (column_ >= kLcdColumns) break;
        // Bytes outside 0x20 to 0x7E show as '?', so each takes one cell and no control character
        // reaches the logged text.
        const bool printable = static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        lcd_[static_cast<size_t>(row_)][static_cast<size_t>(column_++)] = printable ? c : '?';
    }
    if (!stay_on_line) {
        row_ = (row_ + 1) % kLcdRows;
        column_ = 0;
    }
    lcd_changed(before, t, task);
}

// Levels are read without logging; -1 marks a port out of range.
int Board::in(int port) const {
    if (port < 0 || port >= kDigitalInputs) return -1;
    return inputs_[static_cast<size_t>(port)];
}

int Board::analog(int channel, Micros t) const {
    if (channel < 0 || channel >= kAnalogInputs) return -1;
    const Ramp& r = analog_[static_cast<size_t>(channel)];
    // The end is tested before the start, so a ramp of zero duration gives its final value at once
    // and the division below never sees t1 equal to t0.
    if (t >= r.t1) return r.v1;
    if (t <= r.t0) return r.v0;
    const double f = static_cast<double>(t - r.t0) / static_cast<double>(r.t1 - r.t0);
    return static_cast<int>(r.v0 + (r.v1 - r.v0) * f + (r.v1 >= r.v0 ? 0.5 : -0.5));
}

// Reading consumes the code: a second call gives 0 until another one arrives.
int Board::take_ir() {
    const int code = ir_;
    ir_ = 0;
    return code;
}

// Takes the oldest byte received, or gives -1 when none is waiting.
int Board::take_byte() {
    if (received_.empty()) return -1;
    const int b = received_.front();
    received_.pop_front();
    return b;
}

// Looks for a line end without taking anything. Ask this before take_line, which otherwise returns
// whatever has arrived and empties the queue.
bool Board::has_line() const {
    return std::any_of(received_.begin(), received_.end(), [](uint8_t c) { return c == '\r' || c == '\n'; });
}

// Takes one line and its end; an LF right after a CR belongs to that end.
std::string Board::take_line() {
    std::string line;
    while (!received_.empty()) {
        const char c = static_cast<char>(received_.front());
        received_.pop_front();
        if (c == '\r' && !received_.empty() && received_.front() == '\n') received_.pop_front();
        if (c == '\r' || c == '\n') break;
        line += c;
    }
    return line;
}

// Puts one outside stimulus into the board's state and logs it. The edge returned is filled in
// only when a digital input really changes. Channels index the arrays directly, so they must be in
// range already.
InputEdge Board::apply(const Stimulus& s) {
    InputEdge edge;
    switch (s.kind) {
        case Stimulus::Kind::In: {
            int& level = inputs_[static_cast<size_t>(s.channel)];
            if (level == s.value) break;
            edge.port = s.channel;
            // Must be worked out before `level` is overwritten, as it compares the new value with
            // the old one.
            edge.rising = s.value > level;
            level = s.value;
            emit(s.time, kNoTask, EventKind::In, s.channel, s.value);
            break;
        }
        case Stimulus::Kind::Analog: {
            Ramp& r = analog_[static_cast<size_t>(s.channel)];
            // Read before the ramp is replaced, so the new one starts where the old one stands:
            // halfway through a ramp from 0 to 100 it starts at 50, without a jump.
            const int from = analog(s.channel, s.time);
            r = Ramp{s.time, s.time + s.duration, from, s.value};
            // Filled by hand because emit() has no parameters for the starting value and the
            // duration.
            Event e;
            e.time = s.time;
            e.kind = EventKind::Analog;
            e.channel = s.channel;
            e.value = s.value;
            e.value2 = from;
            e.duration = s.duration;
            sink_->event(e);
            break;
        }
        case Stimulus::Kind::Ir:
            // Holds a single code, so a new one replaces any that was not yet taken.
            ir_ = s.value;
            emit(s.time, kNoTask, EventKind::Ir, 0, s.value);
            break;
        case Stimulus::Kind::Serial:
            // Appended behind the unread bytes, line ends included, for take_byte and take_line to
            // consume in order.
            received_.insert(received_.end(), s.text.begin(), s.text.end());
            emit(s.time, kNoTask, EventKind::SerialIn, 0, 0, s.text);
            break;
    }
    return edge;
}

}  // namespace bsim
