// The Windows dialog host as the launcher runs it: the real dialog, F1
// showing the launcher's usage. Built only for Windows (TELVANOR_HAVE_WIN32).
#pragma once

#include "cli/Backends.h"
#include "cli/Options.h"
#include "platform/win32/Win32Host.h"

#include <memory>
#include <string>

namespace cli {

class Win32Ui : public Ui {
public:
    Win32Ui() {
        host_.setHelpText(kUsage);
        host_.setModalListener([this](CDialog& dlg) {
            if (main_) return;  // a nested box (About) is not the main dialog
            main_ = &dlg;
            if (onDialogUp_) onDialogUp_(dlg);
        });
    }

    platform::DialogHost& host() override { return host_; }
    void onDialogUp(std::function<void(CDialog&)> f) override { onDialogUp_ = std::move(f); }
    void requestClose() override { host_.requestClose(); }

    static std::unique_ptr<Ui> Create(const BackendArgs&, std::string&) {
        return std::make_unique<Win32Ui>();
    }

private:
    win32::Win32Host host_;
    CDialog* main_ = nullptr;
    std::function<void(CDialog&)> onDialogUp_;
};

}  // namespace cli
