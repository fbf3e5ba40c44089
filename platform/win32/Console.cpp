/*
 * Keeps redirected standard handles and otherwise attaches the parent's console, reopening only
 * the streams that lacked a target: stdout line-buffered, stderr unbuffered.
 */
#include "platform/win32/Console.h"

#include "platform/Win32Types.h"

#include <cstdio>

namespace win32 {
namespace {

bool Usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool UseParentConsole() {
    const bool out = Usable(STD_OUTPUT_HANDLE), err = Usable(STD_ERROR_HANDLE);
    if (out && err) return true;
    // Without a parent console, the answer rests on stderr's own redirection.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return err;
    if (!out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    if (!err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

}  // namespace win32
