// The launcher: picks a backend for each service, installs them, fixes the
// settings file and runs the application as its framework would.
#include "acquisition/DeviceLink.h"
#include "actions/AnalogOutputs.h"
#include "app/EmulatorApp.h"
#include "app/FirstStart.h"
#include "app/MainDialog.h"
#include "app/Recording.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/StatusLine.h"
#include "cli/Backends.h"
#include "cli/Options.h"
#include "cli/ProfileCommands.h"
#include "cli/RunningLock.h"
#include "cli/Signals.h"
#include "cli/UiModule.h"
#include "cli/Utf8.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/Report.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/ini/ReportingProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimBackends.h"
#include "platform/sim/TraceKeyboard.h"

#ifdef _WIN32
#include "platform/win32/Console.h"
#include "platform/win32/SystemLibrary.h"
#endif

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::atomic<cli::Ui*> g_ui{nullptr};
std::atomic<bool> g_terminate{false};
// Whether standard error reaches a person; a start-up failure goes in a box too when not,
// unless the user asked for no window (a script, which a box would hold for ever).
bool g_terminal = true;
bool g_windowless = false;

// With --signal-clicks and no window, SIGUSR1 clicks Run and SIGUSR2 clicks
// Stop, so a script or test can drive a headless run. Set before any handler
// is installed; a click that comes before the dialog waits in g_pendingClick.
bool g_signalClicks = false;
std::atomic<int> g_pendingClick{0};

// Before the dialog is up the request waits in g_terminate; the launcher
// looks at it once the dialog can take it.
extern "C" void OnTerminate(int signal) {
#ifdef _WIN32
    (void)signal;  // no user signals on Windows: every console event ends the run
#else
    if (g_signalClicks && (signal == SIGUSR1 || signal == SIGUSR2)) {
        const int id = signal == SIGUSR1 ? IDC_RUN : IDC_STOP;
        if (cli::Ui* ui = g_ui.load())
            ui->postClick(id);
        else
            g_pendingClick.store(id);
        return;
    }
#endif
    g_terminate.store(true);
    if (cli::Ui* ui = g_ui.load()) ui->requestClose();
    cli::CloseFailureBox();
}

// A settings write that failed goes on the status line; standard error hears it once.
void SettingsProblem(const std::string& problem) {
    static bool said = false;
    if (!problem.empty() && !said) {
        said = true;
        platform::report(cli::PrintableText(problem));
    }
    // Before the window, its status line hears of it when it comes.
    auto* dlg = dynamic_cast<CMainDialog*>(theApp.m_pMainWnd);
    if (!dlg) {
        theApp.m_runChoices.settingsProblem = problem;
        return;
    }
    dlg->m_status.Fault(app::StatusLine::Topic::Settings, problem);
    // The first change the file takes: the user is setting channels up.
    if (problem.empty()) dlg->m_status.Set(app::StatusLine::Topic::Setup, "");
}

int Usage(const std::string& message) {
    platform::report(cli::PrintableText(message) + " (see telvanor --help)");
    return 2;
}

// A failure that ends the program before its window: said on standard error,
// and also in a message box when no terminal shows that (started from a menu).
int StartFailed(const std::string& message) {
    const std::string text = cli::PrintableText(message);
    platform::report(text);
    if (!g_terminal && !g_windowless) cli::ShowFailureBox("Telvanor cannot start:\n" + text);
    return 1;
}

