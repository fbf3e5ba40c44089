// Standard output and error of a GUI-subsystem program: redirected handles are
// used as they are; otherwise the console of the program that started it (a
// command prompt), if any. Started from Explorer there is none, and nothing
// shows.
#pragma once

namespace win32 {

// True when standard error reaches something: a redirection or that console.
bool UseParentConsole();

}  // namespace win32
