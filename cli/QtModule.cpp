// telvanor-qt.so: the Qt window host as a module of its own. It takes the
// framework, the services and the application from the program that loads it
// (which exports them), so there is one of each in the process.
#include "cli/QtUi.h"
#include "cli/UiModule.h"

#include <cstring>
#include <exception>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) cli::Ui* telvanor_create_ui(int abi, const char* helpText,
                                                                              int chosen, char* why,
                                                                              std::size_t whySize) {
    static_assert(std::is_same_v<decltype(&telvanor_create_ui), TelvanorCreateUi>);
    std::string reason;
    cli::Ui* ui = nullptr;
    if (abi != TELVANOR_UI_MODULE_ABI) {
        reason = "telvanor-qt.so belongs to another version of telvanor; reinstall telvanor";
    } else {
        try {
            ui = cli::QtUi::Create(chosen != 0, helpText ? helpText : "", reason).release();
        } catch (const std::exception& e) {
            reason = std::string("the window could not be made: ") + e.what();
        }
    }
    if (!ui && why && whySize > 0) {
        std::strncpy(why, reason.c_str(), whySize - 1);
        why[whySize - 1] = '\0';
    }
    return ui;
}

extern "C" __attribute__((visibility("default"))) int telvanor_show_message(int abi, const char* text) {
    static_assert(std::is_same_v<decltype(&telvanor_show_message), TelvanorShowMessage>);
    if (abi != TELVANOR_UI_MODULE_ABI || !text) return 0;
    try {
        return qt::showMessageBox("Telvanor", text) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
