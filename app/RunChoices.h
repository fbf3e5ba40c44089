// What the launcher's options ask of one run beyond the settings file. The
// application object hands them to the dialog it runs, which owns what they
// turn on.
#pragma once

namespace app {

struct RunChoices {
    bool fastLink = false;       // --fast-link
    bool waitForModule = false;  // --wait-for-module
};

}  // namespace app
