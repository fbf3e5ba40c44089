// The Qt dialog host as the launcher runs it: the dialog in a window, F1
// showing the launcher's usage. Built only where Qt 6 is (TELVANOR_HAVE_QT).
#pragma once

#include "cli/Backends.h"
#include "cli/Options.h"
#include "platform/qt/QtHost.h"

#include <memory>
#include <string>

namespace cli {

class QtUi : public Ui {
public:
    explicit QtUi(std::unique_ptr<qt::QtHost> host) : host_(std::move(host)) {
        host_->setHelpText(kUsage);
        host_->setModalListener([this](CDialog& dlg) {
            if (main_) return;  // a nested box (About) is not the main dialog
            main_ = &dlg;
            if (onDialogUp_) onDialogUp_(dlg);
        });
    }

    platform::DialogHost& host() override { return *host_; }
    void onDialogUp(std::function<void(CDialog&)> f) override { onDialogUp_ = std::move(f); }
    void requestClose() override { host_->requestClose(); }

    static std::unique_ptr<Ui> Create(const BackendArgs& args, std::string& why) {
        auto host = qt::createQtHost(&why);
        if (!host) {
            if (args.chosen) why += "; run it inside a desktop session, or use --ui=console or --ui=none";
            return nullptr;
        }
        return std::make_unique<QtUi>(std::move(host));
    }

private:
    std::unique_ptr<qt::QtHost> host_;
    CDialog* main_ = nullptr;
    std::function<void(CDialog&)> onDialogUp_;
};

}  // namespace cli
