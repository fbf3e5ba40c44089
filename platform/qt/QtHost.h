// Qt 6 Widgets dialog host: a real window per dialog, built from its control
// model; modal loops are nested Qt event loops and window timers run on the
// same loop, so timers of an owner go on while a box above it is open.
// Cannot show the window manager's own system menu or paint a minimised window.
#pragma once

#include "platform/DialogHost.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QApplication;
class QDialog;
class QFileDialog;
class QMessageBox;
class QString;
class QSystemTrayIcon;
class QSocketNotifier;
class QWidget;

namespace qt {

class DialogWindow;
class WindowTimer;

// Why Qt cannot open a display here (empty when it can): nothing set to
// reach an X server or a Wayland compositor, or the one named cannot be
// reached. Checked before Qt is started, since Qt aborts the process instead.
std::string displayProblem();

class QtHost : public platform::DialogHost {
public:
    // Use create(); the host starts Qt itself unless an application object exists.
    QtHost();
    ~QtHost() override;
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    INT_PTR RunModal(CDialog& dlg) override;
    void EndModal(CDialog& dlg, int result) override;
    void SetTimer(CWnd& wnd, UINT_PTR id, UINT elapseMs) override;
    void KillTimer(CWnd& wnd, UINT_PTR id) override;
    void UpdateWindow(CWnd& wnd) override;
    bool IsIconic(const CWnd& wnd) const override;
    void GetClientRect(const CWnd& wnd, int* width, int* height) const override;
    int GetSystemMetrics(int index) const override;
    LRESULT DefWindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DestroyWindow(CWnd& wnd) override;
    void WinHelp() override;
    // A minimised window shows the window manager's icon, not a client area:
    // the call is noted (lastIconDrawn) and nothing is drawn.
    BOOL DrawIcon(CWnd& wnd, HDC hdc, int x, int y, HICON icon) override;
    void AllowResize(CWnd& wnd, int growId, platform::WindowSize start,
                     std::function<void(const platform::WindowSize&)> changed) override;
    // QSystemTrayIcon: the window's icon with a dot for the state.
    bool ShowTrayIcon(CWnd& wnd, std::function<platform::TrayView()> view,
                      std::function<std::vector<platform::TrayItem>()> items, std::function<void(int)> chosen,
                      std::string& why) override;
    void RemoveTrayIcon(CWnd& wnd) override;
    void ShowWindow(CWnd& wnd, bool show) override;
    bool CloseRequested() const override { return closeRequested_; }
    // The tray icon of a dialog that is up, if it has one.
    QSystemTrayIcon* trayIcon(const CWnd& wnd) const;
    // QFileDialog in its save form, over the owner's window.
    bool ChooseSaveFile(CWnd* owner, const std::string& title, const std::string& filter,
                        const std::string& defaultExt, std::string& path) override;

    // Ends every open dialog, innermost first, the way its close box does,
    // once the message under way has finished. Async-signal-safe.
    void requestClose() override;

    // The text F1 shows (the launcher's usage).
    void setHelpText(std::string text) override { helpText_ = std::move(text); }
    const std::string& helpText() const { return helpText_; }

    // Called inside a dialog's modal loop once its window is on screen (lets
    // a test or a tool act on the dialog, and on a nested box).
    void setModalListener(std::function<void(CDialog&)> listener) override {
        modalListener_ = std::move(listener);
    }

    // Shows the chooser made ready by ChooseSaveFile and returns the file
    // chosen, empty when cancelled; a test puts a stand-in here.
    void setSaveFileChooser(std::function<QString(QFileDialog&)> chooser) {
        saveFileChooser_ = std::move(chooser);
    }

    // The window of a dialog that is up, and the widget of one of its controls.
    QWidget* window(const CWnd& wnd) const;
    QWidget* control(const CWnd& wnd, int id) const;
    QWidget* controlAt(const CWnd& wnd, std::size_t index) const;  // in template order
    // The dialog base units of the window's font, in pixels.
    std::pair<int, int> baseUnits(const CWnd& wnd) const;
    bool hasTimer(const CWnd& wnd, UINT_PTR id) const;
    struct IconDrawn {
        const CWnd* wnd = nullptr;
        int x = 0, y = 0;
        HICON icon = nullptr;
    };
    const IconDrawn& lastIconDrawn() const { return lastIconDrawn_; }
    int timerInterval(const CWnd& wnd, UINT_PTR id) const;

    // Internal, for the windows: sync the widgets of `wnd` from its model.
    void refresh(CWnd& wnd);
    // Internal: the tray icon of `wnd` shows its view again.
    void syncTray(const CWnd& wnd);

private:
    struct Modal;
    struct Tray;
    DialogWindow* find(const CWnd& wnd) const;
    void dropTimers(CWnd& wnd);
    void closeAll();

    std::unique_ptr<QApplication> ownApp_;
    std::map<const CWnd*, DialogWindow*> windows_;
    std::vector<Modal*> modalStack_;
    std::map<std::pair<CWnd*, UINT_PTR>, WindowTimer*> timers_;
    std::function<void(CDialog&)> modalListener_;
    std::string helpText_;
    IconDrawn lastIconDrawn_;
    int wakePipe_[2] = {-1, -1};
    QSocketNotifier* closeNotifier_ = nullptr;
    QDialog* helpBox_ = nullptr;
    QFileDialog* fileChooser_ = nullptr;
    std::function<QString(QFileDialog&)> saveFileChooser_;
    std::map<const CWnd*, std::unique_ptr<Tray>> trays_;
    bool closeRequested_ = false;
};

// The factory the launcher tries: nullptr, with the reason in `why`, when
// no display can be opened (the launcher then falls back to the headless host).
std::unique_ptr<QtHost> createQtHost(std::string& why);

// A message box with an OK button, shown until it is closed, or until
// `closeFd` (unless -1) is readable (Qt started for it when no host has);
// false when no display can be opened.
bool showMessageBox(const std::string& title, const std::string& text, int closeFd = -1);
// That box, not yet shown; its text is plain, never markup, and a key held
// down (repeating) does not answer it.
std::unique_ptr<QMessageBox> makeMessageBox(const std::string& title, const std::string& text);

// Pixels from dialog units, with Windows' rounding (MulDiv).
int mulDiv(int number, int numerator, int denominator);

}  // namespace qt
