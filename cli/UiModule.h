// Window hosts live in modules of their own (telvanor-qt.so, later a Windows
// DLL), loaded only when a window is to be shown, so that the script tool and
// headless runs never load a toolkit. A module exports one plain C function,
// found by name, that makes its host.
#pragma once

#include "platform/Backend.h"
#include "platform/DialogHost.h"

#include <cstddef>
#include <memory>
#include <string>

extern "C" {

// Raised when the entry point's arguments or the host interface change.
#define TELVANOR_UI_MODULE_ABI 3
#define TELVANOR_UI_MODULE_ENTRY "telvanor_create_host"

// Makes the module's host. `abi` is TELVANOR_UI_MODULE_ABI as the launcher
// knows it; `chosen` is non-zero when the user named this host. Returns a new
// dialog host (the caller deletes it), or null with the reason written to
// `why` (NUL-terminated, at most `whySize` bytes).
typedef platform::DialogHost* (*TelvanorCreateHost)(int abi, int chosen, char* why, std::size_t whySize);

// Shows `text` (UTF-8) in a message box with an OK button and returns once it
// is closed: non-zero when it could be shown (a display the toolkit can use).
// The box also closes as soon as `closeFd` (unless -1) has a byte to read,
// which a signal handler can write.
#define TELVANOR_UI_MODULE_MESSAGE_ENTRY "telvanor_show_message"
typedef int (*TelvanorShowMessage)(int abi, const char* text, int closeFd);
}

namespace cli {

// Loads the window host module `name` (for example "telvanor-qt") from next to
// the executable, else from ../lib/telvanor/ beside it, and makes its host.
// Null with the reason in `why` when the module is missing or cannot make one;
// a missing module is also said once on standard error, since "auto" would
// otherwise fall back to the console without a word.
std::unique_ptr<platform::DialogHost> LoadUiModule(const char* name, const platform::BackendArgs& args,
                                                   std::string& why);

// The record of the Qt window host, which the launcher reaches through its
// module; empty in a build without Qt, and the launcher's lists leave it out.
#ifdef TELVANOR_HAVE_QT
extern const platform::Backend<platform::DialogHost> kQtHostBackend;
#else
inline constexpr platform::Backend<platform::DialogHost> kQtHostBackend{};
#endif

// For a failure that ends the program before its window, when no terminal
// shows standard error: the message in a box (Qt's, from its module, on Linux;
// the system's on Windows). False, quietly, where none can be shown.
bool ShowFailureBox(const std::string& text);
// Closes that box if it is up, so that a signal ends the program there too.
// Async-signal-safe; nothing on Windows, where no console event reaches a
// program that shows the box, and the box itself takes WM_CLOSE.
void CloseFailureBox();

#ifndef _WIN32
// Whether standard error reaches a person: a terminal on it or on standard
// input (started from one). On Windows the console set-up tells.
bool TerminalAttached();
#endif

}  // namespace cli
