#include "actions/SettingsText.h"

#include "platform/Cp1252.h"
#include "platform/Utf8.h"

#include <cstdio>
#include <optional>

namespace actions {
namespace {

bool Ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// One well-formed UTF-8 character at `i`, with its length; nothing for an
// overlong form, a surrogate, a stray or missing continuation byte.
std::optional<char32_t> DecodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    std::size_t n = b0 >= 0xC2 && b0 <= 0xDF   ? 2
                    : b0 >= 0xE0 && b0 <= 0xEF ? 3
                    : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                               : 0;
    if (n == 0 || i + n > s.size()) return std::nullopt;
    char32_t c = b0 & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    length = n;
    return c;
}

// The five bytes Windows-1252 leaves undefined go out as the C1 code points
// of the same value, so they come back as they were.
int ByteOf(char32_t c) {
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return static_cast<int>(c);
    return platform::cp1252Byte(c);
}

}  // namespace

std::string TextFromFile(std::string_view value, std::string* dropped) {
    if (dropped) dropped->clear();
    if (Ascii(value)) return std::string(value);
    std::string out, left;
    for (std::size_t i = 0; i < value.size();) {
        std::size_t n = 0;
        const std::optional<char32_t> c = DecodeAt(value, i, n);
        if (!c) return std::string(value);  // not UTF-8: the old program's Windows-1252
        if (const int b = ByteOf(*c); b >= 0) {
            out += static_cast<char>(b);
        } else {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(*c));
            left.append(left.empty() ? "" : ", ").append(name);
        }
        i += n;
    }
    if (dropped) *dropped = std::move(left);
    return out;
}

std::string TextForFile(std::string_view text) { return platform::cp1252ToUtf8(text); }

}  // namespace actions
