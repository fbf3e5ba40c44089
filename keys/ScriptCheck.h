// What the compiler skips in a script, or reads otherwise than its writer
// most likely meant: a character the layout has no key for, a name that is
// no key name but looks like one, a DELAY or REPEAT without a usable number,
// a REPEAT and an END_REPEAT that do not pair. It reads the script by the
// compiler's own rules and changes nothing about how the script plays.
#pragma once

#include "platform/Keyboard.h"

#include <cstddef>
#include <string>
#include <vector>

namespace keys {

struct ScriptFinding {
    enum class Kind { NoKey, Name, Number, Repeat };
    Kind kind;
    std::size_t position;  // the character, or the '<' of a name, counted from 1
    std::string message;   // in Windows-1252, as the script; it begins with the position
};

// `script` is the Windows-1252 text the engine compiles; `keyboard` answers
// which characters the layout has a key for. In the order of the script.
std::vector<ScriptFinding> CheckScript(const std::string& script, platform::Keyboard& keyboard);

}  // namespace keys
