// The reader of test files: one statement per line, a keyword first; the
// expectations' conditions checked by the debugger's expression reader.
#include "test_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "evaluate.h"
#include "machine.h"
#include "signals.h"
#include "stimuli.h"

namespace btest {

// Ten seconds, in microseconds; resolve() falls back on it when neither a 'run' line nor an
// expectation's time gives a length.
constexpr Micros kDefaultRun = 10 * 1000 * 1000;

std::string format_message(const std::string& file, const Message& m) {
    return file + ":" + std::to_string(m.line) + ":" + std::to_string(m.column) + ": " +
           (m.severity == Severity::Error ? "error: " : "warning: ") + m.text;
}

// Warnings do not count: a file with nothing but warnings can still be run.
bool TestFile::ok() const {
    return std::none_of(messages.begin(), messages.end(), [](const Message& m) { return m.severity == Severity::Error; });
}

namespace {

std::string lower(const std::string& s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A word of a line, at its column (from 1); a quoted text keeps its quotes.
struct Word {
    std::string text;
    int column = 0;
    size_t end = 0;  // offset after it
};

// The line without its comment: '#' outside quotes to the end of the line.
std::string without_comment(const std::string& line) {
    // Inside quotes a backslash skips the next character, so \" does not end the text and a '#'
    // after it stays: in "a#b" # note the cut is made at the second '#'.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (quoted && line[i] == '\\') ++i;
        else if (line[i] == '"') quoted = !quoted;
        else if (!quoted && line[i] == '#') return line.substr(0, i);
    }
    return line;
}

// Blanks inside quotes do not split, so "a b" is one word. Quotes and escapes are left in place
// for unquote(), and the columns still match the line.
std::vector<Word> split_words(const std::string& line) {
    std::vector<Word> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size()) break;
        const size_t start = i;
        bool quoted = false;
        while (i < line.size() && (quoted || !is_blank(line[i]))) {
            if (quoted && line[i] == '\\') ++i;
            else if (line[i] == '"') quoted = !quoted;
            ++i;
        }
        // A backslash as the last character inside an open quote moves i one past the end; this
        // brings it back, so that `end` remains a valid offset.
        i = std::min(i, line.size());
        out.push_back({line.substr(start, i - start), static_cast<int>(start) + 1, i});
    }
    return out;
}

// "TEXT" with the stimuli's escapes (\r \n \t \\ \" \xHH); nullopt when it is not one quoted text.
std::optional<std::string> unquote(const std::string& s, std::string& why) {
    // The size test comes first because a single '"' is both the first and the last character.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        why = "a text goes in double quotes";
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        char c = s[i];
        // A bare quote between the outer two means more than one text, as in "a"b".
        if (c == '"') {
            why = "a text ends at its second double quote";
            return std::nullopt;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // Here the backslash stands right before the last quote, so that quote is escaped and the
        // text has no end: "ab\" has 5 characters, the backslash is at 3, and 3 + 2 reaches the
        // size.
        if (i + 2 >= s.size()) {
            why = "a backslash ends the text";
            return std::nullopt;
        }
        c = s[++i];
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == '\\' || c == '"') out += c;
        else if (c == 'x' && i + 2 < s.size() - 1 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            why = std::string("unknown escape '\\") + c + "'";
            return std::nullopt;
        }
    }
    return out;
}

// Units are matched in lower case only; "MS" is not one.
bool is_unit(const std::string& w) { return w == "us" || w == "ms" || w == "s"; }

// A time of one word ("1.5s", "250") or two ("1.5 s").
std::optional<Micros> time_of(const std::string& text, std::string& why) {
    // The first character decides early, so a sign or an ordinary word is refused before
    // bsim::parse_time() sees it. timing() relies on the empty result to tell that a line does not
    // end in a time.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        why = "'" + text + "' is not a time (a number with us, ms or s; ms when none)";
        return std::nullopt;
    }
    std::string reason;
    const std::optional<Micros> t = bsim::parse_time(text, &reason);
    if (!t) why = "'" + text + "' is not a time: " + reason;
    return t;
}

// Serves both to recognise a keyword and to suggest one. line() handles test and expect before it
// looks here; they are listed for the suggestions.
const std::vector<std::string> kKeywords = {"test", "program", "lines", "world", "stimuli",
                                            "input", "run", "points", "expect"};

