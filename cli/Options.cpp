/*
 * Parses the launcher's command line into an Options value, holds the usage text for each system,
 * and turns a given settings path into an absolute one. ParseOptions walks the arguments once and
 * splits each at its first '=' into a name and a value. It handles the three profile options by
 * hand, then matches the name against three tables: valued options, file options and flags, each
 * row storing into an Options member through a pointer to member. Rules that join two options are
 * checked only after the whole line is read. The first bad argument stops parsing with a one-line
 * message in `error`.
 */
#include "cli/Options.h"

#include <cstring>
#include <filesystem>
#include <utility>

namespace cli {

// Laid out as it prints.
// clang-format off
// The same on every system.
#define CHANNEL_ACTIONS_HELP \
    "Channel actions, keys of the settings file for channel N beside its rule:\n" \
    "  QYRZTKEmuModeN           0 level (every reading), 1 once per crossing, 2 hold\n" \
    "  QYRZTKEmuScriptN         a key script to play instead of the key's character\n" \
    "  QYRZTKEmuReleaseScriptN  in mode 1, played when the channel stops being active\n" \
    "  QYRZTKEmuMilliVoltsN     the threshold in millivolts\n" \
    "  QYRZTKEmuHysteresisN     a band in millivolts that noise must cross to release\n" \
    "  QYRZTKEmuDebounceN       readings in a row needed to change state\n" \
    "  QYRZTKEmuTargetTitleN, QYRZTKEmuTargetClassN  the window the action goes to\n" \
    "  QYRZTKEmuPressMsN, QYRZTKEmuReleaseMsN  ms beyond the threshold (back) before\n" \
    "                           a press counts (ends)\n" \
    "  QYRZTKEmuRearmMsN        ms the channel ignores everything after an action\n" \
    "  QYRZTKEmuLongMsN, QYRZTKEmuLongScriptN  a press this long plays LongScript\n" \
    "                           instead of the action\n" \
    "  QYRZTKEmuZonesN          further thresholds in mV (\"1500 3500\"): zones\n" \
    "  QYRZTKEmuZoneScriptN_K   zone K's script\n" \
    "  QYRZTKEmuZonePlayN       0 on entering a zone, 1 the deepest zone at the end,\n" \
    "                           2 each zone's keys held\n" \
    "  QYRZTKEmuUnitsN, QYRZTKEmuDecimalsN, QYRZTKEmuDecimalPoint  how <READING>\n" \
    "                           and <READING k> type a reading in scripts\n" \
    "  QYRZTKEmuPauseChannel    the channel that, while active, pauses all others\n" \
    "Analog outputs: QYRZTKEmuOutputN drives, instead of keys, pointer-x, pointer-y,\n" \
    "wheel, hwheel, button-left, button-right, button-middle, or a joystick axis\n" \
    "(axis-x, axis-y, axis-z, axis-rx, axis-ry, axis-rz, throttle, rudder):\n" \
    "  QYRZTKEmuLowMilliVoltsN, QYRZTKEmuHighMilliVoltsN  the input's range (0, 5000)\n" \
    "  QYRZTKEmuCentreMilliVoltsN  where nothing moves (default the low end)\n" \
    "  QYRZTKEmuDeadZoneN       millivolts either side of the centre that count as it\n" \
    "  QYRZTKEmuCurveN          response exponent in hundredths (100 linear)\n" \
    "  QYRZTKEmuSpeedN          pixels (wheel: notches) a second at full deflection\n" \
    "  QYRZTKEmuInvertN         1 reverses the direction\n"

// Shared by both usage texts: the macros and the literals around them are adjacent string
// literals, so the compiler joins them into one string.
#define PROFILE_HELP \
    "  --profile=NAME   turn profile NAME on (--profile= the main set): a Telvanor\n" \
    "                   running on the same settings file switches at its next\n" \
    "                   reading and this one ends at once; else it starts with it\n" \
    "  --export-profile=NAME FILE  write profile NAME's section to FILE and exit\n" \
    "  --import-profile=FILE  add the profile in FILE to the settings file and\n" \
    "                   exit; with --replace it may overwrite one of the same name\n"

#define PROFILE_KEYS_HELP \
    "\n" \
    "Profiles: a section [MyQYRZTKEmuAp Profile NAME] holds the keys a profile\n" \
    "changes; QYRZTKEmuProfile=NAME in the main section turns it on. A channel\n" \
    "script switches with <PROFILE NAME>, <PROFILE> (the main set) or <PROFILE +>\n" \
    "(the next one in file order).\n"

#ifdef _WIN32
// The Windows usage, printed exactly as laid out; the other systems get the text in the #else
// branch.
const char* const kUsage =
    "Usage: telvanor [--device=auto|d2xx|com|com:COMn|sim|sim:FILE|replay:FILE]\n"
    "                [--keys=auto|win32|print]\n"
    "                [--ui=auto|win32|none|console] [--settings=FILE] [--run] [--fast-link]\n"
    "                [--wait-for-module] [--tray] [--record=FILE] [--profile=NAME]\n"
    "                [--export-profile=NAME FILE] [--import-profile=FILE [--replace]]\n"
    "                [--version] [--help]\n"
    "\n"
    "Polls the eight-channel input module and types a channel's key while its\n"
    "voltage is beyond its threshold.\n"
    "\n"
    "  --device=WHICH   the module: auto tries FTDI's D2XX driver, then the COM\n"
    "                   port of the module; d2xx, com (the module's port) and\n"
    "                   com:COMn name one; sim runs a built-in waveform;\n"
    "                   sim:FILE reads eight raw values (0..65535) from FILE at\n"
    "                   every reading; replay:FILE plays recorded readings (CSV:\n"
    "                   ms,ch1..ch8 in volts), one a reading\n"
    "  --keys=WHICH     how keys are typed: auto or win32 (the system's keyboard\n"
    "                   input), or print (write each key event and pause to\n"
    "                   standard output)\n"
    "  --ui=WHICH       auto shows the window; none runs without any output;\n"
    "                   console prints the eight readings each time they change\n"
    "  --settings=FILE  the settings file to use instead of telvanor.INI in\n"
    "                   %APPDATA%\\Telvanor\n"
    "  --run            select Run once the dialog is up\n"
    "  --fast-link      for this run, take each reply as soon as it is in and allow\n"
    "                   up to 100 readings per second (the settings file's\n"
    "                   QYRZTKEmuFastLink=1 does so for every run)\n"
    "  --wait-for-module  for this run, Run without the module tries again every\n"
    "                   second and starts polling once it is there (the settings\n"
    "                   file's QYRZTKEmuWaitForModule=1 does so for every run)\n"
    "  --tray           for this run, show a tray icon; closing the window hides it\n"
    "                   to the tray (the settings file's QYRZTKEmuTray=1 does so\n"
    "                   for every run)\n"
    "  --record=FILE    write every reading to FILE (CSV: ms since Run, ch1..ch8\n"
    "                   in volts, the channels whose action played), which\n"
    "                   --device=replay:FILE plays back\n"
    PROFILE_HELP
    "  --version        print the version and exit\n"
    "  --help           print this help and exit\n"
    "\n"
    "Without a window, Ctrl+C ends the run after the reading under way.\n"
    "\n"
    CHANNEL_ACTIONS_HELP
    PROFILE_KEYS_HELP
    "See the README for the details and two worked examples.\n";
#else
// The usage on systems other than Windows, which adds the tty and ftdi devices, the x11 and uinput
// key backends, the qt window and --signal-clicks.
const char* const kUsage =
    "Usage: telvanor [--device=auto|sim|sim:FILE|replay:FILE|tty|tty:PATH|ftdi]\n"
    "                [--keys=auto|x11|uinput|print]\n"
    "                [--ui=auto|qt|none|console] [--settings=FILE] [--run] [--fast-link]\n"
    "                [--wait-for-module] [--tray] [--record=FILE] [--signal-clicks]\n"
    "                [--profile=NAME] [--export-profile=NAME FILE]\n"
    "                [--import-profile=FILE [--replace]] [--version] [--help]\n"
    "\n"
    "Polls the eight-channel input module and types a channel's key while its\n"
    "voltage is beyond its threshold.\n"
    "\n"
    "  --device=WHICH   the module: auto finds it; sim runs a built-in waveform;\n"
    "                   sim:FILE reads eight raw values (0..65535) from FILE at\n"
    "                   every reading; replay:FILE plays recorded readings (CSV:\n"
    "                   ms,ch1..ch8 in volts), one a reading, then stops answering;\n"
    "                   tty (the module's /dev/ttyUSB port), tty:PATH and ftdi\n"
    "                   name a real link\n"
    "  --keys=WHICH     how keys are typed: auto (uinput on Wayland, x11 on X),\n"
    "                   x11, uinput (the kernel's virtual keyboard), or print\n"
    "                   (write each key event and pause to standard output)\n"
    "  --ui=WHICH       auto shows the window where a display is available and\n"
    "                   the console otherwise; none runs without any output;\n"
    "                   console prints the eight readings each time they change\n"
    "  --settings=FILE  the settings file to use instead of telvanor.INI in\n"
    "                   $XDG_CONFIG_HOME (else ~/.config)\n"
    "  --run            select Run once the dialog is up\n"
    "  --fast-link      for this run, take each reply as soon as it is in and allow\n"
    "                   up to 100 readings per second (the settings file's\n"
    "                   QYRZTKEmuFastLink=1 does so for every run)\n"
    "  --wait-for-module  for this run, Run without the module tries again every\n"
    "                   second and starts polling once it is there (the settings\n"
    "                   file's QYRZTKEmuWaitForModule=1 does so for every run)\n"
    "  --tray           for this run, show a tray icon; closing the window hides it\n"
    "                   to the tray (the settings file's QYRZTKEmuTray=1 does so\n"
    "                   for every run)\n"
    "  --signal-clicks  without a window, SIGUSR1 clicks Run and SIGUSR2 clicks Stop\n"
    "                   instead of ending the run\n"
    "  --record=FILE    write every reading to FILE (CSV: ms since Run, ch1..ch8\n"
    "                   in volts, the channels whose action played), which\n"
    "                   --device=replay:FILE plays back\n"
    PROFILE_HELP
    "  --version        print the version and exit\n"
    "  --help           print this help and exit\n"
    "\n"
    "Without a window, Ctrl+C or any signal that ends a program ends the run after the\n"
    "reading under way, with no key left down.\n"
    "\n"
    CHANNEL_ACTIONS_HELP
    PROFILE_KEYS_HELP
    "See telvanor(1) for the details and two worked examples.\n";
#endif
// clang-format on

namespace {

// An option that must carry a value, stored as a string in the Options member that `field` points
// to.
struct Valued {
    const char* name;
    std::string Options::*field;
};

// Any non-empty value is stored as given; a repeated option overwrites the earlier one, so the
// last one wins.
const Valued kValued[] = {
    {"--device", &Options::device},
    {"--keys", &Options::keys},
    {"--ui", &Options::ui},
};

// An option that takes no value and sets the Options member that `field` points to to true.
struct Flag {
    const char* name;
    bool Options::*field;
};

// Giving a flag twice is harmless, because it only sets true again.
const Flag kFlags[] = {
    {"--run", &Options::run},
    {"--fast-link", &Options::fastLink},
    {"--wait-for-module", &Options::waitForModule},
    {"--tray", &Options::tray},
    {"--signal-clicks", &Options::signalClicks},
    {"--version", &Options::version},
    {"--help", &Options::help},
    {"--replace", &Options::replace},
};

}  // namespace

// Starts at index 1, past the program's name. Members not named on the line keep whatever the
// caller's Options held, normally the struct's defaults.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only the first '=' splits, so a value may itself hold '=': "--settings=a=b.ini" gives
        // the name "--settings" and the value "a=b.ini". Without '=', substr(0, npos) makes the
        // whole argument the name.
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        // Tells "--profile=" (present, value empty) apart from "--profile" (no value at all); only
        // --profile and the flags care about the difference.
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? arg.substr(eq + 1) : std::string();

