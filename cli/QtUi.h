// The Qt dialog host as the launcher runs it: the dialog in a window, F1
// showing the launcher's usage. It lives in the window module telvanor-qt.so
// (cli/QtModule.cpp), which the launcher loads only when it shows a window.
#pragma once

#include "cli/Backends.h"
#include "platform/qt/QtHost.h"

#include <memory>
#include <string>

namespace cli {

class QtUi : public Ui {
public:
    QtUi(std::unique_ptr<qt::QtHost> host, std::string helpText) : host_(std::move(host)) {
        host_->setHelpText(std::move(helpText));
        host_->setModalListener([this](CDialog& dlg) {
            if (main_) return;  // a nested box (About) is not the main dialog
            main_ = &dlg;
            if (onDialogUp_) onDialogUp_(dlg);
        });
    }

    platform::DialogHost& host() override { return *host_; }
    void onDialogUp(std::function<void(CDialog&)> f) override { onDialogUp_ = std::move(f); }
    void requestClose() override { host_->requestClose(); }

    static std::unique_ptr<Ui> Create(bool chosen, std::string helpText, std::string& why) {
        auto host = qt::createQtHost(why);
        if (!host) {
            if (chosen) why += "; run it inside a desktop session, or use --ui=console or --ui=none";
            return nullptr;
        }
        return std::make_unique<QtUi>(std::move(host), std::move(helpText));
    }

private:
    std::unique_ptr<qt::QtHost> host_;
    CDialog* main_ = nullptr;
    std::function<void(CDialog&)> onDialogUp_;
};

}  // namespace cli
