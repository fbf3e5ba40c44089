/*
 * Walks the script the way the compiler does and collects findings without changing anything.
 * run() steps through the text: a '<' that is not the last character and does not follow a failed
 * token goes to token(); every other character goes to literal(). Characters with no key are
 * counted per byte in noKey_, and REPEAT and END_REPEAT marks are gathered in repeats_. Both are
 * turned into findings only after the walk, by run() and pairRepeats(). A stable sort by position
 * then puts all findings in script order.
 */
#include "keys/ScriptCheck.h"

#include "keys/TokenNames.h"
#include "platform/Cp1252.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

namespace keys {

namespace {

using Kind = ScriptFinding::Kind;

// The six characters the C locale counts as space; plainNumber and valueOf skip them around a
// number.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// ASCII letters only; bytes 0x80 and above are left as they are, so Windows-1252 letters are not
// folded.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool isKeyName(std::string_view name) {
    const auto names = TokenNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Edits between two names, a swap of neighbours counting as one.
std::size_t distance(std::string_view a, std::string_view b) {
    // Row 0 and column 0 hold the cost of building a prefix from the empty string; each cell takes
    // the cheapest of delete, insert and substitute.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Adjacent transposition: "DELYA" against "DELAY" costs 1 here instead of 2
            // substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The key name that `name` most likely stands for: the same in other case,
// or (for names of three characters and more, so that "<b>" and "<p>" in a
// text are left alone) one or two edits away. Empty when none is near.
std::string_view nearName(const std::string& name) {
    if (name.empty()) return {};
    // A name with any other character, such as '-' or a Windows-1252 letter, gets no guess.
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '+'))
            return {};
    const std::string up = upper(name);
    // A case-only match is taken before the length rule, so even a one- or two-character name is
    // matched in other case.
    for (std::string_view n : TokenNames())
        if (n == up) return n;
    if (name.size() < 3) return {};
    // bestDistance starts just past the limit, so only names within the limit can win; with the
    // strict '<' a tie keeps the name that comes first in TokenNames.
    const std::size_t allowed = up.size() >= 6 ? 2 : 1;
    std::string_view best;
    std::size_t bestDistance = allowed + 1;
    for (std::string_view n : TokenNames()) {
        // The lengths alone put most names out of reach, without the table.
        if (std::max(up.size(), n.size()) - std::min(up.size(), n.size()) > allowed) continue;
        if (const std::size_t d = distance(up, n); d < bestDistance) {
            best = n;
            bestDistance = d;
        }
    }
    return best;
}

// Script text to quote: at most 30 characters of it.
std::string excerpt(const std::string& script, std::size_t from, std::size_t to) {
    // Callers pass from <= to. A long span becomes 27 characters plus "...", which is 30 in all.
    to = std::min(to, script.size());
    if (to - from <= 30) return script.substr(from, to - from);
    return script.substr(from, 27) + "...";
}

// Positions are 0-based inside the checker and shown 1-based.
std::string at(std::size_t index) { return "character " + std::to_string(index + 1) + ": "; }

// A character as the user can recognise it: itself where it prints, and its code point.
std::string describeChar(unsigned char b) {
    const char32_t cp = platform::cp1252CodePoint(b);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp ? cp : b));
    // Control characters, DEL, bytes whose mapping gives 0 and C1 code points are shown by code
    // alone; a 0 mapping shows the byte value as the code.
    if (b < 0x20 || b == 0x7F || cp == 0 || (cp >= 0x80 && cp < 0xA0)) return code;
    return std::string("'") + static_cast<char>(b) + "' (" + code + ")";
}

// The compiler reads a number as blanks, a sign, digits, and stops at the
// first other character; a plain one has nothing but blanks after its digits.
bool plainNumber(const std::string& text) {
    // "+12 " and " 7" are plain; "12ms", "-" and "" are not.
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return false;
    while (i < text.size() && isBlank(text[i])) ++i;
    return i == text.size();
}

// The value the compiler gives it, saturating at the 32-bit limits.
std::int64_t valueOf(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    // Only the sign is kept, and i moves past it.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 2147483648LL);
    return negative ? -value : std::min<std::int64_t>(value, 2147483647LL);
}

struct RepeatMark {
    bool end;  // END_REPEAT rather than REPEAT
    std::int64_t count;
    std::size_t position;
};

class Checker {
public:
    // Holds references only, so the Checker must not outlive the script or the keyboard;
    // CheckScript uses it as a temporary.
    Checker(const std::string& script, platform::Keyboard& keyboard) : s_(script), keyboard_(keyboard) {}

