// Libraries loaded at run time come from system32 only (where Windows keeps
// its own and FTDI's installer puts FTD2XX.dll), never from the current
// folder or PATH: anyone who can drop a file there would have it run as us.
#pragma once

#include "platform/Win32Types.h"

namespace win32 {

// First thing in main, so that every later load by bare name, ours or one a
// system library makes for itself, looks in system32 alone.
inline void LoadLibrariesFromSystem32Only() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

inline HMODULE LoadSystemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace win32
