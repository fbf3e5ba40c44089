// What the launcher's options and its start ask of one run beyond the
// settings file. The application object hands them to the dialog it runs,
// which owns what they turn on.
#pragma once

#include "app/Recording.h"

#include <optional>
#include <string>

namespace app {

struct RunChoices {
    bool fastLink = false;       // --fast-link
    bool waitForModule = false;  // --wait-for-module
    bool tray = false;           // --tray
    // The settings file was made by this start: the status line says how to begin.
    bool firstStart = false;
    // A settings write that failed before the window, for its status line.
    std::string settingsProblem{};
    // --record's file, made before the window.
    std::optional<RecordingFile> recording{};
};

}  // namespace app
