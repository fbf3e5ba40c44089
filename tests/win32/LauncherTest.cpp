// telvanor.exe and telvanor-send.exe as built for Windows: their resources
// (version, icon, manifest), their subsystems and imports, the options, and a
// console run whose trace is the Linux one, and the window typing nothing
// into itself.
#include "tests/support/Output.h"
#include "tests/support/TempDir.h"
#include "tests/win32/RunProgram.h"
#include "tests/win32/TestWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return wintest::WithoutCr(s.str());
}

using testsupport::Lines;

std::string VersionString(const char* exe, const char* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    std::vector<char> data(size);
    if (!size || !GetFileVersionInfoA(exe, 0, size, data.data())) return "";
    char* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return "";
    return value;
}

// The DLLs an executable imports, from its import directory.
std::vector<std::string> Imports(const char* exe) {
    std::vector<std::string> names;
    HMODULE image = LoadLibraryExA(exe, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image) return names;
    auto* base = reinterpret_cast<const BYTE*>(image);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         dir.Size && d->Name; ++d) {
        std::string name = reinterpret_cast<const char*>(base + d->Name);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(name);
    }
    FreeLibrary(image);
    return names;
}

WORD Subsystem(const char* exe) {
    std::ifstream in(exe, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    in.read(reinterpret_cast<char*>(&dos), sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    in.seekg(dos.e_lfanew);
    in.read(reinterpret_cast<char*>(&nt), sizeof nt);
    return nt.OptionalHeader.Subsystem;
}

TEST(WindowsPrograms, CarryTheVersionIconAndManifestAndNeedNoRuntimeDlls) {
    for (const char* exe : {TELVANOR_EXE, TELVANOR_SEND_EXE}) {
        SCOPED_TRACE(exe);
        EXPECT_EQ(VersionString(exe, "FileVersion"), "1.0.0.1");
        EXPECT_EQ(VersionString(exe, "ProductVersion"), "1.0.0.1");
        EXPECT_EQ(VersionString(exe, "ProductName"), "Telvanor");
        HMODULE image = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(image, nullptr);
        EXPECT_NE(FindResourceA(image, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14)),
                  nullptr);                                                                // RT_GROUP_ICON
        HRSRC manifest = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
        ASSERT_NE(manifest, nullptr);
        const std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                               SizeofResource(image, manifest));
        for (const char* part : {"Microsoft.Windows.Common-Controls", "6.0.0.0", "asInvoker", "PerMonitorV2"})
            EXPECT_NE(text.find(part), std::string::npos) << part;
        FreeLibrary(image);
        // Static libgcc, libstdc++ and winpthread: nothing to ship beside the program. And no winmm:
        // an import the system does not know would be taken from beside the program first.
        for (const std::string& dll : Imports(exe))
            EXPECT_TRUE(dll.find("libstdc++") == std::string::npos &&
                        dll.find("libgcc") == std::string::npos &&
                        dll.find("winpthread") == std::string::npos && dll != "winmm.dll")
                << dll;
    }
    EXPECT_EQ(Subsystem(TELVANOR_EXE), IMAGE_SUBSYSTEM_WINDOWS_GUI);  // no console window from Explorer
    EXPECT_EQ(Subsystem(TELVANOR_SEND_EXE), IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

class Launcher : public ::testing::Test {
protected:
    Launcher() : dir(MakeTempDir("telvanor-launcher")) {}
    ~Launcher() override {
        Stop();
        fs::remove_all(dir);
    }

    wintest::ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), TELVANOR_EXE);
        return wintest::RunProgram(args, (dir / "stderr").string());
    }

    // Starts telvanor.exe in `dir` with its output in files there.
    void Start(const std::vector<std::string>& args) {
        out = wintest::OutputFile((dir / "stdout").string());
        err = wintest::OutputFile((dir / "stderr").string());
        ASSERT_TRUE(wintest::StartIn(dir.string(), TELVANOR_EXE, args, out, err, process));
    }
    void Stop() {
        if (process.hProcess) {
            TerminateProcess(process.hProcess, 0);
            WaitForSingleObject(process.hProcess, 5000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
            process = {};
        }
        if (out) CloseHandle(out);
        if (err) CloseHandle(err);
        out = err = nullptr;
    }
    // Still running a while after it has said what it had to say: one that
    // ends just after saying it is caught too.
    bool RunsOn() const {
        return process.hProcess && WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT;
    }

    bool WaitForLines(const std::string& line, int count, std::chrono::milliseconds limit = 20s) {
        return testsupport::WaitForLines([&] { return Out(); }, line, count, limit);
    }
    // Waits for the first whole line on standard error.
    bool WaitForErrLine(std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Err().find('\n') == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    std::string Out() const { return Read(dir / "stdout"); }
    std::string Err() const { return Read(dir / "stderr"); }

    fs::path dir;
    PROCESS_INFORMATION process{};
    HANDLE out = nullptr, err = nullptr;
};

TEST_F(Launcher, VersionHelpAndBadUsageWithTheWindowsNames) {
    auto r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Telvanor 1.0.0.1\n");
    r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--device=auto|d2xx|com|com:COMn|sim|sim:FILE", "--keys=auto|win32|print",
                               "--ui=auto|win32|none|console", "%APPDATA%\\Telvanor"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = Run({"--keys=x11"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "telvanor: --keys=x11: unknown value; use one of: auto, win32, print (see telvanor --help)\n");
    r = Run({"--device=com:"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("d2xx, com, com:COMn"), std::string::npos) << r.err;
}

TEST_F(Launcher, WithoutFtdisLibraryOneLineSaysWhatToInstallAndTheDialogRunsOn) {
    Start({"--device=d2xx", "--keys=print", "--ui=none", "--settings=t.ini"});
    ASSERT_TRUE(WaitForErrLine()) << Err();
    EXPECT_TRUE(RunsOn()) << Err();
    const auto lines = Lines(Err());
    ASSERT_EQ(lines.size(), 1u) << Err();
    EXPECT_EQ(lines[0],
              "telvanor: --device=d2xx: cannot load FTD2XX.dll: install FTDI's D2XX driver (CDM, from "
              "ftdichip.com), "
              "then select Run to look for the module again");
    Stop();
    Start({"--keys=print", "--ui=none", "--settings=t.ini"});
    ASSERT_TRUE(WaitForErrLine()) << Err();
    EXPECT_TRUE(RunsOn()) << Err();
    EXPECT_EQ(Err().rfind("telvanor: no QYR-ZTK module found (d2xx: cannot load FTD2XX.dll", 0), 0u) << Err();
}

// FTD2XX.dll planted in the current folder and on PATH never runs, neither
// at the start nor at the retries while waiting for the module.
TEST_F(Launcher, AnFtd2xxDllInTheCurrentFolderOrOnPathIsNeverLoaded) {
    const fs::path marker = wintest::TestProgramFolder() + "\\TelvanorMarker.dll";
    fs::create_directory(dir / "on-path");
    fs::copy_file(marker, dir / "FTD2XX.dll");
    fs::copy_file(marker, dir / "on-path" / "FTD2XX.dll");
    char path[32768] = {};
    GetEnvironmentVariableA("PATH", path, sizeof path);
    wintest::ScopedEnvironment searched("PATH", (dir / "on-path").string() + ";" + path);
    wintest::ScopedEnvironment ran("TELVANOR_TEST_MARKER", (dir / "ran").string());
    Start({"--device=d2xx", "--keys=print", "--ui=none", "--settings=t.ini", "--run", "--wait-for-module"});
    ASSERT_TRUE(WaitForErrLine()) << Err();
    EXPECT_EQ(Lines(Err())[0].rfind(
                  "telvanor: --device=d2xx: cannot load FTD2XX.dll: install FTDI's D2XX driver", 0),
              0u)
        << Err();
    std::this_thread::sleep_for(2500ms);  // two retries
    EXPECT_TRUE(RunsOn()) << Err();
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

// Started from Explorer a GUI program's standard error reaches nothing: a
// failure before the window is shown in a message box, and the program ends
// with its status once the box is closed: by its OK button, or by WM_CLOSE,
// which is how taskkill asks a program to end.
TEST_F(Launcher, AStartFailureWithNowhereToSayItIsShownInAMessageBox) {
    fs::create_directory(dir / "s.ini");  // a folder where the settings file should be
    const struct {
        const char* how;
        UINT message;
        WPARAM wParam;
    } closings[] = {{"OK", WM_COMMAND, IDOK}, {"WM_CLOSE", WM_CLOSE, 0}};
    for (const auto& closing : closings) {
        std::string command =
            wintest::QuoteArgument(TELVANOR_EXE) + " --keys=print --ui=win32 --device=sim --settings=s.ini";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;  // all three none
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                   nullptr, dir.string().c_str(), &startup, &process));
        HWND box = nullptr;
        for (int i = 0; i < 1000 && !box; ++i) {
            box = FindWindowA(nullptr, "Telvanor");
            if (!box) Sleep(20);
        }
        ASSERT_NE(box, nullptr) << closing.how << ": no message box appeared";
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 300), WAIT_TIMEOUT)
            << closing.how << ": it ended before the box was closed";
        PostMessageA(box, closing.message, closing.wParam, 0);
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0)
            << closing.how << ": the box did not close";
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        EXPECT_EQ(status, 1u) << closing.how;
        Stop();
    }
}

