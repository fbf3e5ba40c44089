// The command-line text conversion against glibc's iconv as a second opinion:
// well-formed UTF-8 of text Windows-1252 holds converts as iconv converts it
// and round-trips; everything else is refused at the first byte at fault, or
// (no UTF-8 sequence in it at all) passes as Windows-1252 unchanged.
#include "cli/Utf8.h"

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_utf8: %s\n", what);
    std::abort();
}

// Opened once per target: an open per input costs more than the conversion.
iconv_t Converter(const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) Fail("iconv_open");
    return cd;
}

std::optional<std::string> Iconv(iconv_t cd, std::string_view in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t n = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (n == static_cast<size_t>(-1) || srcLeft != 0) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

bool ValidUtf8(std::string_view in) {
    static const iconv_t cd = Converter("UTF-32LE");
    return Iconv(cd, in).has_value();
}

bool Printable(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

bool Undefined1252(unsigned char b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const cli::Cp1252Text r = cli::Utf8ToCp1252(in);
    static const iconv_t toCp1252 = Converter("CP1252");
    const std::optional<std::string> reference = Iconv(toCp1252, in);

    if (r.ok && r.wasUtf8) {
        if (!reference || *reference != r.text) Fail("differs from iconv");
        if (cli::Cp1252ToUtf8(r.text) != in) Fail("does not round-trip");
    } else if (r.ok) {
        if (r.text != in) Fail("text taken as Windows-1252 changed");
        if (ValidUtf8(in)) Fail("well-formed UTF-8 taken as Windows-1252");
    } else {
        if (reference) Fail("refused what iconv converts");
        if (r.offset >= size) Fail("offset beyond the text");
        if (r.malformed && ValidUtf8(in)) Fail("well-formed UTF-8 called malformed");
        if (!r.malformed) {
            // The character at the offset is well-formed: some prefix ending after it is.
            bool wellFormed = false;
            for (std::size_t n = 1; n <= 4 && !wellFormed; ++n)
                wellFormed = ValidUtf8(in.substr(0, r.offset + n));
            if (!wellFormed) Fail("a character with no place that is not well-formed");
        }
        // Everything before the offset was fine.
        const cli::Cp1252Text head = cli::Utf8ToCp1252(in.substr(0, r.offset));
        if (!head.ok || !head.wasUtf8) Fail("the text before the offset is not accepted");
        if (!Printable(cli::Cp1252Error(r, "the script"))) Fail("message is not printable");
    }

    // Any Windows-1252 text, written as UTF-8, comes back as it was.
    std::string cp(in);
    for (char& c : cp)
        if (Undefined1252(static_cast<unsigned char>(c))) c = '?';
    const cli::Cp1252Text back = cli::Utf8ToCp1252(cli::Cp1252ToUtf8(cp));
    if (!back.ok || !back.wasUtf8 || back.text != cp) Fail("Windows-1252 text does not round-trip");
    return 0;
}
