// docs/simulator.md's table of the event log's devices against the log
// itself: every device an event is logged under has its row, with the
// channels the board has, and the table names no other.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "board.h"
#include "stimuli.h"
#include "writers.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The name without the channel number after it ("motor3": "motor").
std::string device_of(const std::string& logged) {
    size_t end = logged.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(logged[end - 1]))) --end;
    return logged.substr(0, end);
}

// Every device the log writes an event under, from one event of each kind.
std::set<std::string> logged_devices() {
    bsim::ContextNames names;
    names[0] = "main";
    std::set<std::string> devices;
    for (int k = 0; k <= static_cast<int>(bsim::EventKind::End); ++k) {
        bsim::Event e;
        e.kind = static_cast<bsim::EventKind>(k);
        e.task = 0;
        const std::string line = bsim::EventLog::line(e, names);
        std::istringstream fields(line);
        std::string time, task, device;
        if (fields >> time >> task >> device) devices.insert(device_of(device));
    }
    return devices;
}

TEST(DocTables, TheEventLogTableNamesEveryDeviceWithItsChannels) {
    const std::string doc = read_text(SOURCE_DIR "/docs/simulator.md");
    const size_t from = doc.find("## The event log");
    ASSERT_NE(from, std::string::npos);
    const std::string section = doc.substr(from, doc.find("\n#", from + 1) - from);
    std::set<std::string> documented;
    std::map<std::string, std::string> channels;  // "motor": "1 10"
    std::istringstream lines(section);
    const std::regex name("`([a-z]+)([0-9]*)`( … `[a-z]+([0-9]+)`)?");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::string cell = line.substr(2, line.find(" |", 2) - 2);
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), name); it != std::sregex_iterator(); ++it) {
            documented.insert((*it)[1]);
            if ((*it)[3].matched) channels[(*it)[1]] = (*it)[2].str() + " " + (*it)[4].str();
        }
    }
    EXPECT_EQ(documented, logged_devices());
    const std::map<std::string, std::string> board = {
        {"motor", "1 " + std::to_string(bsim::kMotors)},
        {"out", "0 " + std::to_string(bsim::kOutputs - 1)},
        {"in", "0 " + std::to_string(bsim::kDigitalInputs - 1)},
        {"analog", "0 " + std::to_string(bsim::kAnalogInputs - 1)},
    };
    EXPECT_EQ(channels, board);
}

}  // namespace
