// Key traces in short, for tables of cases: "+Shift" a key-down, "-Shift" a
// key-up, "A" a down at once followed by its up, "." a sequence's closing
// release of CTRL, ALT and SHIFT, "w30" a pause other than the key delay
// and the reply wait. Lines that are neither keys nor pauses are left out.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tracetest {

inline std::string Short(const std::vector<std::string>& lines) {
    static const std::map<std::string, std::string> names = {
        {"0x10", "Shift"}, {"0x11", "Ctrl"}, {"0x12", "Alt"}, {"0x0d", "Enter"}, {"0x74", "F5"}};
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l == "Sleep 10" || l == "Sleep 50") continue;
        if (l.rfind("Sleep ", 0) == 0) {
            // Appended: GCC 12 at -O3 warns falsely on "literal" + string.
            out.push_back(std::string("w").append(l, 6));
            continue;
        }
        if (l.rfind("keybd_event ", 0) != 0) continue;
        if (l == "keybd_event 0x11 0x00 0x3" && i + 2 < lines.size() &&
            lines[i + 1] == "keybd_event 0x12 0x00 0x3" && lines[i + 2] == "keybd_event 0x10 0x00 0x3") {
            out.push_back(".");
            i += 2;
            continue;
        }
        std::istringstream words(l);
        std::string call, vk, scan, flags;
        words >> call >> vk >> scan >> flags;
        const auto named = names.find(vk);
        const std::string name = named != names.end()
                                     ? named->second
                                     : std::string(1, static_cast<char>(std::stoi(vk, nullptr, 16)));
        if (flags == "0x1" && i + 1 < lines.size() &&
            lines[i + 1] == "keybd_event " + vk + " " + scan + " 0x3") {
            out.push_back(name);
            ++i;
        } else {
            out.push_back((flags == "0x1" ? "+" : "-") + name);
        }
    }
    std::string joined;
    for (const auto& w : out) joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

}  // namespace tracetest
