// Window hosts live in modules of their own (telvanor-qt.so, later a Windows
// DLL), loaded only when a window is to be shown, so that the script tool and
// headless runs never load a toolkit. A module exports one plain C function,
// found by name, that makes its host.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace cli {
class Ui;
}

extern "C" {

// Raised when the entry point's arguments or the Ui interface change.
#define TELVANOR_UI_MODULE_ABI 1
#define TELVANOR_UI_MODULE_ENTRY "telvanor_create_ui"

// Makes the module's host. `abi` is TELVANOR_UI_MODULE_ABI as the launcher
// knows it; `helpText` is what F1 shows; `chosen` is non-zero when the user
// named this host. Returns a new cli::Ui (the caller deletes it), or null
// with the reason written to `why` (NUL-terminated, at most `whySize` bytes).
typedef cli::Ui* (*TelvanorCreateUi)(int abi, const char* helpText, int chosen, char* why,
                                     std::size_t whySize);

// Shows `text` (UTF-8) in a message box with an OK button and returns once it
// is closed: non-zero when it could be shown (a display the toolkit can use).
#define TELVANOR_UI_MODULE_MESSAGE_ENTRY "telvanor_show_message"
typedef int (*TelvanorShowMessage)(int abi, const char* text);
}

namespace cli {

struct BackendArgs;

// Loads the window host module `name` (for example "telvanor-qt") from next to
// the executable, else from ../lib/telvanor/ beside it, and makes its host.
// Null with the reason in `why` when the module is missing or cannot make one;
// a missing module is also said once on standard error, since "auto" would
// otherwise fall back to the console without a word.
std::unique_ptr<Ui> LoadUiModule(const char* name, const BackendArgs& args, std::string& why);

// The "qt" record of the dialog host table.
std::unique_ptr<Ui> CreateQtUi(const BackendArgs& args, std::string& why);

// For a failure that ends the program before its window, when no terminal
// shows standard error: the message in a box (Qt's, from its module, on Linux;
// the system's on Windows). False, quietly, where none can be shown.
bool ShowFailureBox(const std::string& text);

#ifndef _WIN32
// Whether standard error reaches a person: a terminal on it or on standard
// input (started from one). On Windows the console set-up tells.
bool TerminalAttached();
#endif

}  // namespace cli