// As on Linux: channel 2 (raw 700) types "b", channel 5 (900) "H", channel 7
// (100, below its 1 V) the default "A"; channel 3 equals its threshold.
TEST_F(Launcher, AConsoleRunPrintsTheReadingsAndTheLinuxTrace) {
    std::ofstream(dir / "rules.ini")
        << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuKey2=98\nQYRZTKEmuKey5=72\n"
           "QYRZTKEmuHiLo7=1\nQYRZTKEmuVolts7=1\nQYRZTKEmuVolts3=5\n";
    std::ofstream(dir / "values") << "0 700 1023 0 900 0 100 0\n";
    Start({"--ui=console", "--device=sim:values", "--keys=print", "--settings=rules.ini", "--run"});
    const std::string reading = "1: 0.0\t2: 3.4\t3: 5.0\t4: 0.0\t5: 4.4\t6: 0.0\t7: 0.5\t8: 0.0";
    ASSERT_TRUE(WaitForLines(reading, 1)) << Out() << Err();
    ASSERT_TRUE(WaitForLines("Sleep 50", 4)) << Out();
    Stop();
    EXPECT_EQ(Err(), "");
    // One tick's typing, whole: the lines between the second and third reply waits.
    const auto lines = Lines(Out());
    std::vector<std::vector<std::string>> ticks;
    for (const auto& l : lines) {
        if (l == "Sleep 50")
            ticks.emplace_back();
        else if (!ticks.empty() && l.rfind("1: ", 0) != 0)
            ticks.back().push_back(l);
    }
    ASSERT_GE(ticks.size(), 3u);
    const std::vector<std::string> tick = {
        "keybd_event 0x42 0x30 0x1",
        "keybd_event 0x42 0x30 0x3",
        "Sleep 10",
        "keybd_event 0x11 0x00 0x3",
        "keybd_event 0x12 0x00 0x3",
        "keybd_event 0x10 0x00 0x3",
        "keybd_event 0x10 0x2a 0x1",
        "Sleep 10",
        "keybd_event 0x48 0x23 0x1",
        "keybd_event 0x48 0x23 0x3",
        "Sleep 10",
        "keybd_event 0x10 0x2a 0x3",
        "Sleep 10",
        "keybd_event 0x11 0x00 0x3",
        "keybd_event 0x12 0x00 0x3",
        "keybd_event 0x10 0x00 0x3",
        "keybd_event 0x10 0x2a 0x1",
        "Sleep 10",
        "keybd_event 0x41 0x1e 0x1",
        "keybd_event 0x41 0x1e 0x3",
        "Sleep 10",
        "keybd_event 0x10 0x2a 0x3",
        "Sleep 10",
        "keybd_event 0x11 0x00 0x3",
        "keybd_event 0x12 0x00 0x3",
        "keybd_event 0x10 0x00 0x3",
    };
    EXPECT_EQ(ticks[1], tick) << Out();
}

