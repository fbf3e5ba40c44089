// The channel dialog's number boxes on any text, against a plain second
// reading: a threshold is digits with at most one point or comma (blanks
// around), rounded half up to hundredths on its first three decimals; a
// number too large for the box never comes out as one it takes; what it
// takes shows as a text that reads back the same. A count is one to nine
// digits within its bounds. Input: a byte picking the bounds, then the text.
#include "app/ChannelNumbers.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_numbers: %s\n", what);
    std::abort();
}

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

std::string Strip(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && Blank(s[b])) ++b;
    while (e > b && Blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

struct Decimal {
    std::string whole, fraction;  // digits; whole without leading zeros
};

std::optional<Decimal> ReadDecimal(const std::string& text) {
    const std::string t = Strip(text);
    Decimal d;
    bool point = false;
    for (char c : t) {
        if (Digit(c)) {
            (point ? d.fraction : d.whole) += c;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (d.whole.empty() && d.fraction.empty()) return std::nullopt;
    d.whole.erase(0, d.whole.find_first_not_of('0') == std::string::npos ? d.whole.size()
                                                                         : d.whole.find_first_not_of('0'));
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (Strip(text) != app::Trimmed(text)) Fail("trimmed otherwise than blanks and tabs at either end");

    const std::optional<long long> mv = app::ParseVolts(text);
    const std::optional<Decimal> d = ReadDecimal(text);
    if (mv.has_value() != d.has_value()) Fail("a threshold taken or refused against the plain reading");
    if (mv) {
        if (*mv < 0 || *mv % 10) Fail("a threshold that is not whole hundredths");
        if (d->whole.size() <= 6) {
            std::string thousandths = d->fraction.substr(0, 3);
            thousandths.resize(3, '0');
            const long long exact =
                (d->whole.empty() ? 0 : std::stoll(d->whole)) * 1000 + std::stoll(thousandths);
            if (*mv != (exact + 5) / 10 * 10)
                Fail("a threshold rounded otherwise than half up on the thousandths");
        } else if (*mv <= app::kMaxMilliVolts) {
            Fail("a huge threshold comes out as one the box takes");
        }
        if (*mv <= app::kMaxMilliVolts) {
            const std::string shown = app::VoltsText(*mv);
            if (app::ParseVolts(shown) != mv) Fail("a threshold shown does not read back");
            if (shown.size() != 4 || shown[1] != '.') Fail("a threshold shown otherwise than as hundredths");
        }
    }

    static const int bounds[][2] = {{0, 5000}, {1, INT_MAX}, {0, 0}, {7, 99}};
    const auto [low, high] = bounds[data[0] % 4];
    const std::optional<int> n = app::ParseCount(text, low, high);
    const std::string t = Strip(text);
    bool digits = !t.empty() && t.size() <= 9;
    for (char c : t) digits = digits && Digit(c);
    const long long value = digits ? std::stoll(t) : -1;
    const bool takes = digits && value >= low && value <= high;
    if (n.has_value() != takes) Fail("a count taken or refused against the plain reading");
    if (n && *n != value) Fail("a count read as another number");
    return 0;
}
