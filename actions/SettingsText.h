// Text values of the settings file against the Windows-1252 text the key
// engine types. Editors write UTF-8 today, files of the old program hold
// Windows-1252: a value is read as UTF-8 when it is well-formed UTF-8, as
// Windows-1252 otherwise, and written as UTF-8 when it is not pure ASCII.
#pragma once

#include <string>
#include <string_view>

namespace actions {

// Characters of a UTF-8 value that Windows-1252 has no place for cannot be
// typed and are left out; `dropped`, when given, names them ("U+03A9, U+2192").
std::string TextFromFile(std::string_view value, std::string* dropped = nullptr);

// ASCII stays byte for byte.
std::string TextForFile(std::string_view text);

}  // namespace actions