        bool known = false;
        if (name == "--profile") {
            // Empty is the main set.
            if (!hasValue) {
                error =
                    "option '--profile' needs a profile's name, as in --profile=NAME (--profile= for the "
                    "main set)";
                return false;
            }
            options.profile = value;
            continue;
        }
        if (name == "--export-profile") {
            // Rejects an empty name, a missing next argument and an empty next argument. The next
            // argument is taken as the file whatever it looks like, even if it starts with '-'.
            if (value.empty() || i + 1 >= argc || argv[i + 1][0] == '\0') {
                error =
                    "option '--export-profile' needs a profile's name and a file, as in "
                    "--export-profile=NAME FILE";
                return false;
            }
            options.exportProfile = value;
            // The pre-increment consumes the file argument, so the loop does not parse it as an
            // option: "--export-profile=Game out.ini --run" goes on with "--run".
            options.exportFile = argv[++i];
            continue;
        }
        if (name == "--import-profile") {
            if (value.empty()) {
                error = "option '--import-profile' needs a file name, as in --import-profile=FILE";
                return false;
            }
            options.importProfile = value;
            continue;
        }
        // Names are compared exactly, so "--Device" is unknown. "--device" without '=' reaches the
        // empty-value check and fails like "--device=" does.
        for (const Valued& v : kValued) {
            if (name != v.name) continue;
            known = true;
            if (value.empty()) {
                error = "option '" + name + "' needs a value, as in " + name + "=auto";
                return false;
            }
            options.*v.field = value;
        }
        // Each pair is a name and a pointer to an optional<string> member, unpacked by a
        // structured binding; comparing the std::string name with the const char* uses
        // std::string's operator!=.
        for (auto [option, field] :
             {std::pair{"--settings", &Options::settings}, std::pair{"--record", &Options::record}}) {
            if (name != option) continue;
            known = true;
            if (value.empty()) {
                error = "option '" + name + "' needs a file name, as in " + name + "=FILE";
                return false;
            }
            options.*field = value;
        }
        // A flag with '=' fails even when nothing follows it: "--run=" is refused because hasValue
        // is true.
        for (const Flag& f : kFlags) {
            if (name != f.name) continue;
            known = true;
            if (hasValue) {
                error = "option '" + name + "' takes no value";
                return false;
            }
            options.*f.field = true;
        }
        // An argument that matched none of the three tables falls through to the error below.
        if (known) continue;
        // Checks whether the whole argument starts with '-': "--colour=red" is reported as an
        // unknown option with its value, and "foo" as an unexpected argument.
        if (arg.rfind("-", 0) == 0)
            error = "unknown option '" + arg + "'";
        else
            error = "unexpected argument '" + arg + "'";
        return false;
    }
    // Checked after the loop, so the order of the arguments does not matter here.
    if (options.exportProfile && options.importProfile) {
        error = "--export-profile and --import-profile cannot go together; run one, then the other";
        return false;
    }
    // Also checked after the loop, so "--replace --import-profile=x.ini" passes just as the
    // reverse order does.
    if (options.replace && !options.importProfile) {
        error = "option '--replace' goes only with --import-profile=FILE";
        return false;
    }
    return true;
}

// Uses the error_code overload of std::filesystem::absolute, which reports a current folder that
// cannot be found instead of throwing. A relative name is joined to the current folder. Whether
// the file exists is not checked here.
bool AbsoluteSettingsPath(const std::string& given, std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
    if (ec) {
        error = "cannot tell where '" + given + "' is: the current folder is gone (" + ec.message() +
                "); give the settings file's full path, or start from an existing folder";
        return false;
    }
    path = absolute.string();
    return true;
}

}  // namespace cli
