// Reading the stimuli file: one change per line, TIME DEVICE ARGUMENTS.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "stimuli.h"

namespace bsim {

namespace {

// In microseconds. Being this far below the int64_t maximum, the sum of two times within it, such
// as the line above plus a duration, cannot overflow.
constexpr Micros kTimeLimit = kLongestTime;

// Thrown by the readers below and caught once per line in parse_stimuli, which puts the file name
// and line number before the message and goes on with the next line.
struct LineError {
    std::string message;
};

// Splits a line into words; a double-quoted word keeps its blanks and is
// returned with its quotes so that the reader can tell it from a bare word.
std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        // A # starts a comment only where a word would start; within a bare word or a quoted text
        // it is an ordinary character.
        if (i >= line.size() || line[i] == '#') break;
        size_t start = i;
        if (line[i] == '"') {
            // The character after a backslash is skipped, so \" does not close the text. The
            // escapes stay as written here; unquote turns them into bytes.
            for (++i; i < line.size() && line[i] != '"'; ++i)
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
            if (i >= line.size()) throw LineError{"text not closed by a double quote"};
            ++i;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        }
        // A quoted word ends at its closing quote even when no blank follows: "ab"cd gives two
        // words, which the word count in expect_form then refuses.
        words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The text of a quoted word, with \\ \" \n \r \t and \xHH.
std::string unquote(const std::string& word) {
    // Only the front needs a look, as split_words has already refused a quoted word without its
    // closing quote.
    if (word.size() < 2 || word.front() != '"') throw LineError{"expected text in double quotes, found '" + word + "'"};
    std::string out;
    // Runs from the second character to the last but one, which leaves the quotes out; "" gives an
    // empty text.
    for (size_t i = 1; i + 1 < word.size(); ++i) {
        char c = word[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A character always follows the backslash before the closing quote, because split_words
        // takes a backslash and the next character as a pair.
        char e = word[++i];
        if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 't') out += '\t';
        else if (e == '\\' || e == '"') out += e;
        else if (e == 'x' && i + 2 < word.size() && hex_digit(word[i + 1]) >= 0 && hex_digit(word[i + 2]) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65, the letter A. Control bytes can be put into serial text
            // this way, since control_byte looks only at the file's own bytes.
            out += static_cast<char>(hex_digit(word[i + 1]) * 16 + hex_digit(word[i + 2]));
            i += 2;
        } else {
            throw LineError{std::string("unknown escape '\\") + e + "' in text"};
        }
    }
    return out;
}

// Reads a decimal number with an optional minus sign; `what` names it in the messages. The digits
// are read by hand so that trailing characters, as in "12x", are an error.
int number_in(const std::string& word, int lo, int hi, const char* what) {
    long long v = 0;
    size_t i = 0;
    bool negative = !word.empty() && word[0] == '-';
    if (negative) i = 1;
    if (i >= word.size()) throw LineError{std::string(what) + " expected, found '" + word + "'"};
    for (; i < word.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(word[i])))
            throw LineError{std::string(what) + " must be a whole number, found '" + word + "'"};
        v = v * 10 + (word[i] - '0');
        // Leaving the loop here keeps v from overflowing on a long row of digits. The callers'
        // ranges end far below this, so the range check then refuses the number.
        if (v > 1000000000) break;
    }
    if (negative) v = -v;
    if (v < lo || v > hi)
        throw LineError{std::string(what) + " " + word + " is out of range " + std::to_string(lo) + ".." +
                        std::to_string(hi)};
    return static_cast<int>(v);
}

// Serves for the time at the start of a line as well as for the lengths after "for" and "over".
Micros duration_of(const std::string& word) {
    std::string why;
    auto t = parse_time(word, &why);
    if (!t) throw LineError{why};
    return *t;
}