    std::vector<ScriptFinding> run() {
        bool literalNext = false;
        std::size_t p = 0;
        while (p < s_.size()) {
            // A '<' as the last character never opens a token and is typed as a literal.
            if (!literalNext && s_[p] == '<' && p != s_.size() - 1) {
                const std::size_t next = token(p);
                if (next != p) {
                    p = next;
                } else {
                    // The same '<' is taken again on the next pass, this time as a literal, as in
                    // Compile.
                    literalNext = true;
                }
                continue;
            }
            literal(p);
            literalNext = false;
            ++p;
        }
        pairRepeats();
        for (const auto& [b, seen] : noKey_) {
            std::string message = at(seen.first) + describeChar(b) + " has no key in the keyboard layout";
            // seen.second counts every place, the first one included, hence the minus one.
            if (seen.second > 1)
                message += " (nor at its " + std::to_string(seen.second - 1) + " later places)";
            message += "; it is left out, and Shift, Ctrl and Alt are pressed and released in its place";
            add(Kind::NoKey, seen.first, message);
        }
        // Stable, so two findings at one position keep the order in which they were added.
        std::stable_sort(
            findings_.begin(), findings_.end(),
            [](const ScriptFinding& a, const ScriptFinding& b) { return a.position < b.position; });
        return std::move(findings_);
    }

private:
    void add(Kind kind, std::size_t index, const std::string& message) {
        findings_.push_back({kind, index + 1, message});
    }

    void literal(std::size_t p) {
        const auto b = static_cast<unsigned char>(s_[p]);
        // VkKeyScanA returns -1 when the layout has no key for the character; every other
        // character is fine.
        if (keyboard_.VkKeyScanA(s_[p]) != -1) return;
        // try_emplace keeps the first position of each byte; the count is raised for every place,
        // the first one included.
        auto [it, first] = noKey_.try_emplace(b, p, 0);
        ++it->second.second;
    }

    // As the compiler's token path: the position after the token, or p when
    // it fails and its '<' is typed as text.
    std::size_t token(std::size_t p) {
        std::string name;
        std::size_t i = p + 1;
        // The name runs up to a space or '>'. Reaching kMaxTokenName characters fails the token
        // with no finding.
        for (;; ++i) {
            if (i >= s_.size()) {
                // At the end of the script, a missing '>' is reported only when the name looks
                // like a key name, so stray '<' in prose stays quiet.
                if (const auto guess = nearName(name); !guess.empty())
                    add(Kind::Name, p,
                        at(p) + "'" + excerpt(s_, p, s_.size()) +
                            "' has no closing '>', so it is typed as text");
                return p;
            }
            if (s_[i] == ' ' || s_[i] == '>') break;
            if (name.size() == kMaxTokenName) return p;
            name.push_back(s_[i]);
        }
        const bool argument = s_[i] == ' ';
        std::size_t q = i + 1;
        const bool known = isKeyName(name);
        // REPEAT and DELAY read their number in countedToken; other names skip any text after a
        // space up to the next '>'.
        const bool counted = name == "REPEAT" || name == "DELAY";

        if (!counted && argument) {
            const std::size_t close = s_.find('>', q);
            if (q >= s_.size() || close == std::string::npos) {
                if (known)
                    add(Kind::Name, p,
                        at(p) + "'" + excerpt(s_, p, s_.size()) +
                            "' has no closing '>', so it is typed as text");
                else
                    unknownName(p, name, s_.size());
                return p;
            }
            // close > q means there is text between the space and '>'; "<NAME >" with nothing
            // there is not reported.
            if (known && close > q)
                add(Kind::Name, p,
                    at(p) + "<" + name + "> takes nothing after its name: '" + excerpt(s_, q, close) +
                        "' is passed over");
            q = close + 1;
        }
        if (!known) {
            // An unknown name fails the whole token, argument included. q marks the end of the
            // text to quote.
            unknownName(p, name, q);
            return p;
        }
        if (counted) countedToken(p, name, argument, q);
        // REPEAT marks are pushed in countedToken, and only when it has an argument; a bare
        // <REPEAT> takes no part in pairing.
        if (name == "END_REPEAT") repeats_.push_back({true, 0, p});
        return q;
    }

