// Command-line text into the Windows-1252 text the key engine types.
//
// A text in which some bytes form a UTF-8 multi-byte sequence is taken as
// UTF-8 and must then be well-formed throughout: an overlong form, a
// surrogate, a code point beyond U+10FFFF, a stray or missing continuation
// byte is refused, never guessed at. A text with bytes above 0x7F none of
// which form such a sequence (Latin-1 or Windows-1252 from a legacy locale or
// file) is taken as Windows-1252 already and passes as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

struct Cp1252Text {
    bool ok = false;
    bool wasUtf8 = false;  // decoded from UTF-8, rather than passed as Windows-1252
    std::string text;      // when ok
    // When not ok: the offset of the first byte at fault, and what is wrong
    // there: malformed UTF-8 ("an overlong form"), or a well-formed character
    // with no place in Windows-1252 ("U+0100").
    bool malformed = false;
    std::size_t offset = 0;
    std::string problem;
};

Cp1252Text Utf8ToCp1252(std::string_view text);

// One line for the user about a text that failed, `what` naming it ("the
// script"). It shows the offset and the code point, never the bytes, which
// could be terminal controls.
std::string Cp1252Error(const Cp1252Text& result, const std::string& what);

// Windows-1252 into UTF-8; the five bytes the code page leaves undefined
// become U+0081, U+008D, U+008F, U+0090 and U+009D.
std::string Cp1252ToUtf8(std::string_view text);

// A text the user gave, fit to quote in a message: control characters (C0,
// DEL, and C1 whether raw or UTF-8) and bytes that are not well-formed UTF-8
// become \xNN, so an argument cannot drive the terminal; other UTF-8 text
// stays as typed.
std::string PrintableText(std::string_view text);

}  // namespace cli
