// telvanor-qt.so: the Qt window host as a module of its own. It takes the
// framework, the services and the application from the program that loads it
// (which exports them), so there is one of each in the process.
#include "cli/UiModule.h"
#include "platform/qt/QtHost.h"

#include <cstring>
#include <exception>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) platform::DialogHost* telvanor_create_host(
    int abi, int chosen, char* why, std::size_t whySize) {
    static_assert(std::is_same_v<decltype(&telvanor_create_host), TelvanorCreateHost>);
    std::string reason;
    platform::DialogHost* host = nullptr;
    if (abi != TELVANOR_UI_MODULE_ABI) {
        reason = "telvanor-qt.so belongs to another version of telvanor; reinstall telvanor";
    } else {
        try {
            host = qt::createQtHost(reason).release();
            if (!host && chosen)
                reason += "; run it inside a desktop session, or use --ui=console or --ui=none";
        } catch (const std::exception& e) {
            reason = std::string("the window could not be made: ") + e.what();
        }
    }
    if (!host && why && whySize > 0) {
        std::strncpy(why, reason.c_str(), whySize - 1);
        why[whySize - 1] = '\0';
    }
    return host;
}

extern "C" __attribute__((visibility("default"))) int telvanor_show_message(int abi, const char* text,
                                                                            int closeFd) {
    static_assert(std::is_same_v<decltype(&telvanor_show_message), TelvanorShowMessage>);
    if (abi != TELVANOR_UI_MODULE_ABI || !text) return 0;
    try {
        return qt::showMessageBox("Telvanor", text, closeFd) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