// The count of single-character insertions, deletions and replacements that turn a into b. One row
// is enough: before step i it holds the distances for the first i - 1 characters of a. Two swapped
// letters cost 2, so "tset" is 2 away from "test".
int edit_distance(const std::string& a, const std::string& b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the value up and to the left, which the loop overwrites before the next column
        // needs it.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

class Reader {
public:
    Reader(const std::string& text, const std::string& file_name) : text_(text), file_name_(file_name) {}

    TestFile read() {
        size_t at = 0;
        int number = 0;
        // The <= lets an empty text, or the empty rest after a final line end, pass through as one
        // blank line.
        while (at <= text_.size()) {
            size_t end = text_.find_first_of("\r\n", at);
            if (end == std::string::npos) end = text_.size();
            ++number;
            line(text_.substr(at, end - at), number);
            if (end >= text_.size()) break;
            // "\r\n" is one line end, a lone "\r" or "\n" is one too, so line numbers agree for
            // the common kinds of text file.
            at = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
        }
        // No further 'test' line closes the last test, so it is done here, before the check for an
        // empty result.
        finish_test();
        if (out_.tests.empty() && out_.messages.empty()) error(1, 1, "no tests: a test begins with a line 'test NAME'");
        // finish_test() reports at a test's first line after its later lines were read, so the
        // messages are out of order by now. The stable sort keeps those of one line as they were
        // found.
        std::stable_sort(out_.messages.begin(), out_.messages.end(),
                         [](const Message& a, const Message& b) { return a.line < b.line; });
        return std::move(out_);
    }

private:
    void error(int line, int column, const std::string& text) {
        out_.messages.push_back({Severity::Error, line, column, text});
    }
    void warning(int line, int column, const std::string& text) {
        out_.messages.push_back({Severity::Warning, line, column, text});
    }

    // Settings before the first 'test' line go to the head, which finish_test() uses as defaults
    // for each test; later ones belong to the current test.
    Settings& settings() { return current_ ? current_->settings : out_.head; }

    void line(const std::string& raw, int number) {
        if (raw.find('\0') != std::string::npos) {
            error(number, static_cast<int>(raw.find('\0')) + 1, "a test file is text: this line holds a zero byte");
            return;
        }
        const std::string text = without_comment(raw);
        const std::vector<Word> words = split_words(text);
        if (words.empty()) return;
        const Word& key = words[0];
        const std::string keyword = lower(key.text);
        std::string rest;
        // Without a value, messages point just behind the keyword.
        int rest_column = static_cast<int>(key.end) + 1;
        if (words.size() > 1) {
            rest_column = words[1].column;
            // Cut from the line instead of joined from the words, so that the blanks inside a
            // path, a name or a condition stay as written and columns can be counted from
            // rest_column.
            rest = text.substr(static_cast<size_t>(words[1].column - 1));
            while (!rest.empty() && is_blank(rest.back())) rest.pop_back();
        }
        // The handlers below take the place of their messages from these two, so they must be set
        // before any of them is called.
        line_ = number;
        column_ = rest_column;
        if (keyword == "test") return begin_test(rest, number, key.column);
        if (keyword == "expect") return expect(rest);
        if (std::find(kKeywords.begin(), kKeywords.end(), keyword) == kKeywords.end()) {
            if (current_) ++expect_lines_;  // no second message for the test
            const std::string near = closest_name(keyword, kKeywords);
            error(number, key.column, "unknown word '" + key.text + "'" +
                                          (near.empty() ? "; a line begins with test, expect, " +
                                                              std::string("program, lines, world, stimuli, input, run or points")
                                                        : "; did you mean '" + near + "'?"));
            return;
        }
        // A bare 'input' is allowed: it gives a test an input text of its own without an event in
        // it, which then replaces the head's inputs or stimuli file in finish_test().
        if (rest.empty() && keyword != "input") {
            error(number, static_cast<int>(key.end) + 1, "'" + keyword + "' needs a value");
            return;
        }
        setting(keyword, rest);
    }

    // `rest` must not be empty, which line() has checked. A path without quotes may contain
    // blanks, as it runs to the end of the line; after a bad quoted one the message is recorded
    // and "" is returned.
    std::string path_value(const std::string& rest) {
        if (rest.front() != '"') return rest;
        std::string why;
        const std::optional<std::string> t = unquote(rest, why);
        if (!t) error(line_, column_, why);
        return t.value_or("");
    }

    // A keyword given twice keeps its last accepted value, except 'input', whose lines add up.
    void setting(const std::string& keyword, const std::string& rest) {
        Settings& s = settings();
        if (keyword == "program") s.program = path_value(rest);
        else if (keyword == "world") s.world = path_value(rest);
        else if (keyword == "stimuli") s.stimuli_file = path_value(rest);
        else if (keyword == "lines") {
            // The length limit gives the upper bound of 9999 and also keeps std::stoi() in range.
            if (rest.find_first_not_of("0123456789") != std::string::npos || rest.size() > 4)
                error(line_, column_, "'lines' takes a whole number from 0 to 9999, as bcompile's LINES");
            else s.lines = std::stoi(rest);
        } else if (keyword == "run") {
            std::string why;
            const std::optional<Micros> t = time_of(joined_time(rest), why);
            if (!t) error(line_, column_, why);
            else if (*t <= 0) error(line_, column_, "a test runs for more than 0 ms");
            else s.run = t;
        } else if (keyword == "points") {
            char* end = nullptr;
            // `end` has to reach the end of the text, so "2x" is refused while "1e3" reads as
            // 1000. Writing !(p >= 0) instead of p < 0 also catches "nan", which compares false
            // with everything.
            const double p = std::strtod(rest.c_str(), &end);
            if (end == rest.c_str() || *end != '\0' || !(p >= 0) || p > 1e6)
                error(line_, column_, "'points' takes a number of 0 or more");
            else s.points = p;
        } else if (keyword == "input") {
            input_line(rest);
        }
    }

    // "1.5 s" as "1.5s".
    static std::string joined_time(const std::string& text) {
        // Joins just the plain two-word form; anything else goes on unchanged, for time_of() to
        // judge.
        const std::vector<Word> w = split_words(text);
        if (w.size() == 2 && is_unit(w[1].text)) return w[0].text + w[1].text;
        return text;
    }

    // An input line is a stimuli line; the inputs are a stimuli text with each
    // line at its own line number, so that a stimuli error names the test file's line.
    void input_line(std::string rest) {
        // "3 s in 2 1" as "3s in 2 1"
        const std::vector<Word> w = split_words(rest);
        if (w.size() > 1 && is_unit(w[1].text)) rest = w[0].text + rest.substr(static_cast<size_t>(w[1].column - 1));
        // The copy from value_or() is made before emplace() replaces the string, so the earlier
        // input lines survive, and an unset value becomes an empty text.
        std::string& inputs = settings().inputs.emplace(settings().inputs.value_or(""));
        const int have = static_cast<int>(std::count(inputs.begin(), inputs.end(), '\n'));
        inputs.append(static_cast<size_t>(std::max(0, line_ - 1 - have)), '\n');
        // The blanks in front keep the text at the column it has in the test file.
        inputs += std::string(static_cast<size_t>(column_ - 1), ' ') + rest + "\n";
        // The whole text is parsed again for each input line, so that a line is judged together
        // with those before it.
        const bsim::StimuliFile parsed = bsim::parse_stimuli(inputs, file_name_);
        for (const std::string& e : parsed.errors) {
            // "FILE:LINE: error: TEXT" of this line only (earlier lines were reported already).
            const std::string prefix = file_name_ + ":" + std::to_string(line_) + ": error: ";
            if (e.compare(0, prefix.size(), prefix) == 0) error(line_, column_, e.substr(prefix.size()));
        }
    }

    // Closes the test before, then starts a new one even when its name is missing or taken, so
    // that the lines that follow still have a test to belong to.
    void begin_test(const std::string& rest, int number, int column) {
        finish_test();
        std::string name = rest;
        if (!name.empty() && name.front() == '"') {
            std::string why;
            name = unquote(rest, why).value_or("");
            if (!why.empty()) error(number, column_, why);
        }
        if (name.empty()) {
            error(number, column, "a test needs a name: 'test NAME'");
            name = "line " + std::to_string(number);
        } else if (!names_.insert(name).second) {
            error(number, column_, "a second test named '" + name + "'");
        }
        // Has to come after finish_test(), which reads the count for the test before.
        expect_lines_ = 0;
        current_ = std::make_unique<Test>();
        current_->name = name;
        current_->line = number;
    }

    // Completes the current test: fills its settings from the head, checks what can be judged only
    // once all of its lines are known, and moves it to the result. Does nothing when no test is
    // open, as before the first 'test' line.
    void finish_test() {
        if (!current_) return;
        Test& t = *current_;
        const Settings& own = t.settings;
        // Begins with a copy of the head; a value the test has set itself then replaces the
        // head's.
        Settings merged = out_.head;
        auto take = [](auto& to, const auto& from) {
            if (from) to = from;
        };
        take(merged.program, own.program);
        take(merged.lines, own.lines);
        take(merged.world, own.world);
        take(merged.run, own.run);
        take(merged.points, own.points);
        // These two are one choice and move together: a test with input lines under a head with a
        // stimuli file drops the file. Taken one by one, they would meet in the check below as a
        // conflict.
        if (own.stimuli_file || own.inputs) {
            merged.stimuli_file = own.stimuli_file;
            merged.inputs = own.inputs;
        }
        if (merged.stimuli_file && merged.inputs)
            error(t.line, 1, "test '" + t.name + "' has a stimuli file and input lines: give one of the two");
        if (!expect_lines_) error(t.line, 1, "test '" + t.name + "' expects nothing: add an 'expect' line");
        // Checked only with a run length given; without one, resolve() makes the run long enough
        // for the latest time. An expectation without a time has from 0 and to -1, so it passes
        // here.
        if (merged.run)
            for (const Expectation& x : t.expectations)
                if (std::max(x.from, x.to) > *merged.run)
                    error(x.line, x.column, "this names " + bsim::format_ms(std::max(x.from, x.to)) +
                                                " ms, after the test's run of " + bsim::format_ms(*merged.run) + " ms");
        t.settings = merged;
        out_.tests.push_back(std::move(t));
        current_.reset();
    }

    // ---- expect ----

    void expect(const std::string& rest) {
        if (!current_) {
            error(line_, 1, "'expect' belongs to a test: put a line 'test NAME' before it");
            return;
        }
        if (rest.empty()) {
            error(line_, column_, "'expect' needs what the run must show");
            return;
        }
        // Counted before the checks, so a test whose one expectation is faulty is not also told
        // that it expects nothing.
        ++expect_lines_;
        // Looks for an unclosed quote before the line is split, since such a quote would swallow
        // the remaining words. `open` is the offset of the quote that is open, npos when none is,
        // and one more turn at the size reports it.
        for (size_t i = 0, open = std::string::npos; i <= rest.size(); ++i) {
            if (i == rest.size()) {
                if (open != std::string::npos) {
                    error(line_, column_ + static_cast<int>(open), "this text is not closed by a double quote");
                    return;
                }
                break;
            }
            if (open != std::string::npos && rest[i] == '\\') ++i;
            else if (rest[i] == '"') open = open == std::string::npos ? i : std::string::npos;
        }
        Expectation x;
        x.line = line_;
        x.column = column_;
        x.text = rest;
        std::vector<Word> words = split_words(rest);
        // There is a first word, as `rest` is not empty. "log" and "end" are taken as keywords
        // here, so a condition cannot begin with either name.
        const std::string first = lower(words[0].text);
        bool ok = true;
        if (first == "log") ok = log_expectation(x, words);
        else if (first == "end") ok = end_expectation(x, words);
        else ok = condition_expectation(x, rest, words);
        if (ok) current_->expectations.push_back(std::move(x));
    }

    // A word's column counts from 1 within `rest`, which itself starts at column_: the word at 5
    // in a text that starts at 8 is at 12 in the line.
    int col(const Word& w) const { return column_ + w.column - 1; }

    bool log_expectation(Expectation& x, const std::vector<Word>& words) {
        x.kind = Expectation::Kind::Log;
        if (words.size() != 2) {
            error(line_, words.size() > 2 ? col(words[2]) : column_, "'expect log' takes one file: expect log FILE.log");
            return false;
        }
        x.log_file = words[1].text.front() == '"' ? unquote_at(words[1]).value_or("") : words[1].text;
        return !x.log_file.empty();
    }

    std::optional<std::string> unquote_at(const Word& w) {
        std::string why;
        std::optional<std::string> t = unquote(w.text, why);
        if (!t) error(line_, col(w), why);
        return t;
    }

    // Takes "at T", "by T" or "from A to B" off the end of `words`.
    struct When {
        // An empty word means that no time was found, which is no fault; ok is false when the time
        // was read but is wrong and has been reported.
        std::string word;  // "", "at", "by", "from"
        Micros from = 0, to = -1;
        int column = 0;
        bool ok = true;
    };
    // Works from the end, because a condition can have any number of words before the time. The
    // words that were used are cut off; when no time phrase is found, `words` stays as it was.
    When timing(std::vector<Word>& words) {
        When w;
        // Sets `start` to the first word of the time, so that the caller can look at the word
        // before it.
        auto time_before = [&](size_t end, size_t& start) -> std::optional<Micros> {
            // the time is words[start..end)
            if (end >= 2 && is_unit(words[end - 1].text)) start = end - 2;
            else if (end >= 1) start = end - 1;
            else return std::nullopt;
            std::string text;
            for (size_t k = start; k < end; ++k) text += words[k].text;
            std::string why;
            return time_of(text, why);
        };
        const size_t n = words.size();
        size_t start = 0;
        const std::optional<Micros> last = time_before(n, start);
        if (!last || start == 0) return w;
        // A number at the end is a time only after one of these words. In "motor1 > 50" the 50
        // reads as a time, but ">" stands before it, so the line has no time phrase.
        const std::string before = lower(words[start - 1].text);
        if (before == "at" || before == "by") {
            w.word = before;
            w.to = *last;
            w.column = col(words[start - 1]);
            words.resize(start - 1);
            return w;
        }
        if (before != "to") return w;
        size_t from_start = 0;
        // Reads the time that ends just before "to". For "motor1 = 50 from 1 s to 2 s" the last
        // time starts at word 7, "to" is 6, the first time starts at 4 and "from" is 3, so the
        // three words of the condition remain.
        const std::optional<Micros> from = time_before(start - 1, from_start);
        if (!from || from_start == 0 || lower(words[from_start - 1].text) != "from") return w;
        w.word = "from";
        w.from = *from;
        w.to = *last;
        w.column = col(words[from_start - 1]);
        // Equal times are allowed and give a window of a single moment.
        if (w.to < w.from) {
            error(line_, w.column, "'from " + bsim::format_ms(w.from) + " ms to " + bsim::format_ms(w.to) +
                                       " ms' ends before it begins");
            w.ok = false;
        }
        words.resize(from_start - 1);
        return w;
    }

    // Takes its own copy of the words, as timing() shortens them.
    bool end_expectation(Expectation& x, std::vector<Word> words) {
        x.kind = Expectation::Kind::End;
        When w = timing(words);
        if (!w.ok) return false;
        if (w.word == "at" || w.word == "from") {
            error(line_, w.column, "the end of a run is expected 'by TIME' (or at any time, without one)");
            return false;
        }
        // An end is always a deadline; without 'by' the time stays -1, which stands for the whole
        // run.
        x.timing = Timing::By;
        x.to = w.to;
        const std::string how = words.size() > 1 ? lower(words[1].text) : "";
        static const std::pair<const char*, EndKind> kinds[] = {
            {"main", EndKind::Main}, {"error", EndKind::Error}, {"stalled", EndKind::Stalled}, {"running", EndKind::Running}};
        for (const auto& [name, kind] : kinds) {
            if (how != name) continue;
            x.end = kind;
            // Only 'error' may be followed by one more word, the quoted text to expect.
            const size_t allowed = kind == EndKind::Error ? 3 : 2;
            if (words.size() > allowed) {
                error(line_, col(words[allowed]), "unexpected '" + words[allowed].text + "' after 'end " + how + "'");
                return false;
            }
            if (kind == EndKind::Error && words.size() == 3) {
                const std::optional<std::string> t = unquote_at(words[2]);
                if (!t) return false;
                x.end_text = *t;
            }
            if (kind == EndKind::Running && w.word == "by") {
                error(line_, w.column, "'end running' means still running when the test's time is up: it takes no 'by'");
                return false;
            }
            return true;
        }
        // Reached when nothing follows 'end' or the word is none of the four.
        error(line_, words.size() > 1 ? col(words[1]) : col(words[0]),
              "'expect end' takes how the run ends: main, error [\"TEXT\"], stalled or running");
        return false;
    }

    bool condition_expectation(Expectation& x, const std::string& rest, std::vector<Word> words) {
        std::string mode = lower(words[0].text);
        // The mode is taken off the front before the time is taken off the back; what is left is
        // the condition.
        if (mode == "always" || mode == "never" || mode == "eventually") words.erase(words.begin());
        else mode.clear();
        if (words.empty()) {
            error(line_, column_ + static_cast<int>(rest.size()), "'" + mode + "' needs a condition");
            return false;
        }
        When w = timing(words);
        if (!w.ok) return false;
        // Happens when the time phrase was all there was, as in "always from 1 s to 2 s".
        if (words.empty()) {
            error(line_, w.column, "a condition is missing before '" + w.word + "'");
            return false;
        }
        if (mode.empty() && w.word.empty()) {
            error(line_, column_, "say when it must hold: end with 'at TIME', 'by TIME' or 'from TIME to TIME', "
                                  "or begin with 'always', 'never' or 'eventually'");
            return false;
        }
        // True for 'from ... to' and for no time at all, the two forms that 'always' and 'never'
        // accept.
        const bool window = w.word.empty() || w.word == "from";
        if ((mode == "always" || mode == "never") && !window) {
            error(line_, w.column, "'" + mode + "' holds over a window: 'from TIME to TIME', or the whole run without one");
            return false;
        }
        if (mode == "eventually" && (w.word == "at" || w.word == "from")) {
            error(line_, w.column, "'eventually' takes a deadline: 'by TIME', or the end of the run without one");
            return false;
        }
        // A plain 'from A to B' and 'always' share During; a plain 'by T' and 'eventually' share
        // By. The pairs that make no sense were refused above.
        if (mode == "never") x.timing = Timing::Never;
        else if (mode == "eventually" || w.word == "by") x.timing = Timing::By;
        else if (w.word == "at") x.timing = Timing::At;
        else x.timing = Timing::During;
        // Without a time this leaves 0 and -1, the whole run.
        x.from = w.word == "from" ? w.from : 0;
        x.to = w.to;
        // Makes the window one moment, so that both ends name the same time.
        if (x.timing == Timing::At) x.from = x.to;
        // The condition is cut out of `rest` by offsets, not joined from the words, so its own
        // text and columns remain exact.
        const size_t begin = static_cast<size_t>(words.front().column - 1);
        const size_t end = words.back().end;
        return condition(x.condition, rest.substr(begin, end - begin), column_ + static_cast<int>(begin));
    }

    // ---- conditions ----

    bool condition(Condition& c, const std::string& text, int column) {
        c.text = text;
        c.column = column;
        std::vector<Word> words = split_words(text);
        const bool quoted = text.find('"') != std::string::npos;
        if (!quoted && words.size() > 1 && lower(words[0].text) == "robot" && lower(words[1].text) == "within")
            return near_condition(c, words);
        if (!quoted) return number_condition(c);
        // The short form for one whole line sent, such as serial "ready". It leaves c.names empty,
        // since it names nothing that has to be looked up.
        if (lower(words[0].text) == "serial" && words.size() == 2) {
            c.kind = ConditionKind::SerialLine;
            c.subject = "serial_out";
            const std::optional<std::string> t = unquote_at_column(words[1], column);
            c.value = t.value_or("");
            return t.has_value();
        }
        // SUBJECT (= | <> | contains) "TEXT", where SUBJECT is one word or "task NAME"
        size_t op = 1;
        // "task NAME" takes two words, so the operator moves from index 1 to 2.
        if (lower(words[0].text) == "task" && words.size() > 1) op = 2;
        if (words.size() != op + 2 || words[op + 1].text.front() != '"') {
            error(line_, column, "a text is compared as NAME = \"TEXT\", NAME <> \"TEXT\" or NAME contains \"TEXT\"");
            return false;
        }
        const std::string how = lower(words[op].text);
        if (how == "=") c.kind = ConditionKind::TextEquals;
        else if (how == "<>") c.kind = ConditionKind::TextDiffers;
        else if (how == "contains") c.kind = ConditionKind::Contains;
        else {
            error(line_, column + words[op].column - 1,
                  "a text is compared with =, <> or contains, not '" + words[op].text + "'");
            return false;
        }
        c.subject = op == 2 ? "task " + words[1].text : words[0].text;
        std::string why;
        // A task is not looked up, since the reader has no list of the program's tasks. A name
        // that is no board signal and sets no `why` is let through as well; it may belong to the
        // program.
        const std::optional<Signal> s = op == 2 ? std::nullopt : find_signal(c.subject, &why);
        if (!why.empty()) {
            error(line_, column, why);
            return false;
        }
        if (s && !s->text()) {
            error(line_, column, "'" + c.subject + "' is a number: compare it as a number (" + c.subject + " = 1)");
            return false;
        }
        c.names.push_back({c.subject, column});
        const std::optional<std::string> t = unquote_at_column(words[op + 1], column);
        c.value = t.value_or("");
        return t.has_value();
    }

    // robot within D [mm] of X, Y
    bool near_condition(Condition& c, const std::vector<Word>& words) {
        // Joined again with one blank between words and one at the end, so that the formats below
        // need not deal with the spacing of the original.
        std::string rest;
        for (size_t k = 2; k < words.size(); ++k) rest += words[k].text + " ";
        double d = 0, x = 0, y = 0;
        char of[3] = {};
        int used = 0;
        // Tries "5 mm of 1, 2", then "5mm of 1, 2", then "5 of 1, 2". %n does not count in the
        // result of sscanf() but stores how much was read.
        const bool mm = std::sscanf(rest.c_str(), "%lf mm of %lf , %lf %n", &d, &x, &y, &used) == 3 ||
                        std::sscanf(rest.c_str(), "%lfmm of %lf , %lf %n", &d, &x, &y, &used) == 3 ||
                        std::sscanf(rest.c_str(), "%lf %2s %lf , %lf %n", &d, of, &x, &y, &used) == 4;
        // `used` must cover the whole text, so nothing may follow Y. The third format takes any
        // two letters, which is why they are compared here: "5 mm 1, 2" stops at "mm". !(d >= 0)
        // refuses "nan" too.
        if (!mm || used != static_cast<int>(rest.size()) || (of[0] && std::string(of) != "of") || !(d >= 0)) {
            error(line_, c.column, "the robot's place is expected as: robot within D mm of X, Y (millimetres)");
            return false;
        }
        c.kind = ConditionKind::Near;
        c.within = d;
        c.x = x;
        c.y = y;
        c.subject = "robot";
        // The two coordinates are listed as if the condition had named them, both at its own
        // column.
        c.names = {{"robot_x", c.column}, {"robot_y", c.column}};
        return true;
    }

    // As unquote_at(), but with the words counted from the start of the condition, which lies
    // further right than column_ after a mode word.
    std::optional<std::string> unquote_at_column(const Word& w, int column) {
        std::string why;
        std::optional<std::string> t = unquote(w.text, why);
        if (!t) error(line_, column + w.column - 1, why);
        return t;
    }

    // Names as the expression reader would take them, with literal indexes.
    bool collect_names(Condition& c) {
        const std::string& t = c.text;
        bool ok = true;
        for (size_t i = 0; i < t.size();) {
            const unsigned char ch = static_cast<unsigned char>(t[i]);
            // Skips a number with the letters attached to it, so that the e of 1e5 is not taken
            // for a name.
            if (std::isdigit(ch) || ch == '.') {
                while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '.')) ++i;
                continue;
            }
            if (!(std::isalpha(ch) || ch == '_')) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] == '.')) ++i;
            std::string name = t.substr(start, i - start);
            size_t j = i;
            while (j < t.size() && is_blank(t[j])) ++j;
            // A parenthesis after a name, also with blanks between, is read as its index.
            if (j < t.size() && t[j] == '(') {
                const size_t close = t.find(')', j);
                const std::string inside = close == std::string::npos ? "" : t.substr(j + 1, close - j - 1);
                std::string digits;
                for (char d : inside)
                    if (!is_blank(d)) digits += d;
                // Digits and commas alone are allowed, so "in( 3 )" becomes in(3) while in(k) is
                // refused. A missing ')' leaves `digits` empty and ends up here as well.
                if (digits.empty() || digits.find_first_not_of("0123456789,") != std::string::npos) {
                    error(line_, c.column + static_cast<int>(start),
                          "the index of '" + name + "' must be written as a number here, as in " + name + "(3)");
                    ok = false;
                }
                name += "(" + digits + ")";
                // Continues behind the index, so that nothing inside it is collected as a name.
                i = close == std::string::npos ? t.size() : close + 1;
            }
            c.names.push_back({name, c.column + static_cast<int>(start)});
        }
        return ok;
    }

    bool number_condition(Condition& c) {
        c.kind = ConditionKind::Number;
        if (!collect_names(c)) return false;
        for (const NameUse& n : c.names) {
            std::string why;
            // The index is cut off for the lookup: in(3) becomes "in", which find_signal() does
            // not know and which passes, as the names of the program's variables do.
            const std::string plain = n.name.substr(0, n.name.find('('));
            const std::optional<Signal> s = find_signal(plain, &why);
            if (!why.empty() || (!s && lower(plain).rfind("board.", 0) == 0)) {
                const std::string near = closest_name(lower(plain).substr(6), board_signal_names());
                error(line_, n.column, why.empty() ? "the board has no signal '" + plain.substr(6) + "'" +
                                                         (near.empty() ? "" : "; did you mean 'board." + near + "'?")
                                                   : why);
                return false;
            }
            if (s && s->text()) {
                error(line_, n.column, "'" + plain + "' is text: compare it as " + plain + " = \"TEXT\", " + plain +
                                           " <> \"TEXT\" or " + plain + " contains \"TEXT\"");
                return false;
            }
        }
        // The reader's own faults (not the operators' ones, such as a division by zero of the stand-in values).
        struct Zeros : bsim::NameSource {
            // Gives any name the same default value, so that an evaluation can test the form of
            // the condition without a program.
            std::optional<bsim::NameValue> value(const std::string&, const std::vector<int>&, std::string&) const override {
                return bsim::NameValue{};
            }
        };
        const bsim::EvalResult r = bsim::evaluate_names(c.text, Zeros());
        if (!r.ok && !is_fault_message(r.error)) {
            error(line_, c.column, "this condition does not read as an expression: " + r.error + hint(c.text));
            return false;
        }
        // The type is known only when the evaluation succeeded, hence the test of r.ok.
        if (r.ok && r.type == "string") {
            error(line_, c.column, "a condition is a number; a text is compared as NAME = \"TEXT\"");
            return false;
        }
        // These are warnings and do not refuse the condition: the expression is valid, though it
        // may mean something other than it seems to.
        precedence_warnings(c);
        return true;
    }

    // Compares with the text of each fault from 1 up to NotModelled, so a fault added after that
    // one in the enum would count as a reading error until this bound is moved.
    static bool is_fault_message(const std::string& m) {
        for (int f = 1; f <= static_cast<int>(bsim::Fault::NotModelled); ++f)
            if (m == bsim::fault_message(static_cast<bsim::Fault>(f))) return true;
        return false;
    }

    // "a > 0 & b < 0": one comparison and one logical operator per level.
    static std::string hint(const std::string& text) {
        int comparisons = 0;
        for (size_t i = 0; i < text.size(); ++i)
            if (std::string("=<>").find(text[i]) != std::string::npos) {
                ++comparisons;
                // Two-character operators count once: "a >= 1 & b <= 2" holds two comparisons, not
                // four.
                if (i + 1 < text.size() && std::string("=>").find(text[i + 1]) != std::string::npos) ++i;
            }
        if (comparisons > 1)
            return " (a level takes one comparison and one of & | !: write each comparison in parentheses, "
                   "as (motor1 > 0) & (motor2 < 0))";
        return "";
    }

    // Comparisons bind tighter than + - * / in the language: "motor1 + 10 > 50" is motor1 + (10 > 50).
    void precedence_warnings(const Condition& c) {
        const std::string& t = c.text;
        int depth = 0;
        std::string comparison, arithmetic;
        // Tells an operator from a sign: in "motor1 > -5" no operand stands before the '-', so it
        // is not arithmetic.
        bool operand_before = false;
        for (size_t i = 0; i < t.size(); ++i) {
            const char ch = t[i];
            // Blanks are skipped without touching operand_before, so "a - 5" and "a-5" are treated
            // alike.
            if (is_blank(ch)) continue;
            if (ch == '(') ++depth;
            else if (ch == ')') --depth;
            if (ch == '%') {
                warning(line_, c.column + static_cast<int>(i), "'%' is '>=' in this language, not a remainder");
            }
            // Only the outermost level counts, and the first operator found there is the one the
            // message shows. In "(motor1 + 10) > 50" the '+' lies at depth 1, so no warning
            // follows.
            if (depth == 0 && std::string("=<>").find(ch) != std::string::npos && comparison.empty()) {
                comparison = ch;
                if (i + 1 < t.size() && std::string("=>").find(t[i + 1]) != std::string::npos) comparison += t[i + 1];
            }
            if (depth == 0 && operand_before && std::string("+-*/").find(ch) != std::string::npos && arithmetic.empty())
                arithmetic = ch;
            operand_before = std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == ')' || ch == '.';
        }
        if (!comparison.empty() && !arithmetic.empty())
            warning(line_, c.column, "comparison '" + comparison + "' binds tighter than '" + arithmetic +
                                         "', as in a program: put what it compares in parentheses, as "
                                         "(motor1 + 10) > 50");
    }

    // A reference, so the text must outlive the Reader; read_test_file() uses it within a single
    // expression.
    const std::string& text_;
    const std::string file_name_;
    TestFile out_;
    // Null until the first 'test' line, which is how settings() and expect() tell the head from a
    // test.
    std::unique_ptr<Test> current_;
    std::set<std::string> names_;
    int expect_lines_ = 0;  // of the test being read, also those with faults
    int line_ = 0, column_ = 0;
};