// The line must have `n` words, or `n + 2` with `option` as the one after them.
void expect_form(const std::vector<std::string>& w, size_t n, const char* option, const char* form) {
    // With n = 4 and "for", six words pass when the fifth is "for". Callers can then take a size
    // of 6 as proof that the option is there.
    const bool with_option = option && w.size() == n + 2 && w[n] == option;
    if (w.size() != n && !with_option) throw LineError{std::string("expected '") + form + "'"};
}

// One non-empty line: appends its stimuli (two for a pulse). `clock` is the
// time the line above gave, and becomes this line's as soon as it is read,
// whatever else is wrong with the line.
void parse_line(const std::vector<std::string>& w, Micros& clock, int line, std::vector<int>& level,
                std::vector<Stimulus>& out) {
    const std::string& when = w[0];
    const Micros above = clock;
    // A leading + counts from the line above: +1.5s below a line at 2s is 3.5 s. A word from
    // split_words is never empty, so when[0] exists.
    Micros t = when[0] == '+' ? above + duration_of(when.substr(1)) : duration_of(when);
    if (t > kTimeLimit) throw LineError{"time " + when + " is too large"};
    // Set before the order check, so that a time too early is reported once: with lines at 5, 3
    // and 4 ms only the second is an error, as the third is compared with 3.
    clock = t;
    if (t < above) throw LineError{"time " + when + " is before the time of the line above (" + format_ms(above) + " ms)"};
    if (w.size() < 2) throw LineError{"a device is expected after the time"};
    const std::string& device = w[1];
    Stimulus s;
    s.time = t;
    s.line = line;
    if (device == "in") {
        expect_form(w, 4, "for", "TIME in PORT LEVEL [for DURATION]");
        s.kind = Stimulus::Kind::In;
        s.channel = number_in(w[2], 0, kDigitalInputs - 1, "input port");
        s.value = number_in(w[3], 0, 1, "input level");
        out.push_back(s);
        // A pulse is two changes: with the port at 0, "100 in 3 1 for 50ms" gives 1 at 100 ms and
        // 0 at 150 ms. `level` holds what lines without "for" have set, 0 at first, and a pulse
        // leaves it as it was.
        if (w.size() == 6) {
            Stimulus back = s;
            back.time = t + duration_of(w[5]);
            back.value = level[static_cast<size_t>(s.channel)];
            out.push_back(back);
        } else {
            level[static_cast<size_t>(s.channel)] = s.value;
        }
    } else if (device == "analog") {
        expect_form(w, 4, "over", "TIME analog CHANNEL VALUE [over DURATION]");
        s.kind = Stimulus::Kind::Analog;
        s.channel = number_in(w[2], 0, kAnalogInputs - 1, "analog channel");
        s.value = number_in(w[3], 0, kAnalogMax, "analog value");
        if (w.size() == 6) s.duration = duration_of(w[5]);
        out.push_back(s);
    } else if (device == "ir") {
        expect_form(w, 3, nullptr, "TIME ir CODE");
        s.kind = Stimulus::Kind::Ir;
        s.value = number_in(w[2], 1, 255, "IR key code");
        out.push_back(s);
    } else if (device == "serial" || device == "line") {
        expect_form(w, 3, nullptr, device == "serial" ? "TIME serial \"TEXT\"" : "TIME line \"TEXT\"");
        s.kind = Stimulus::Kind::Serial;
        s.text = unquote(w[2]);
        // The only difference between the two devices: line "GO" sends three bytes, G, O and a
        // carriage return.
        if (device == "line") s.text += '\r';
        out.push_back(s);
    } else {
        throw LineError{"unknown device '" + device + "' (in, analog, ir, serial, line)"};
    }
}

// A text file has no control bytes but tab, CR, LF and form feed: the
// first other one, with its line, or "" when there is none.
std::string control_byte(std::string_view text, int& line) {
    line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass, so UTF-8 text in a comment or a quoted word is accepted.
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f') || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", c);
            return buf;
        }
        // A CR with an LF behind it is not counted, as the LF will be. The numbers thus agree with
        // those parse_stimuli gives its lines.
        if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    }
    return "";
}

}  // namespace

