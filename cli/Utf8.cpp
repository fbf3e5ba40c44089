#include "cli/Utf8.h"

#include "platform/Cp1252.h"
#include "platform/Utf8.h"

#include <cstdint>
#include <cstdio>

namespace cli {
namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length a lead byte announces, the old 5- and 6-byte forms included; 0
// for a byte that cannot start a sequence.
int SequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return 0;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    if (b < 0xFC) return 5;
    if (b < 0xFE) return 6;
    return 0;
}

// Continuation bytes following the lead at i, up to `wanted`.
int ContinuationsAt(std::string_view text, std::size_t i, int wanted) {
    int k = 0;
    while (k < wanted && i + 1 + static_cast<std::size_t>(k) < text.size() &&
           IsContinuation(static_cast<unsigned char>(text[i + 1 + static_cast<std::size_t>(k)])))
        ++k;
    return k;
}

// Whether any bytes form a multi-byte sequence, well-formed or not: then the
// text was meant as UTF-8.
bool LooksLikeUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int n = SequenceLength(static_cast<unsigned char>(text[i]));
        if (n >= 2 && ContinuationsAt(text, i, n - 1) == n - 1) return true;
    }
    return false;
}

int ToCp1252(char32_t c) { return platform::cp1252Byte(c); }

Cp1252Text Fail(std::size_t offset, std::string problem, bool malformed) {
    Cp1252Text r;
    r.wasUtf8 = !malformed;
    r.malformed = malformed;
    r.offset = offset;
    r.problem = std::move(problem);
    return r;
}

}  // namespace

Cp1252Text Utf8ToCp1252(std::string_view text) {
    bool ascii = true;
    for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (!ascii && !LooksLikeUtf8(text)) {
        Cp1252Text r;
        r.ok = true;
        r.text.assign(text);
        return r;
    }

    static constexpr char32_t kSmallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int n = SequenceLength(b);
        if (n == 0)
            return Fail(
                i, IsContinuation(b) ? "a continuation byte without a lead byte" : "a byte UTF-8 never uses",
                true);
        if (ContinuationsAt(text, i, n - 1) != n - 1) return Fail(i, "an incomplete sequence", true);
        char32_t c = n == 1 ? b : (b & (0x7F >> n));
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        if (c < kSmallest[n]) return Fail(i, "an overlong form", true);
        if (c > 0x10FFFF) return Fail(i, "a code point beyond U+10FFFF", true);
        if (c >= 0xD800 && c <= 0xDFFF) return Fail(i, "a surrogate", true);
        const int mapped = ToCp1252(c);
        if (mapped < 0) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
            return Fail(i, name, false);
        }
        out += static_cast<char>(mapped);
        i += static_cast<std::size_t>(n);
    }
    Cp1252Text r;
    r.ok = true;
    r.wasUtf8 = true;
    r.text = std::move(out);
    return r;
}

std::string Cp1252Error(const Cp1252Text& result, const std::string& what) {
    const std::string at = " at byte offset " + std::to_string(result.offset);
    if (!result.malformed)
        return what + ": the character " + result.problem + at +
               " has no place in Windows-1252, the text the engine types";
    return what + " is not valid UTF-8: " + result.problem + at + "; give it as UTF-8";
}

std::string Cp1252ToUtf8(std::string_view text) { return platform::cp1252ToUtf8(text); }

std::string PrintableText(std::string_view text) {
    std::string out;
    const auto escape = [&out](unsigned char c) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, 0 if none.
        std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
        if (n && i + n <= text.size()) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            bool ok = (c == 0xE0   ? c1 >= 0xA0
                       : c == 0xED ? c1 <= 0x9F
                       : c == 0xF0 ? c1 >= 0x90
                       : c == 0xF4 ? c1 <= 0x8F
                                   : true);
            for (std::size_t k = 1; k < n; ++k)
                ok = ok && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (ok && !(c == 0xC2 && c1 < 0xA0)) {  // U+0080..U+009F are the C1 controls
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        escape(c);
        ++i;
    }
    return out;
}

}  // namespace cli
