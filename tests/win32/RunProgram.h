// Runs a program with arguments and collects its standard output, on Windows
// (CreateProcess and a pipe); CRLF line ends come back as LF, so the traces
// compare with the Linux ones line for line.
#pragma once

#ifdef _WIN32

#include "platform/Win32Types.h"

#include <string>
#include <vector>

namespace wintest {

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;  // only when asked for
};

inline std::string QuoteArgument(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(backslashes * 2, '\\');
    return q + "\"";
}

inline std::string WithoutCr(const std::string& text) {
    std::string lf;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
}

// The folder of the test program, where its stand-in libraries are built.
inline std::string TestProgramFolder() {
    char exe[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string path(exe, n < sizeof exe ? n : 0);
    return path.substr(0, path.find_last_of("\\/"));
}

// An environment variable set for a test's time, inherited by the programs it starts.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        char old[32768];
        const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
        had_ = n > 0 && n < sizeof old;
        if (had_) old_.assign(old, n);
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// A file the started program inherits to write its output into.
inline HANDLE OutputFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

// Starts `exe` with `args` in the folder `dir`, its standard output into `out`
// and its standard error into `err`, without waiting for it.
inline bool StartIn(const std::string& dir, const std::string& exe, const std::vector<std::string>& args,
                    HANDLE out, HANDLE err, PROCESS_INFORMATION& process) {
    std::string command = QuoteArgument(exe);
    for (const auto& a : args) command += " " + QuoteArgument(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    return CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup,
                          &process) != 0;
}

// With `errFile`, standard error goes to that file and comes back in `err`.
inline ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& errFile = {}) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE errHandle = GetStdHandle(STD_ERROR_HANDLE);
    if (!errFile.empty())
        errHandle =
            CreateFileA(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    std::string command;
    for (const auto& a : args) command += (command.empty() ? "" : " ") + QuoteArgument(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = errHandle;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(writeEnd);
    if (!errFile.empty()) CloseHandle(errHandle);
    ProgramResult r;
    if (!started) {
        CloseHandle(readEnd);
        return r;
    }
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) r.out.append(buffer, n);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    r.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    r.out = WithoutCr(r.out);
    if (!errFile.empty()) {
        HANDLE f = CreateFileA(errFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        while (f != INVALID_HANDLE_VALUE && ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0)
            r.err.append(buffer, n);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        r.err = WithoutCr(r.err);
    }
    return r;
}

}  // namespace wintest

#endif
