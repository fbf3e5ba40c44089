// The names the compiler knows between '<' and '>', for what looks at scripts
// without compiling them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace keys {

// A name is read into room for this many characters; no known name comes
// near it, so a longer one fails like any unknown name.
constexpr std::size_t kMaxTokenName = 19;

std::span<const std::string_view> TokenNames();

}  // namespace keys