// A target per channel: channel 1's action goes only to a window whose title
// holds "NOTES" (this test's, in front), channels 2 and 3 name windows that do
// not exist and type nothing (and say so), channel 4 has none and types into the front one.
TEST_F(Launcher, EachChannelTypesOnlyIntoItsOwnTarget) {
    std::ofstream(dir / "targets.ini")
        << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n"
           "QYRZTKEmuMode1=1\nQYRZTKEmuScript1=x\nQYRZTKEmuTargetTitle1=NOTES\n"
           "QYRZTKEmuMode2=1\nQYRZTKEmuScript2=y\nQYRZTKEmuTargetTitle2=nowhere\n"
           "QYRZTKEmuMode3=1\nQYRZTKEmuScript3=y\nQYRZTKEmuTargetClass3=NoSuchClass\n"
           "QYRZTKEmuMode4=1\nQYRZTKEmuScript4=z\n";
    std::ofstream(dir / "run.csv") << "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n"
                                      "0,3.5,3.5,3.5,3.5,0,0,0,0\n100,3.5,3.5,3.5,3.5,0,0,0,0\n";
    wintest::RecordingWindow notes("my notes", "TelvanorNotesWindow");
    ASSERT_TRUE(notes.Activate());
    Start({"--ui=none", "--device=replay:run.csv", "--keys=win32", "--settings=targets.ini", "--run"});
    EXPECT_TRUE(wintest::PumpUntil([&] { return notes.chars.size() >= 2; }, 20s)) << notes.chars << Err();
    // The replay has ended by now (two rows at ten a second); anything late would show.
    wintest::Pump(500ms);
    EXPECT_EQ(notes.chars, "xz") << Err();
    // Each channel that types nothing for want of its window says so, once.
    EXPECT_EQ(Err(),
              "telvanor: channel 2 types nothing: no window matches its target (title \"nowhere\")\n"
              "telvanor: channel 3 types nothing: no window matches its target (class \"NoSuchClass\")\n");
}

