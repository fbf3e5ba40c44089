/*
 * Carries out the launcher's profile commands on the settings file the application object names.
 * Export writes one profile's section to a new file. Import reads a one-section file with the INI
 * reader, first writes its keys into a staging section, and only then rewrites the real section
 * through the installed profile service. CheckProfile and ChooseProfile match a name against
 * profiles::List before turning a profile on. Profile names and keys are compared without regard
 * to case, and an existing profile keeps the spelling the settings file gives it. Every failure
 * leaves a message in `why`.
 */
#include "cli/ProfileCommands.h"

#include "acquisition/Profiles.h"
#include "acquisition/Settings.h"
#include "platform/Afx.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

namespace cli {
namespace {

// A profile section's header without its name: kSettingsSection followed by " Profile ", so
// profile Game lives under "[<kSettingsSection> Profile Game]".
const std::string kPrefix = std::string(kSettingsSection) + " Profile ";

// Compares without regard to ASCII case, lengths first. The cast to unsigned char keeps
// std::toupper defined for bytes above 127.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The profile's name as the settings file spells it, "" when it has none.
std::string Known(const std::string& name) {
    // Returns the first match in the order profiles::List gives.
    for (const std::string& n : profiles::List())
        if (SameName(n, name)) return n;
    return {};
}

// Splits a buffer of NUL-terminated strings, as the profile reader fills it, at most `n` bytes
// long and ending at an empty string. Each string is copied up to its NUL, and the +1 steps past
// it: "a\0bb\0\0" with n 5 gives {"a", "bb"}.
std::vector<std::string> Items(const std::vector<char>& buffer, DWORD n) {
    std::vector<std::string> items;
    for (DWORD at = 0; at < n && buffer[at];) {
        items.emplace_back(buffer.data() + at);
        at += static_cast<DWORD>(items.back().size()) + 1;
    }
    return items;
}

// The full path of the settings file, used only in messages.
std::string SettingsPath() { return ini::resolveProfilePath(AfxGetApp()->m_pszProfileName); }

}  // namespace

// CheckProfile returns the settings file's spelling in `known`, and "" for the main set.
bool ExportProfile(const std::string& name, const std::string& file, std::string& why) {
    std::string known;
    if (!CheckProfile(name, known, why)) return false;
    if (known.empty()) {
        why = "the main set is no profile; name one of the file's profiles";
        return false;
    }
    std::error_code ec;
    // symlink_status counts a dangling link as present too, so nothing is ever written through a
    // link at `file`.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        why = file + " is already there; remove it or name another file";
        return false;
    }
    // The header uses the settings file's spelling of the name, so an import gives the profile
    // back as it was.
    std::string text = "[" + kPrefix + known + "]\n";
    for (const std::string& line : profiles::Keys(profiles::SectionOf(known))) text += line + "\n";
    // Binary mode writes each '\n' as it stands, with no CR added on Windows.
    std::ofstream out(file, std::ios::binary);
    // On a failed write or flush the part already written is removed, so no half-written profile
    // file is left behind.
    if (!(out << text) || !out.flush()) {
        out.close();
        std::filesystem::remove(file, ec);
        why = "cannot write " + file + "; name a file in a folder you can write to";
        return false;
    }
    return true;
}