StimuliFile parse_stimuli(std::string_view text, const std::string& file_name) {
    StimuliFile file;
    int at = 0;
    const std::string control = control_byte(text, at);
    if (!control.empty()) {
        file.errors.push_back(file_name + ":" + std::to_string(at) + ": error: byte " + control +
                              " is not text: a stimuli file is a text file (none of it was read)");
        return file;
    }
    Micros clock = 0;
    std::vector<int> level(kDigitalInputs, 0);
    int line = 0, bad = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // CR LF, LF and CR alone end a line, as in a source file.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view row = text.substr(pos, end - pos);
        // At the end of the text compare() sees an empty rest, and pos moves one past the size,
        // which ends the loop.
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++line;
        try {
            std::vector<std::string> words = split_words(row);
            if (!words.empty()) parse_line(words, clock, line, level, file.stimuli);
        } catch (const LineError& e) {
            // Bad lines are counted past the limit too: 23 of them give 20 messages and then "3
            // more bad lines".
            if (++bad <= kMaxListedErrors)
                file.errors.push_back(file_name + ":" + std::to_string(line) + ": error: " + e.message);
        }
    }
    if (bad > kMaxListedErrors)
        file.errors.push_back(file_name + ": " + std::to_string(bad - kMaxListedErrors) + " more bad lines");
    // The end of a pulse is appended right after its start, often ahead of lines with earlier
    // times, so the list needs sorting. A stable sort keeps changes at the same time in file
    // order.
    std::stable_sort(file.stimuli.begin(), file.stimuli.end(),
                     [](const Stimulus& a, const Stimulus& b) { return a.time < b.time; });
    return file;
}

std::optional<Micros> parse_time(std::string_view text, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::optional<Micros> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const std::string shown(text);
    size_t i = 0;
    int64_t whole = 0, fraction = 0, scale = 1;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        whole = whole * 10 + (text[i++] - '0');
        // Tested at each digit, before the next multiplication could overflow.
        if (whole > kTimeLimit) return fail("time '" + shown + "' is too large");
    }
    // At least one digit must come before the point, so ".5s" and a negative time are refused,
    // while "1." passes as 1.
    if (i == 0) return fail("time expected, found '" + shown + "'");
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            // After six decimals scale is 1000000, and a seventh is refused even when it is 0.
            if (scale >= 1000000) return fail("time '" + shown + "' has more decimals than a microsecond");
            fraction = fraction * 10 + (text[i] - '0');
            scale *= 10;
        }
    }
    const std::string_view unit = text.substr(i);
    int64_t per_unit = 0;
    if (unit.empty() || unit == "ms") per_unit = 1000;
    else if (unit == "us") per_unit = 1;
    else if (unit == "s") per_unit = 1000000;
    else return fail("unknown time unit in '" + shown + "' (us, ms or s)");
    // Dividing the limit instead of multiplying `whole` keeps the test itself from overflowing.
    if (whole > kTimeLimit / per_unit) return fail("time '" + shown + "' is too large");
    // 1.25ms has fraction 25 and scale 100: 25 * 1000 / 100 = 250, so the result is 1250. 1.5us
    // leaves 5 % 10, a remainder, and is refused rather than rounded.
    if ((fraction * per_unit) % scale != 0) return fail("time '" + shown + "' is finer than a microsecond");
    return whole * per_unit + fraction * per_unit / scale;
}

std::string format_ms(Micros t) {
    char buf[40];
    const char* sign = t < 0 ? "-" : "";
    // Negated as an unsigned number, because the lowest int64_t has no positive counterpart. The
    // sign is written apart, or -5 would lose it: its whole part is 0, and the text must be
    // -0.005.
    const uint64_t a = t < 0 ? 0 - static_cast<uint64_t>(t) : static_cast<uint64_t>(t);
    std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%03" PRIu64, sign, a / 1000, a % 1000);
    return buf;
}

}  // namespace bsim
