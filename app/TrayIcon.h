// The tray icon, opt-in (--tray for one run, or the system menu's check for
// every run): it shows whether the program is stopped, polling, typing or
// without its module, its menu drives the window, and while it is shown the
// close box hides the window to the tray instead of ending the program.
#pragma once

#include "platform/Afx.h"
#include "platform/DialogHost.h"

#include <functional>
#include <string>
#include <vector>

class DeviceLink;

namespace actions {
class ReadingFeed;
}

namespace app {

inline constexpr const char* kKeyTray = "QYRZTKEmuTray";
inline constexpr unsigned IDM_TRAY = 0x0070;

// The tray menu's commands; a profile's is kTrayFirstProfile plus its place.
inline constexpr int kTrayShow = 1, kTrayRun = 2, kTrayStop = 3, kTrayQuit = 4, kTrayFirstProfile = 100;

class TrayIcon {
public:
    TrayIcon(actions::ReadingFeed& feed, const DeviceLink& link);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // --tray: on for this run, whatever the settings file says.
    void SetForRun(bool on) { forRun_ = on; }
    bool On() const;
    // From the dialog's initialisation: the system menu's check, and the icon when on.
    void Open(CDialog& dlg, CMenu* sysMenu);
    // A system command: the check turned over, or the close box hiding the
    // window while the icon is shown (true); false for any other.
    bool OnSysCommand(CDialog& dlg, CMenu* sysMenu, UINT nID);
    bool Shown() const { return shown_; }

    // What the icon shows now.
    platform::TrayView View(const CDialog& dlg);
    std::vector<platform::TrayItem> Items() const;
    void Chosen(CDialog& dlg, int id);

    // The profiles the menu lists, and what picking one does: none until
    // the program has profiles.
    std::function<std::vector<std::string>()> profiles;
    std::function<void(const std::string&)> chooseProfile;

private:
    void Show(CDialog& dlg);
    void Remove(CDialog& dlg);

    actions::ReadingFeed& feed_;
    const DeviceLink& link_;
    int listen_ = 0, listenMissed_ = 0;
    unsigned active_ = 0;  // channels beyond their thresholds on the latest reading
    bool forRun_ = false;
    bool shown_ = false;
    CDialog* dlg_ = nullptr;
};

}  // namespace app
