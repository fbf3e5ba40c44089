/*
 * Converts between the channel dialog's text boxes and numbers. ParseVolts turns volts text into
 * millivolts rounded to hundredths, VoltsText turns millivolts back into text, and ParseCount
 * reads a whole number within bounds. Both parsers trim blanks and tabs first.
 */
#include "app/ChannelNumbers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace app {

std::string VoltsText(long long millivolts) {
    char text[32];
    // Hundredths unless the file holds a finer threshold: that one shows as it is.
    std::snprintf(text, sizeof text, millivolts % 10 ? "%.3f" : "%.2f",
                  static_cast<double>(millivolts) / 1000.0);
    return text;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<long long> ParseVolts(const std::string& text) {
    const std::string t = Trimmed(text);
    long long whole = 0, thousandths = 0;
    std::size_t i = 0, digits = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits)
        whole = std::min(whole * 10 + (t[i] - '0'), 1000000LL);
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        // Hundredths round on the thousandths alone; later digits cannot change them.
        int place = 100;
        for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
            // place runs 100, 10, 1, then 0, so a fourth digit adds nothing: "2.345" gives 2345,
            // then 2350; "2.344" gives 2340.
            thousandths += (t[i] - '0') * place;
            place /= 10;
        }
    }
    // "", "." and "2.5V" fail; "2." gives 2000 and ".5" gives 500.
    if (digits == 0 || i != t.size()) return std::nullopt;
    return (whole * 1000 + thousandths + 5) / 10 * 10;
}

std::optional<int> ParseCount(const std::string& text, int low, int high) {
    const std::string t = Trimmed(text);
    // Nine digits at most keep stoi within int range; signs are refused.
    if (t.empty() || t.size() > 9 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(t);
    if (n < low || n > high) return std::nullopt;
    return n;
}

}  // namespace app
