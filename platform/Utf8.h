// UTF-8 out of the system's 8-bit text, for whatever shows it or stores it
// where UTF-8 is expected. Header-only, so the small tools that take one
// source file of the launcher's need no library for it.
#pragma once

#include "platform/Cp1252.h"

#include <string>
#include <string_view>

namespace platform {

// Code point c in UTF-8; c must be a Unicode scalar value.
inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252 text in UTF-8. The five bytes the code page leaves undefined
// become the C1 code points of the same value (U+0081, U+008D, U+008F,
// U+0090, U+009D), so that the text converts back as it was.
inline std::string cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        const char32_t c = cp1252CodePoint(b);
        appendUtf8(out, c ? c : b);
    }
    return out;
}

}  // namespace platform
