// The launcher's profile options, on the settings file the application
// object names, through the installed profile service.
#pragma once

#include <string>

namespace cli {

// Writes profile `name`'s section to `file` (a new file: an existing one is
// left alone). False with a message a user can act on.
bool ExportProfile(const std::string& name, const std::string& file, std::string& why);

// Adds the one profile section of `file` to the settings file; one of the
// same name is replaced only with `replace`. `name` is the profile's name.
bool ImportProfile(const std::string& file, bool replace, std::string& name, std::string& why);

// Whether `name` is "" or a profile of the file; `known` is its name as the
// file spells it.
bool CheckProfile(const std::string& name, std::string& known, std::string& why);

// Turns `name` on ("" the main set); false when it is no valid name or the
// file did not take it.
bool ChooseProfile(const std::string& name, std::string& why);

}  // namespace cli
