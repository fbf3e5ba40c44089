/*
 * Keeps the tray icon in step with the reading feed, the device link and the main dialog's Run
 * radio. The constructor's feed listeners store the latest reading's active channels, which View
 * turns into the icon's state and tip; Items and Chosen build and act on its menu. Open comes
 * first, from the dialog's initialisation: it records the dialog that Items reads, adds the system
 * menu's check and shows the icon when on. OnSysCommand then turns the setting over, or hides the
 * window on close while the icon is shown.
 */
#include "app/TrayIcon.h"

#include "acquisition/DeviceLink.h"
#include "acquisition/Settings.h"
#include "actions/ReadingFeed.h"
#include "app/Resource.h"
#include "platform/Profile.h"
#include "platform/Report.h"
#include "platform/Services.h"

namespace app {

namespace {

constexpr UINT SC_CLOSE_COMMAND = 0xF060;

bool Checked(const CDialog& dlg, int id) {
    // GetControl is not const, hence the cast; a missing control counts as unchecked.
    const CControl* c = const_cast<CDialog&>(dlg).GetControl(id);
    return c && c->checked;
}

}  // namespace

TrayIcon::TrayIcon(actions::ReadingFeed& feed, const DeviceLink& link) : feed_(feed), link_(link) {
    listen_ = feed_.Listen([this](const actions::Reading& r) { active_ = r.active; });
    // A missed reading clears the channels, so the icon falls back to polling rather than keep an
    // old reading's channels.
    listenMissed_ = feed_.ListenMissed([this] { active_ = 0; });
}

TrayIcon::~TrayIcon() {
    feed_.Unlisten(listen_);
    feed_.Unlisten(listenMissed_);
}

bool TrayIcon::On() const {
    if (forRun_) return true;
    // Without an application object or a profile service the settings file cannot be read, and the
    // icon counts as off.
    if (!AfxGetApp() || !platform::hasService<platform::Profile>()) return false;
    return ReadSetting(kKeyTray, 0) == 1;
}

void TrayIcon::Open(CDialog& dlg, CMenu* sysMenu) {
    dlg_ = &dlg;
    if (sysMenu)
        sysMenu->AppendMenu(MF_STRING | (On() ? MF_CHECKED : MF_UNCHECKED), IDM_TRAY,
                            "&Tray icon (closing hides the window)");
    if (On()) Show(dlg);
}

void TrayIcon::Show(CDialog& dlg) {
    if (shown_) return;
    std::string why;
    shown_ = platform::dialogHost().ShowTrayIcon(
        dlg, [this, &dlg] { return View(dlg); }, [this] { return Items(); },
        [this, &dlg](int id) { Chosen(dlg, id); }, why);
    // Without a tray the close box goes on ending the program: nothing is hidden where it cannot be found.
    if (!shown_) platform::report("no tray icon: " + why);
}

void TrayIcon::Remove(CDialog& dlg) {
    if (!shown_) return;
    platform::dialogHost().RemoveTrayIcon(dlg);
    platform::dialogHost().ShowWindow(dlg, true);
    shown_ = false;
}

bool TrayIcon::OnSysCommand(CDialog& dlg, CMenu* sysMenu, UINT nID) {
    if ((nID & 0xFFF0) == IDM_TRAY) {
        const bool on = !On();
        WriteSetting(kKeyTray, on ? 1 : 0);
        // Turning the check off also drops --tray's override; otherwise On would stay true and the
        // icon could never be removed.
        if (!on) forRun_ = false;
        // Read back: a change the settings file did not take is not in force.
        if (On())
            Show(dlg);
        else
            Remove(dlg);
        if (sysMenu) sysMenu->CheckMenuItem(IDM_TRAY, MF_BYCOMMAND | (On() ? MF_CHECKED : MF_UNCHECKED));
        return true;
    }
    // A close the program asked for itself (a signal) still ends it.
    if ((nID & 0xFFF0) == SC_CLOSE_COMMAND && shown_ && !platform::dialogHost().CloseRequested()) {
        platform::dialogHost().ShowWindow(dlg, false);
        return true;
    }
    return false;
}

platform::TrayView TrayIcon::View(const CDialog& dlg) {
    using platform::TrayState;
    if (!Checked(dlg, IDC_RUN)) {
        active_ = 0;  // an earlier run's last reading says nothing now
        return {TrayState::Idle, "Telvanor: stopped"};
    }
    if (!link_.IsOpen()) return {TrayState::NoModule, "Telvanor: no module"};
    if (active_ == 0) return {TrayState::Polling, "Telvanor: polling"};
    std::string channels;
    // Bit N-1 stands for channel N: active_ 0b101 gives "1, 3".
    for (int ch = 1; ch <= 8; ++ch)
        if (active_ >> (ch - 1) & 1U) channels += (channels.empty() ? "" : ", ") + std::to_string(ch);
    return {TrayState::Active, "Telvanor: polling; beyond the threshold: " + channels};
}

std::vector<platform::TrayItem> TrayIcon::Items() const {
    std::vector<platform::TrayItem> items = {{kTrayShow, "&Show"}, {0, ""}};
    const bool running = dlg_ && Checked(*dlg_, IDC_RUN);
    items.push_back({kTrayRun, "&Run", !running});
    items.push_back({kTrayStop, "S&top", running});
    if (profiles) {
        const std::vector<std::string> names = profiles();
        if (!names.empty()) items.push_back({0, ""});
        // Profile ids count up from 100 in list order, so a chosen id minus kTrayFirstProfile
        // gives its place in the list.
        for (std::size_t i = 0; i < names.size(); ++i)
            items.push_back({kTrayFirstProfile + static_cast<int>(i), names[i]});
    }
    items.push_back({0, ""});
    items.push_back({kTrayQuit, "&Quit"});
    return items;
}

void TrayIcon::Chosen(CDialog& dlg, int id) {
    switch (id) {
        case 0:  // the icon itself
        case kTrayShow: platform::dialogHost().ShowWindow(dlg, true); return;
        case kTrayRun: dlg.ClickRadio(IDC_RUN); break;
        case kTrayStop: dlg.ClickRadio(IDC_STOP); break;
        case kTrayQuit:
            // As Esc: the dialog ends, whatever is hidden.
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        default:
            if (id >= kTrayFirstProfile && profiles && chooseProfile) {
                // The names are read again and the place checked, since the list may have shrunk
                // after the menu was built; an id past its end does nothing.
                const std::vector<std::string> names = profiles();
                const auto at = static_cast<std::size_t>(id - kTrayFirstProfile);
                if (at < names.size()) chooseProfile(names[at]);
            }
            break;
    }
    // Run, Stop and profile choices redraw the dialog, unless the choice ended it meanwhile.
    if (!dlg.ended()) dlg.UpdateWindow();
}

}  // namespace app