// Nothing in the settings file is touched until the import file has passed every check below.
bool ImportProfile(const std::string& file, bool replace, std::string& name, std::string& why) {
    // The file is read as the settings file is, by a reader of its own.
    std::string unused;
    // Rejects a missing file, a folder and anything the reader cannot take; the reader's own
    // message is dropped for one that says what kind of file is wanted.
    if (!std::filesystem::is_regular_file(file) || !ini::checkProfileFile(file, unused)) {
        why = "cannot read " + file + "; name a profile file written by --export-profile";
        return false;
    }
    // A bare name would be looked for in the configuration folder.
    std::error_code ec;
    const std::string path = std::filesystem::absolute(file, ec).string();
    ini::IniProfile reader;
    // One 1 MiB buffer serves both reads, the section names first and then the section's lines.
    std::vector<char> buffer(1U << 20);
    const auto sections = Items(buffer, reader.GetPrivateProfileSectionNamesA(
                                            buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str()));
    // Needs exactly one section, with text after the prefix, and the prefix may differ in case. A
    // header that is only the prefix has the same length as kPrefix and is rejected.
    if (sections.size() != 1 || sections[0].size() <= kPrefix.size() ||
        !SameName(sections[0].substr(0, kPrefix.size()), kPrefix)) {
        why = file + " must hold one section, [" + kPrefix + "NAME], and nothing else";
        return false;
    }
    name = sections[0].substr(kPrefix.size());
    // Blanks after the prefix are dropped; a name of blanks alone becomes "", since erase(0, npos)
    // empties the string, and ValidName then judges it.
    name.erase(0, name.find_first_not_of(" \t"));
    if (!profiles::ValidName(name, why)) {
        why = file + ": " + why;
        return false;
    }
    const auto lines =
        Items(buffer, reader.GetPrivateProfileSectionA(sections[0].c_str(), buffer.data(),
                                                       static_cast<DWORD>(buffer.size()), path.c_str()));
    // Looked up with SameName, so importing "game" meets an existing "Game".
    const std::string known = Known(name);
    if (!known.empty() && !replace) {
        why = "a profile named \"" + known + "\" is already in " + SettingsPath() +
              "; add --replace to overwrite it, or rename one of them";
        return false;
    }
    // A replaced profile keeps the settings file's spelling, so scripts that name it still find
    // it.
    if (!known.empty()) name = known;
    const std::string section = profiles::SectionOf(name);
    const std::string file_ = AfxGetApp()->m_pszProfileName;
    platform::Profile& profile = platform::profile();
    // The old section goes only once the new one is whole: written beside
    // it under a name no profile can have, then swapped in.
    const std::string staging = section + " <import>";
    // In the profile API a null key deletes the whole section; this clears a staging section a
    // failed earlier import may have left behind.
    profile.WritePrivateProfileStringA(staging.c_str(), nullptr, nullptr, file_.c_str());
    bool ok = true;
    for (const std::string& line : lines) {
        const auto eq = line.find('=');
        // Once one write fails, `ok &&` skips the remaining writes.
        ok = ok && profile.WritePrivateProfileStringA(staging.c_str(), line.substr(0, eq).c_str(),
                                                      line.substr(eq + 1).c_str(), file_.c_str());
    }
    // An empty profile is still a profile: its header alone.
    if (ok && lines.empty())
        ok = profile.WritePrivateProfileStringA(staging.c_str(), kKeyProfile, "", file_.c_str()) &&
             profile.WritePrivateProfileStringA(staging.c_str(), kKeyProfile, nullptr, file_.c_str());
    // The staging section is removed and the real section was never written, so the settings file
    // is as it was.
    if (!ok) {
        profile.WritePrivateProfileStringA(staging.c_str(), nullptr, nullptr, file_.c_str());
        why = "cannot write the profile to " + SettingsPath() + "; nothing was changed";
        return false;
    }
    // Replaced in its place, so that the order <PROFILE +> goes by stays.
    for (const std::string& line : profiles::Keys(section)) {
        const std::string key = line.substr(0, line.find('='));
        const bool kept = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return SameName(l.substr(0, l.find('=')), key);
        });
        if (!kept) profile.WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, file_.c_str());
    }
    // Written again from `lines`, not copied from the staging section; the staging writes only
    // showed that the writes go through.
    for (const std::string& line : lines) {
        const auto eq = line.find('=');
        ok = ok && profile.WritePrivateProfileStringA(section.c_str(), line.substr(0, eq).c_str(),
                                                      line.substr(eq + 1).c_str(), file_.c_str());
    }
    // The deletions above emptied the old section; writing and then deleting one key leaves its
    // header in place.
    if (lines.empty()) {
        ok = profile.WritePrivateProfileStringA(section.c_str(), kKeyProfile, "", file_.c_str()) &&
             profile.WritePrivateProfileStringA(section.c_str(), kKeyProfile, nullptr, file_.c_str());
    }
    // The staging section is removed whether or not the writes succeeded.
    profile.WritePrivateProfileStringA(staging.c_str(), nullptr, nullptr, file_.c_str());
    // Here the real section may already be partly rewritten, so this message does not say that
    // nothing changed.
    if (!ok) why = "cannot write the profile to " + SettingsPath();
    return ok;
}

// "" is the main set and always passes, with `known` set to "". A name found in any case passes
// with the file's spelling.
bool CheckProfile(const std::string& name, std::string& known, std::string& why) {
    known = name.empty() ? name : Known(name);
    if (name.empty() || !known.empty()) return true;
    // An invalid name is reported with ValidName's own reason, before the list of profiles.
    if (!profiles::ValidName(name, why)) return false;
    std::string names;
    // The names are joined in list order, as in "; its profiles are Game, Work".
    for (const std::string& n : profiles::List()) names += (names.empty() ? "" : ", ") + n;
    why = "no profile named \"" + name + "\" in " + SettingsPath() +
          (names.empty() ? std::string("; it has none yet: make one from the window's Profile menu")
                         : "; its profiles are " + names);
    return false;
}

bool ChooseProfile(const std::string& name, std::string& why) {
    std::string known;
    if (!CheckProfile(name, known, why)) return false;
    // Choose gets the settings file's spelling of the name, or "" for the main set.
    if (!profiles::Choose(known)) {
        why = "cannot write to " + SettingsPath();
        return false;
    }
    return true;
}

}  // namespace cli
