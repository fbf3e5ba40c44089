// The one place the program tells its user about a problem they can fix:
// a line "<program>: <message>" on standard error.
//
// The convention behind it: a platform call that can fail returns what it
// makes (a pointer, an optional, a bool or the call's own status) and, when
// it fails, fills a `std::string& why` with one sentence that says what is
// wrong and what to do. It prints nothing itself; whoever decides that the
// user must hear of it passes the sentence here, once.
#pragma once

#include <string>

namespace platform {

// The name each line begins with: "telvanor" unless the program sets its own at start.
void setProgramName(std::string name);
const std::string& programName();

// Writes "<program>: <message>\n" to standard error in one write, so lines
// of several threads or processes never mix.
void report(const std::string& message);

}  // namespace platform