// Channel 1 types code 27 (Esc; Ctrl+[ on the US layout), which would end
// the dialog: nothing is typed while the dialog is in front, though it reads
// the module; once another window is in front, the keys come.
TEST_F(Launcher, TheWindowTypesNothingIntoItselfButIntoAnotherWindowInFront) {
    std::ofstream(dir / "s.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuKey1=27\n";
    std::ofstream(dir / "values") << "1023 0 0 0 0 0 0 0\n";
    Start({"--ui=win32", "--device=sim:values", "--keys=print", "--settings=s.ini", "--run"});
    const auto dialogInFront = [&] {
        DWORD owner = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &owner);
        return owner == process.dwProcessId;
    };
    ASSERT_TRUE(wintest::PumpUntil(dialogInFront, 20s)) << "the dialog never came to the front";
    ASSERT_TRUE(WaitForLines("Sleep 50", 5)) << Out() << Err();
    ASSERT_TRUE(dialogInFront());
    EXPECT_EQ(Out().find("keybd_event"), std::string::npos) << Out();

    wintest::RecordingWindow other("Another program");
    ASSERT_TRUE(other.Activate());
    EXPECT_TRUE(WaitForLines("keybd_event 0xdb 0x1a 0x1", 2)) << Out();
    EXPECT_TRUE(RunsOn());
}

}  // namespace
