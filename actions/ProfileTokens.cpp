/*
 * Strips profile tokens out of a script in one left-to-right pass, copying every other character
 * into what is left; each token found overwrites the one before, so the last one decides.
 */
#include "actions/ProfileTokens.h"

#include <cctype>

namespace actions {
namespace {

constexpr std::size_t kWordLength = 8;  // "<PROFILE"

// Where a token starts at `at`: its end (after '>'), else npos.
std::size_t TokenEnd(const std::string& s, std::size_t at) {
    static const char word[] = "<PROFILE";
    if (s.size() - at < kWordLength) return std::string::npos;
    for (std::size_t i = 0; i < kWordLength; ++i)
        if (std::toupper(static_cast<unsigned char>(s[at + i])) != word[i]) return std::string::npos;
    const std::size_t after = at + kWordLength;
    // After the word only '>' or a space may follow, so "<PROFILES>" stays as text; a token with
    // no '>' also stays.
    if (after < s.size() && s[after] != '>' && s[after] != ' ') return std::string::npos;
    const std::size_t close = s.find('>', after);
    return close == std::string::npos ? close : close + 1;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

ProfileSwitch TakeProfileTokens(std::string& script) {
    ProfileSwitch found;
    std::string rest;
    for (std::size_t at = 0; at < script.size();) {
        const std::size_t end = script[at] == '<' ? TokenEnd(script, at) : std::string::npos;
        if (end == std::string::npos) {
            rest += script[at++];
            continue;
        }
        // The argument lies between the word and '>': "<profile  Work >" gives "Work", a blank one
        // the main set.
        const std::string argument = Trimmed(script.substr(at + kWordLength, end - 1 - at - kWordLength));
        found.present = true;
        found.next = argument == "+";
        found.name = found.next ? std::string() : argument;
        at = end;
    }
    script = std::move(rest);
    return found;
}

// Works on a copy, so the script is left as it was.
bool HasProfileToken(const std::string& script) {
    std::string copy = script;
    return TakeProfileTokens(copy).present;
}

}  // namespace actions
