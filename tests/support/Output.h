// What a program a test started has written, taken line by line.
#pragma once

#include "tests/support/WaitFor.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
}

// Until what `read()` returns holds `count` lines equal to `line`.
template <class Read>
bool WaitForLines(Read read, const std::string& line, int count, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
            const auto lines = Lines(read());
            return std::count(lines.begin(), lines.end(), line) >= count;
        },
        limit, std::chrono::milliseconds(20));
}

}  // namespace testsupport
