/*
 * Finds, names and switches the settings profiles, which are extra sections of the application's
 * settings file. Active reads the chosen name from the main section on every call. SectionFor and
 * EditSection turn that name into the section a key is read from or written to. List, Next and
 * Keys walk the file's sections and keys through the profile service, growing their buffer until a
 * listing fits. Profile names compare without regard to case.
 */
#include "acquisition/Profiles.h"

#include "acquisition/Settings.h"
#include "platform/Afx.h"
#include "platform/Profile.h"
#include "platform/Services.h"

#include <algorithm>
#include <cctype>

namespace profiles {
namespace {

// Every profile section begins with this text, so "MyQYRZTKEmuAp Profile Night" is the profile
// Night.
const std::string kPrefix = std::string(kSettingsSection) + " Profile ";

// No value the file gives can hold a line break: this one means missing.
constexpr const char* kAbsent = "\n";

// Requires equal length and equal bytes after uppercasing each, so "night" and "Night" name the
// same profile.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A listing call, with a larger buffer while the list comes back cut.
template <class Call>
std::vector<std::string> Listing(Call call) {
    std::vector<char> buffer(1024);
    DWORD n = 0;
    for (;;) {
        n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
        // A cut-short listing fills the buffer to size minus two, so a result that leaves more
        // room is whole. The buffer grows fourfold each time (1024, 4096, 16384 and so on) and
        // stops at 16 MiB, so a misbehaving call cannot loop forever.
        if (n + 2 < buffer.size() || buffer.size() >= (1U << 24)) break;
        buffer.resize(buffer.size() * 4);
    }
    std::vector<std::string> items;
    // Items are separated by single NULs; the walk ends at an empty item or at the returned
    // length, whichever comes first.
    for (std::size_t at = 0; at < n && buffer[at];) {
        items.emplace_back(buffer.data() + at);
        at += items.back().size() + 1;
    }
    return items;
}

}  // namespace

std::string SectionOf(const std::string& name) { return name.empty() ? kSettingsSection : kPrefix + name; }

std::string Active() { return Trimmed(AfxGetApp()->GetProfileString(kSettingsSection, kKeyProfile, "")); }

std::string SectionFor(const std::string& key) {
    const std::string name = Active();
    if (name.empty()) return kSettingsSection;
    std::string section = SectionOf(name);
    // kAbsent as the default tells a missing key apart from one set to an empty string, because no
    // stored value can equal a lone line break; a key the profile lacks is read from the main
    // section.
    if (AfxGetApp()->GetProfileString(section.c_str(), key.c_str(), kAbsent) == kAbsent)
        return kSettingsSection;
    return section;
}

std::string EditSection() { return SectionOf(Active()); }

std::vector<std::string> List() {
    const std::string file = AfxGetApp()->m_pszProfileName;
    std::vector<std::string> names;
    for (const std::string& section : Listing([&](char*buffer, DWORD size) {
             return platform::profile().GetPrivateProfileSectionNamesA(buffer, size, file.c_str());
         })) {
        // Skips sections no longer than the prefix or not starting with it in any case, so neither
        // the main section nor a bare prefix counts as a profile.
        if (section.size() <= kPrefix.size() || !SameName(section.substr(0, kPrefix.size()), kPrefix))
            continue;
        const std::string name = Trimmed(section.substr(kPrefix.size()));
        // The first spelling of a name wins; a later header that differs only in case or in blanks
        // around the name is dropped.
        const bool known =
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
        if (!name.empty() && !known) names.push_back(name);
    }
    return names;
}

bool ValidName(const std::string& name, std::string& why) {
    if (name.empty())
        why = "a profile needs a name";
    else if (Trimmed(name) != name)
        why = "a profile's name cannot begin or end with a blank";
    else if (name.find_first_of("[]<>\r\n") != std::string::npos)
        why = "a profile's name cannot hold [, ], <, > or a line break";
    else
        return true;
    return false;
}

bool Choose(const std::string& name) {
    // A null value makes the profile function remove the key, so choosing "" returns to the main
    // set.
    return AfxGetApp()->WriteProfileString(kSettingsSection, kKeyProfile,
                                           name.empty() ? nullptr : name.c_str()) != FALSE;
}

std::string Next(const std::string& current) {
    const std::vector<std::string> names = List();
    if (current.empty()) return names.empty() ? std::string() : names.front();
    const auto it =
        std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, current); });
    // A profile without a section of its own is left for the first one.
    if (it == names.end()) return names.empty() ? std::string() : names.front();
    // After the last name comes "", the main set, so repeated calls cycle: main, A, B, main.
    return it + 1 == names.end() ? std::string() : *(it + 1);
}

std::vector<std::string> Keys(const std::string& section) {
    const std::string file = AfxGetApp()->m_pszProfileName;
    return Listing([&](char* buffer, DWORD size) {
        return platform::profile().GetPrivateProfileSectionA(section.c_str(), buffer, size, file.c_str());
    });
}

}  // namespace profiles
