// A library that only says it was loaded: it creates the file named in
// TELVANOR_TEST_MARKER as it is loaded. Put where a planted library would be
// (the current folder, PATH), it shows whether the program ever loads it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("TELVANOR_TEST_MARKER", path, sizeof path);
    if (n == 0 || n >= sizeof path) return TRUE;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
