// The example files as examples/examples.txt lists them: a test takes its
// examples from that list, never from whatever a compile left in the folder.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace examples {

// Every listed file, relative to the examples folder, in the list's order.
inline std::vector<std::string> listed_files(const std::string& examples_dir) {
    std::vector<std::string> files;
    std::ifstream in(examples_dir + "/examples.txt");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') files.push_back(line);
    }
    return files;
}

// The example programs: the listed .kvb files at the top, without ".kvb".
inline std::vector<std::string> program_names(const std::string& examples_dir) {
    std::vector<std::string> names;
    for (const std::string& file : listed_files(examples_dir))
        if (file.find('/') == std::string::npos && file.size() > 4 && file.compare(file.size() - 4, 4, ".kvb") == 0)
            names.push_back(file.substr(0, file.size() - 4));
    return names;
}

}  // namespace examples