// Drops the folder and the last extension: "a/blink.x.test" gives "blink.x". A dot at the very
// start is not an extension, so a name like ".test" is kept whole.
std::string base_name(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace

// Faults do not stop it; they are in the result's messages, so ask ok() before using the tests.
TestFile read_test_file(const std::string& text, const std::string& file_name) {
    return Reader(text, file_name).read();
}

// Fills in the defaults for what neither the test nor the head has set; the two were already
// merged in finish_test().
Resolved resolve(const Test& test, const std::string& file_name) {
    const Settings& s = test.settings;
    Resolved r;
    // Without a 'program' line the test file's own name decides: "blink.test" runs "blink.kvb".
    r.program = s.program.value_or(base_name(file_name) + ".kvb");
    r.lines = s.lines.value_or(0);
    r.world = s.world.value_or("");
    r.stimuli_file = s.stimuli_file.value_or("");
    r.inputs = s.inputs.value_or("");
    r.points = s.points.value_or(1);
    Micros latest = -1;
    for (const Expectation& x : test.expectations) latest = std::max({latest, x.from, x.to});
    // A given run length comes first, then the latest time an expectation names: with one at 2 s
    // and one from 1 s to 3 s the run lasts 3 s. If that is 0 or there is none, the default
    // applies.
    r.run = s.run ? *s.run : latest > 0 ? latest : kDefaultRun;
    return r;
}

std::vector<std::string> signal_names(const std::vector<std::string>& tasks) {
    std::vector<std::string> out = board_signal_names();
    for (const std::string& t : tasks)
        if (!t.empty()) out.push_back("task " + t);
    return out;
}

std::string closest_name(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best;
    // Short names allow fewer differences: up to two letters allow 1, longer ones 2. Without a
    // limit, any word would get some suggestion.
    int best_distance = static_cast<int>(name.size() / 3) + 1;
    if (best_distance > 2) best_distance = 2;
    for (const std::string& c : candidates) {
        const int d = edit_distance(lower(name), lower(c));
        // Distance 0 is the name itself apart from case, which is no help as a suggestion. Among
        // equally close candidates the first in the list wins, because a later one must be
        // strictly closer.
        if (d > 0 && d <= best_distance && (best.empty() || d < edit_distance(lower(name), lower(best)))) best = c;
    }
    return best;
}

}  // namespace btest