int Unavailable(const char* option, const std::string& choice, const std::string& why) {
    return StartFailed(std::string(option) + "=" + choice + ": " + why);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    win32::LoadLibrariesFromSystem32Only();
    g_terminal = win32::UseParentConsole();
#else
    g_terminal = cli::TerminalAttached();
#endif
    // Parsing presses no key; the handlers follow at once, before anything
    // that could, and know whether the user signals click.
    cli::Options options;
    std::string error;
    const bool parsed = cli::ParseOptions(argc, argv, options, error);
    g_signalClicks = parsed && options.signalClicks;
    g_windowless = parsed && (options.ui == "none" || options.ui == "console");
    cli::CatchTerminatingSignals(&OnTerminate);
    if (!parsed) return Usage(error);
    if (options.help) {
        std::fputs(cli::kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", kVersionResource.productName, kVersionResource.productVersionText);
        return 0;
    }
    // The profile commands need the settings file alone: no keyboard, module or window.
    if (options.exportProfile || options.importProfile || options.profile) {
        theApp.SetExecutablePath(argv[0]);
        if (options.settings && !cli::AbsoluteSettingsPath(*options.settings, theApp.m_pszProfileName, error))
            return Unavailable("--settings", *options.settings, error);
        ini::IniProfile direct;
        platform::ScopedService<platform::Profile> scope(direct);
        if (options.exportProfile) {
            if (!cli::ExportProfile(*options.exportProfile, *options.exportFile, error))
                return StartFailed("--export-profile: " + error);
            return 0;
        }
        if (options.importProfile) {
            std::string name;
            if (!cli::ImportProfile(*options.importProfile, options.replace, name, error))
                return StartFailed("--import-profile: " + cli::PrintableText(error));
            std::printf("Profile \"%s\" added; turn it on with telvanor --profile=\"%s\"\n",
                        cli::PrintableText(name).c_str(), cli::PrintableText(name).c_str());
            return 0;
        }
        // A running program on this file reads the key at its next reading.
        if (cli::RunningLock::Held(ini::resolveProfilePath(theApp.m_pszProfileName))) {
            if (!cli::ChooseProfile(*options.profile, error)) return StartFailed("--profile: " + error);
            return 0;
        }
        std::string known;
        if (!cli::CheckProfile(*options.profile, known, error)) return StartFailed("--profile: " + error);
    }
    if (!cli::IsValidChoice(cli::DeviceBackends(), options.device, error))
        return Usage("--device=" + options.device + ": " + error);
    if (!cli::IsValidChoice(cli::KeyboardBackends(), options.keys, error))
        return Usage("--keys=" + options.keys + ": " + error);
    if (!cli::IsValidChoice(cli::UiBackends(), options.ui, error))
        return Usage("--ui=" + options.ui + ": " + error);

    cli::BackendArgs args;
    args.argc = &argc;
    args.argv = argv;
    args.module = kModuleDescription;

    std::string keysTaken;
    auto keyboard = cli::Create(cli::KeyboardBackends(), options.keys, args, error, &keysTaken);
    if (!keyboard) return Unavailable("--keys", options.keys, error);
    // Printed keys come with the pauses between them, as one trace.
    const bool printed = dynamic_cast<sim::TraceKeyboard*>(keyboard.get()) != nullptr;
    sim::RealClock clock(printed ? &sim::StdoutTrace() : nullptr);
    platform::install<platform::Clock>(clock);
    platform::install<platform::Keyboard>(*keyboard);
    // The keys bring their pointer and joystick; without them a channel that
    // drives one says so when it is used. Made after the keyboard, gone before it.
    std::string pointerWhy, joystickWhy;
    auto pointer = cli::PointerFor(keysTaken, args, pointerWhy);
    if (pointer) platform::install<platform::Pointer>(*pointer);
    auto joystick = cli::JoystickFor(keysTaken, args, joystickWhy);
    if (joystick) platform::install<platform::Joystick>(*joystick);
    actions::SetMissingOutputReasons(pointerWhy, joystickWhy);

    auto device = cli::Create(cli::DeviceBackends(), options.device, args, error);
    // No module is no reason not to start: the dialog runs without it, as the system does.
    if (!device && options.device == "auto") device = cli::NoModuleFound(error);
    if (!device) return Unavailable("--device", options.device, error);
    platform::install<platform::DeviceDriver>(*device);

    auto desktop = cli::Create(cli::DesktopBackends(), "auto", args, error);
    if (!desktop) return StartFailed("no desktop service: " + error);
    platform::install<platform::Desktop>(*desktop);

    ini::ReportingProfile profile(&SettingsProblem);
    platform::install<platform::Profile>(profile);

    auto ui = cli::Create(cli::UiBackends(), options.ui, args, error);
    if (!ui) return Unavailable("--ui", options.ui, error);
    ui->host().setHelpText(cli::kUsage);
    platform::install<platform::DialogHost>(ui->host());

    // The framework's start: the settings file is named after the executable;
    // a file named on the command line is taken as the user means it, from
    // the current folder, never looked up in the configuration folder.
    theApp.SetExecutablePath(argv[0]);
    if (options.settings && !cli::AbsoluteSettingsPath(*options.settings, theApp.m_pszProfileName, error))
        return Unavailable("--settings", *options.settings, error);
    if (!ini::checkProfileFile(ini::resolveProfilePath(theApp.m_pszProfileName), error))
        return StartFailed("cannot use the settings file: " + error + "; name another with --settings=FILE");
    // A file named with --settings is taken as it is, missing or not.
    if (!options.settings && !ini::profileFileExists(ini::resolveProfilePath(theApp.m_pszProfileName)))
        theApp.m_runChoices.firstStart = app::WriteFirstStartSettings();
    // Another telvanor --profile tells this run through the file.
    cli::RunningLock running;
    if (!running.Hold(ini::resolveProfilePath(theApp.m_pszProfileName), error))
        platform::report("telvanor --profile cannot reach this run: " + error +
                         "; switch profiles from its window or its channels");
    if (options.profile && !cli::ChooseProfile(*options.profile, error))
        return StartFailed("--profile: " + error);
    UseAppResources();
    theApp.m_runChoices.fastLink = options.fastLink;
    theApp.m_runChoices.waitForModule = options.waitForModule;
    theApp.m_runChoices.tray = options.tray;
    if (options.record) {
        app::RecordingFile made;
        if (!app::CreateRecordingFile(*options.record, made, error))
            return Unavailable("--record", *options.record, error);
        // The window's chooser asks before it replaces a file; a command line cannot.
        if (made.replaced)
            platform::report("--record: replacing the existing file " + cli::PrintableText(made.path));
        theApp.m_runChoices.recording = std::move(made);
    }

    if (options.run)
        ui->onDialogUp([](CDialog& dlg) {
            if (!g_terminate.load()) dlg.ClickRadio(IDC_RUN);
        });
    g_ui.store(ui.get());
    if (const int id = g_pendingClick.exchange(0)) ui->postClick(id);
    if (g_terminate.load()) ui->requestClose();

    theApp.InitInstance();

    g_ui.store(nullptr);
    return 0;
}