    void unknownName(std::size_t p, const std::string& name, std::size_t end) {
        const std::string_view guess = nearName(name);
        if (guess.empty()) return;
        const std::string quoted = excerpt(s_, p, end);
        // Equality holds only when the name differs from the key name in case alone.
        if (upper(name) == guess)
            add(Kind::Name, p,
                at(p) + "'" + quoted + "' is typed as text: key names are written in capitals (<" +
                    std::string(guess) + ">)");
        else
            add(Kind::Name, p,
                at(p) + "'" + quoted + "' is typed as text: " + name + " is no key name (<" +
                    std::string(guess) + ">?)");
    }

    void countedToken(std::size_t p, const std::string& name, bool argument, std::size_t& q) {
        const bool delay = name == "DELAY";
        if (!argument) {
            add(Kind::Number, p,
                at(p) + "<" + name + "> without a number is passed over; write <" + name +
                    (delay ? " MS>" : " N> ... <END_REPEAT>"));
            return;
        }
        std::string text;
        // With no '>' the whole rest of the script is read as the number. q is then left just
        // after the space, so the walk types the rest as literals, as the message says.
        const std::size_t close = q < s_.size() ? s_.find('>', q) : std::string::npos;
        if (q < s_.size()) text = s_.substr(q, close == std::string::npos ? std::string::npos : close - q);
        // The value is worked out even for text that is not a plain number, because the compiler
        // still uses what its reading yields.
        const std::int64_t value = valueOf(text);
        const std::string what = delay ? (value > 0 ? "it pauses " + std::to_string(value) + " ms"
                                                    : std::string("it does not pause"))
                                       : (value > 1 ? "its part plays " + std::to_string(value) + " times"
                                                    : std::string("its part plays once"));
        if (close == std::string::npos) {
            add(Kind::Number, p,
                at(p) + "'<" + name + " " + excerpt(s_, q, s_.size()) +
                    "' has no closing '>': the rest of the script is read as its number (" + what +
                    ") and then typed as text");
        } else {
            q = close + 1;
            if (!plainNumber(text))
                add(Kind::Number, p,
                    at(p) + "<" + name + " " + excerpt(s_, p + name.size() + 2, close) +
                        ">: not a whole number; " + what);
            else if (delay && value < 0)
                add(Kind::Number, p, at(p) + "<DELAY " + text + ">: a pause cannot be negative; " + what);
            else if (!delay && value < 1)
                add(Kind::Number, p, at(p) + "<REPEAT " + text + ">: a count below 1; " + what);
        }
        // Pushed with its value even when the '>' is missing or the number is not plain.
        if (!delay) repeats_.push_back({false, value, p});
    }

    // As playback takes them: a REPEAT's part runs to the next REPEAT or
    // END_REPEAT, which it takes with it; parts do not nest.
    void pairRepeats() {
        // Marks are taken in script order, each REPEAT looking only at the mark right after it.
        for (std::size_t i = 0; i < repeats_.size(); ++i) {
            const RepeatMark& r = repeats_[i];
            if (r.end) {
                add(Kind::Repeat, r.position,
                    at(r.position) + "<END_REPEAT> has no <REPEAT> before it and is passed over");
                continue;
            }
            // A trailing REPEAT with any count is reported, even though a count of 1 or less plays
            // its part once anyway.
            if (i + 1 == repeats_.size()) {
                add(Kind::Repeat, r.position,
                    at(r.position) + "<REPEAT> has no <END_REPEAT>: its part runs to the end of the script");
                continue;
            }
            const RepeatMark& next = repeats_[i + 1];
            if (next.end) {
                // The END_REPEAT is used up by this REPEAT and is not looked at again.
                ++i;
            } else if (r.count > 1) {
                add(Kind::Repeat, next.position,
                    at(next.position) + "<REPEAT> inside the part of the <REPEAT> at character " +
                        std::to_string(r.position + 1) +
                        ": parts do not nest, so it ends that part there and is itself passed over");
                // The inner REPEAT is the stop event of the outer part, and playback passes over
                // it, so it gets no pairing of its own.
                ++i;
            } else {
                // Played once in line, so the next REPEAT stands on its own.
                add(Kind::Repeat, r.position,
                    at(r.position) + "<REPEAT> has no <END_REPEAT> before the next <REPEAT>");
            }
        }
    }

    const std::string& s_;
    platform::Keyboard& keyboard_;
    std::vector<ScriptFinding> findings_;
    // Kept per byte in a std::map; findings are only put in script order by the sort in run().
    std::map<unsigned char, std::pair<std::size_t, std::size_t>> noKey_;  // first place, how many
    std::vector<RepeatMark> repeats_;
};

}  // namespace

std::vector<ScriptFinding> CheckScript(const std::string& script, platform::Keyboard& keyboard) {
    return Checker(script, keyboard).run();
}

}  // namespace keys
