// Profiles: named sets of settings in sections of the same file,
// "[MyQYRZTKEmuAp Profile NAME]", each holding only the keys it changes.
// "QYRZTKEmuProfile" in the main section names the one that is on; every key
// is read from its section first and then from the main section, and edits
// go to its section. A file without profiles reads and writes as before.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kKeyProfile = "QYRZTKEmuProfile";

namespace profiles {

// "MyQYRZTKEmuAp Profile NAME"; the main section for "".
std::string SectionOf(const std::string& name);

// The profile that is on, "" for the main set. Read from the main section
// only, at every call, so that another program's switch is seen.
std::string Active();

// The section a key is read from: the active profile's when it holds the
// key, else the main one.
std::string SectionFor(const std::string& key);

// The section edits go to.
std::string EditSection();

// The profiles of the file, in file order, as their headers spell them.
std::vector<std::string> List();

// Whether `name` can name a profile: not empty, no blanks at either end,
// no brackets, no '>' (a channel script could not name it), no line break.
bool ValidName(const std::string& name, std::string& why);

// Writes the active profile ("" for the main set: the key goes); false when
// the file did not take it.
bool Choose(const std::string& name);

// The one after `current` in file order; after the last, the main set.
std::string Next(const std::string& current);

// The keys of one section as "key=value" lines, values as the file has them.
std::vector<std::string> Keys(const std::string& section);

}  // namespace profiles
