// Qt dialog host. Implements: a window per dialog built from its template
// (dialog units from the font's metrics), modal loops as nested event loops
// with the owner disabled, window timers on the event loop (WindowTimer), the system
// menu's application items as the dialog's context menu, F1 help.
// Cannot: show the window manager's own system menu (Move, Size, ...), or
// paint into the taskbar icon of a minimised window: WM_PAINT is sent, but
// Qt has no surface for it while minimised.
#include "platform/qt/QtHost.h"

#include "platform/Report.h"
#include "platform/qt/AnsiText.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/WindowTimer.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#ifdef TELVANOR_QT_PROBE_X
#include <xcb/xcb.h>
#endif

namespace qt {

namespace {

// Windows raises shorter periods to this (USER_TIMER_MINIMUM).
constexpr UINT kMinimumTimerMs = 10;
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXSMICON = 49, SM_CYSMICON = 50;
constexpr UINT SC_MINIMIZE = 0xF020, SC_RESTORE = 0xF120;

const char* kDefaultHelp =
    "Telvanor types a channel's character into the focused window while the\n"
    "channel's voltage lies above (or below) its threshold.\n"
    "\n"
    "  Run / Stop     start or stop polling the module\n"
    "  Rate           readings per second (1 to 10), with the arrows\n"
    "  While channel  the rule editor: channel, above/below, volts, key\n"
    "  Channel...     the channel's actions: mode, threshold, scripts, target\n"
    "\n"
    "Every change is saved at once in the settings file.";

}  // namespace

int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const long long product = static_cast<long long>(number) * numerator;
    // Rounds half away from zero, as Windows does.
    const long long half = (denominator < 0 ? -denominator : denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const long long q =
        ((product < 0 ? -product : product) + half) / (denominator < 0 ? -denominator : denominator);
    return static_cast<int>(negative ? -q : q);
}

struct QtHost::Tray {
    std::unique_ptr<QSystemTrayIcon> icon;
    std::unique_ptr<QMenu> menu;
    std::function<platform::TrayView()> view;
    std::function<std::vector<platform::TrayItem>()> items;
    std::function<void(int)> chosen;
    platform::TrayView shown;
    QIcon base;
};

namespace {

// The window's icon with a dot in its corner: grey stopped, green polling,
// orange a channel beyond its threshold, red no module.
QIcon trayPicture(const QIcon& base, platform::TrayState state) {
    QColor dot;
    switch (state) {
        case platform::TrayState::Idle: dot = QColor(0x80, 0x80, 0x80); break;
        case platform::TrayState::Polling: dot = QColor(0x20, 0xA0, 0x20); break;
        case platform::TrayState::Active: dot = QColor(0xF0, 0x80, 0x00); break;
        case platform::TrayState::NoModule: dot = QColor(0xD0, 0x10, 0x10); break;
    }
    QPixmap picture = base.pixmap(32, 32);
    if (picture.isNull()) {
        picture = QPixmap(32, 32);
        picture.fill(Qt::transparent);
    }
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(dot);
    p.drawEllipse(QRect(17, 17, 14, 14));
    return QIcon(picture);
}

}  // namespace

struct QtHost::Modal {
    CDialog* dlg = nullptr;
    QEventLoop loop;
};

QtHost::QtHost() : helpText_(kDefaultHelp) {
    if (!QCoreApplication::instance()) {
        // Qt keeps references to these for the application's lifetime.
        static int argc = 1;
        static char name[] = "telvanor";
        static char* argv[] = {name, nullptr};
        ownApp_ = std::make_unique<QApplication>(argc, argv);
        // Our loops end when dialogs end, not when a window closes.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // A close request may come from a signal handler: it only writes a byte,
    // and the event loop does the rest.
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        closeNotifier_ = new QSocketNotifier(wakePipe_[0], QSocketNotifier::Read);
        QObject::connect(closeNotifier_, &QSocketNotifier::activated, closeNotifier_, [this] {
            char buffer[64];
            while (::read(wakePipe_[0], buffer, sizeof buffer) > 0) {
            }
            closeAll();
        });
    }
}

QtHost::~QtHost() {
    for (auto& [key, timer] : timers_) delete timer;
    timers_.clear();
    // Timers of ended dialogs wait for a loop that may never run again (a second host in one process).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto& [wnd, window] : windows_) delete window;
    windows_.clear();
    delete closeNotifier_;
    for (int fd : wakePipe_)
        if (fd >= 0) ::close(fd);
    ownApp_.reset();
}

DialogWindow* QtHost::find(const CWnd& wnd) const {
    const auto it = windows_.find(&wnd);
    return it == windows_.end() ? nullptr : it->second;
}

QWidget* QtHost::window(const CWnd& wnd) const { return find(wnd); }

QWidget* QtHost::control(const CWnd& wnd, int id) const {
    DialogWindow* w = find(wnd);
    return w ? w->control(id) : nullptr;
}

QWidget* QtHost::controlAt(const CWnd& wnd, std::size_t index) const {
    DialogWindow* w = find(wnd);
    return w ? w->controlAt(index) : nullptr;
}

std::pair<int, int> QtHost::baseUnits(const CWnd& wnd) const {
    DialogWindow* w = find(wnd);
    return w ? w->baseUnits() : std::pair<int, int>{0, 0};
}

INT_PTR QtHost::RunModal(CDialog& dlg) {
    const DialogTemplate* tmpl = AfxFindDialogTemplate(dlg.templateId());
    if (!tmpl) {
        // DoModal's answer when the template is missing.
        platform::report("dialog template " + std::to_string(dlg.templateId()) +
                         " is not among the resources");
        return -1;
    }
    dlg.CreateControls(*tmpl);
    DialogWindow* owner = modalStack_.empty() ? nullptr : find(*modalStack_.back()->dlg);
    auto* win = new DialogWindow(*this, dlg, *tmpl, owner);
    windows_[&dlg] = win;
    dlg.m_hWnd = reinterpret_cast<HWND>(win);

    Modal modal;
    modal.dlg = &dlg;
    modalStack_.push_back(&modal);
    dlg.SendMessage(WM_INITDIALOG, 0, 0);
    if (!dlg.ended()) {
        win->showCentred();
        // The owner takes no input while the box is up; its timers go on.
        if (owner) owner->setEnabled(false);
        if (modalListener_)
            QTimer::singleShot(0, win, [this, &dlg] {
                if (!modalListener_ || dlg.ended()) return;
                modalListener_(dlg);
                refresh(dlg);
            });
        if (!dlg.ended()) modal.loop.exec();
        if (owner) {
            owner->setEnabled(true);
            if (QGuiApplication::platformName() != "offscreen") owner->activateWindow();
        }
    }
    modalStack_.erase(std::find(modalStack_.begin(), modalStack_.end(), &modal));
    trays_.erase(&dlg);
    if (modalStack_.empty()) closeRequested_ = false;
    dropTimers(dlg);
    windows_.erase(&dlg);
    win->hide();
    delete win;
    dlg.m_hWnd = nullptr;
    return dlg.result();
}

void QtHost::EndModal(CDialog& dlg, int) {
    for (Modal* m : modalStack_)
        if (m->dlg == &dlg) m->loop.exit(0);
}

void QtHost::SetTimer(CWnd& wnd, UINT_PTR id, UINT elapseMs) {
    // As on Windows, a timer needs a window; it ends with it.
    if (!find(wnd)) return;
    const UINT period = std::clamp<UINT>(elapseMs, kMinimumTimerMs, INT_MAX);
    WindowTimer*& timer = timers_[{&wnd, id}];
    if (!timer) {
        CWnd* target = &wnd;
        timer = new WindowTimer([this, target, id] {
            target->SendMessage(WM_TIMER, id, 0);
            refresh(*target);
        });
    }
    // A second SetTimer with the same id restarts it with the new period.
    timer->start(static_cast<int>(period));
}

void QtHost::KillTimer(CWnd& wnd, UINT_PTR id) {
    const auto it = timers_.find({&wnd, id});
    if (it == timers_.end()) return;
    it->second->stop();
    // Possibly inside this timer's own tick: let Qt delete it afterwards.
    it->second->deleteLater();
    timers_.erase(it);
}

void QtHost::dropTimers(CWnd& wnd) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == &wnd) {
            it->second->stop();
            it->second->deleteLater();
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

bool QtHost::hasTimer(const CWnd& wnd, UINT_PTR id) const {
    const auto it = timers_.find({const_cast<CWnd*>(&wnd), id});
    return it != timers_.end() && it->second->isActive();
}

int QtHost::timerInterval(const CWnd& wnd, UINT_PTR id) const {
    const auto it = timers_.find({const_cast<CWnd*>(&wnd), id});
    return it == timers_.end() ? -1 : it->second->interval();
}

void QtHost::DestroyWindow(CWnd& wnd) {
    dropTimers(wnd);
    if (DialogWindow* w = find(wnd)) {
        windows_.erase(&wnd);
        w->hide();
        w->deleteLater();
    }
}

void QtHost::refresh(CWnd& wnd) {
    if (DialogWindow* w = find(wnd)) w->sync();
}

bool QtHost::ShowTrayIcon(CWnd& wnd, std::function<platform::TrayView()> view,
                          std::function<std::vector<platform::TrayItem>()> items,
                          std::function<void(int)> chosen, std::string& why) {
    DialogWindow* w = find(wnd);
    if (!w) {
        why = "the window is not up";
        return false;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        why = "the desktop shows no system tray (start a tray, or leave the tray icon off)";
        return false;
    }
    auto tray = std::make_unique<Tray>();
    tray->view = std::move(view);
    tray->items = std::move(items);
    tray->chosen = std::move(chosen);
    tray->base = w->windowIcon();
    tray->menu = std::make_unique<QMenu>();
    tray->menu->setObjectName("trayMenu");
    tray->icon = std::make_unique<QSystemTrayIcon>();
    tray->icon->setObjectName("trayIcon");
    tray->icon->setContextMenu(tray->menu.get());
    Tray* t = tray.get();
    const CWnd* key = &wnd;
    // The items are asked for as the menu opens: they say what is possible now.
    QObject::connect(t->menu.get(), &QMenu::aboutToShow, t->menu.get(), [this, t, key] {
        t->menu->clear();
        for (const platform::TrayItem& item : t->items()) {
            if (item.text.empty()) {
                t->menu->addSeparator();
                continue;
            }
            QAction* action = t->menu->addAction(fromAnsi(item.text));
            action->setEnabled(item.enabled);
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, t->menu.get(), [this, key, id] {
                // Once the menu is gone, as from the system menu; the tray may be gone by then.
                QTimer::singleShot(0, [this, key, id] {
                    const auto it = trays_.find(key);
                    if (it == trays_.end()) return;
                    const auto chosen = it->second->chosen;
                    chosen(id);
                });
            });
        }
    });
    QObject::connect(t->icon.get(), &QSystemTrayIcon::activated, t->icon.get(),
                     [this, key](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
                             return;
                         const auto it = trays_.find(key);
                         if (it != trays_.end()) it->second->chosen(0);
                     });
    t->shown = t->view();
    t->icon->setIcon(trayPicture(t->base, t->shown.state));
    t->icon->setToolTip(fromAnsi(t->shown.tip));
    t->icon->show();
    trays_[key] = std::move(tray);
    return true;
}

void QtHost::RemoveTrayIcon(CWnd& wnd) { trays_.erase(&wnd); }

QSystemTrayIcon* QtHost::trayIcon(const CWnd& wnd) const {
    const auto it = trays_.find(&wnd);
    return it == trays_.end() ? nullptr : it->second->icon.get();
}

void QtHost::syncTray(const CWnd& wnd) {
    const auto it = trays_.find(&wnd);
    if (it == trays_.end()) return;
    Tray& t = *it->second;
    const platform::TrayView now = t.view();
    if (now == t.shown) return;
    if (now.state != t.shown.state) t.icon->setIcon(trayPicture(t.base, now.state));
    if (now.tip != t.shown.tip) t.icon->setToolTip(fromAnsi(now.tip));
    t.shown = now;
}

void QtHost::ShowWindow(CWnd& wnd, bool show) {
    DialogWindow* w = find(wnd);
    if (!w) return;
    if (!show) {
        w->hide();
        return;
    }
    if (w->isMinimized() || !w->isVisible()) w->showNormal();
    if (QGuiApplication::platformName() != "offscreen") {
        w->raise();
        w->activateWindow();
    }
}

void QtHost::UpdateWindow(CWnd& wnd) {
    DialogWindow* w = find(wnd);
    if (!w) return;
    w->sync();
    // Painted now, as UpdateWindow does, unless this is inside the paint itself.
    if (w->isVisible() && !w->painting()) w->repaint();
}

bool QtHost::IsIconic(const CWnd& wnd) const {
    DialogWindow* w = find(wnd);
    return w && w->isMinimized();
}

void QtHost::GetClientRect(const CWnd& wnd, int* width, int* height) const {
    DialogWindow* w = find(wnd);
    if (width) *width = w ? w->width() : 0;
    if (height) *height = w ? w->height() : 0;
}

int QtHost::GetSystemMetrics(int index) const {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            const QScreen* s = QGuiApplication::primaryScreen();
            if (!s) return 0;
            return index == SM_CXSCREEN ? s->geometry().width() : s->geometry().height();
        }
        default: return 0;
    }
}

LRESULT QtHost::DefWindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dlg = dynamic_cast<CDialog*>(&wnd);
    DialogWindow* w = find(wnd);
    switch (message) {
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: wnd.SendMessage(WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE:
                    if (w) w->showMinimized();
                    break;
                case SC_RESTORE:
                    if (w) w->showNormal();
                    break;
                default: break;
            }
            return 0;
        case WM_CLOSE:
            // A dialog's close is its Cancel.
            if (dlg) wnd.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return 0;
        case WM_QUERYDRAGICON: return dlg ? reinterpret_cast<LRESULT>(dlg->icon(true)) : 0;
        case WM_SETICON: {
            if (!dlg) return 0;
            const HICON previous = dlg->SetIcon(reinterpret_cast<HICON>(lParam), wParam == ICON_BIG);
            refresh(wnd);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_SETTEXT:
            if (w && lParam) w->setWindowTitle(fromAnsi(reinterpret_cast<const char*>(lParam)));
            return TRUE;
        case WM_GETTEXT: {
            if (!w || !lParam || wParam == 0) return 0;
            const QByteArray text = w->windowTitle().toLatin1();
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(text.size()), wParam - 1);
            std::copy_n(text.constData(), n, reinterpret_cast<char*>(lParam));
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        default: return 0;
    }
}

void QtHost::AllowResize(CWnd& wnd, int growId, platform::WindowSize start,
                         std::function<void(const platform::WindowSize&)> changed) {
    if (DialogWindow* w = find(wnd)) w->allowResize(growId, start, std::move(changed));
}

BOOL QtHost::DrawIcon(CWnd& wnd, HDC, int x, int y, HICON icon) {
    lastIconDrawn_ = IconDrawn{&wnd, x, y, icon};
    return FALSE;
}

void QtHost::requestClose() {
    const char byte = 1;
    if (wakePipe_[1] >= 0) [[maybe_unused]]
        const auto n = ::write(wakePipe_[1], &byte, 1);
}

void QtHost::closeAll() {
    // From here on a close ends the run, whatever would hide the window instead.
    closeRequested_ = true;
    // A menu or the help box above the dialogs would hold their loops open.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (helpBox_) helpBox_->reject();
    if (fileChooser_) fileChooser_->reject();
    const std::vector<Modal*> open = modalStack_;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        CDialog* dlg = (*it)->dlg;
        if (dlg->ended()) continue;
        dlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        refresh(*dlg);
    }
}

void QtHost::WinHelp() {
    QWidget* owner = modalStack_.empty() ? nullptr : find(*modalStack_.back()->dlg);
    QDialog box(owner);
    helpBox_ = &box;
    box.setObjectName("help");
    box.setWindowTitle(owner ? owner->windowTitle() + " Help" : QStringLiteral("Telvanor Help"));
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QLabel(QString::fromUtf8(helpText_.c_str()), &box);
    text->setObjectName("helpText");
    text->setTextFormat(Qt::PlainText);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
    helpBox_ = nullptr;
}

bool QtHost::ChooseSaveFile(CWnd* owner, const std::string& title, const std::string& filter,
                            const std::string& defaultExt, std::string& path) {
    QWidget* parent = owner ? window(*owner) : nullptr;
    if (!parent && !modalStack_.empty()) parent = find(*modalStack_.back()->dlg);
    QFileDialog dialog(parent, title.empty() ? QStringLiteral("Save As") : fromAnsi(title));
    dialog.setObjectName("saveFile");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
    // "Name (*.x)|*.x|...||": Qt reads the patterns from the names; "*.*" is Windows' "any file".
    QStringList names;
    const QStringList parts = fromAnsi(filter).split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) names << QString(parts[i]).replace("*.*", "*");
    if (!names.isEmpty()) dialog.setNameFilters(names);
    if (!path.empty()) dialog.selectFile(QFile::decodeName(path.c_str()));
    fileChooser_ = &dialog;
    const QString chosen = saveFileChooser_ ? saveFileChooser_(dialog)
                           : dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                               ? dialog.selectedFiles().first()
                               : QString();
    fileChooser_ = nullptr;
    if (chosen.isEmpty()) return false;
    path = QFile::encodeName(chosen).toStdString();
    return true;
}

namespace {

bool hasPlatformPlugin(const QByteArray& name) {
    const QString dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/";
    return QFileInfo::exists(dir + "libq" + QString::fromLatin1(name) + ".so");
}

#ifdef TELVANOR_QT_PROBE_X
bool canOpenX(const QByteArray& display) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.constData(), &screen);
    const bool ok = c && !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}
#else
bool canOpenX(const QByteArray&) { return true; }
#endif

}  // namespace

std::string displayProblem() {
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    // "xcb:option=..." and fallback lists "a;b": the first platform decides.
    const QByteArray platform = chosen.split(';').first().split(':').first().trimmed();
    const QByteArray name = platform.isEmpty() ? QByteArray("xcb") : platform;
    if (!hasPlatformPlugin(name))
        return "Qt has no platform plugin \"" + name.toStdString() + "\"" +
               (platform.isEmpty() ? std::string() : " (QT_QPA_PLATFORM)");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (name == "wayland")
        return wayland.isEmpty() ? "QT_QPA_PLATFORM is wayland, but WAYLAND_DISPLAY is not set" : "";
    if (name != "xcb") return {};  // offscreen, vnc, linuxfb, ...: no display server needed
    if (display.isEmpty())
        return wayland.isEmpty()
                   ? "no display: DISPLAY is not set"
                   : "DISPLAY is not set (only WAYLAND_DISPLAY is; Qt's Wayland plugin is not installed)";
    if (!canOpenX(display)) return "the X display \"" + display.toStdString() + "\" cannot be opened";
    return {};
}

bool showMessageBox(const std::string& title, const std::string& text, int closeFd) {
    std::unique_ptr<QApplication> ownApp;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QCoreApplication::instance() || !displayProblem().empty()) return false;
        static int argc = 1;
        static char name[] = "telvanor";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QApplication>(argc, argv);
    }
    // Nobody would see it there, and nobody could close it.
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal") return false;
    const auto box = makeMessageBox(title, text);
    std::unique_ptr<QSocketNotifier> closer;
    if (closeFd >= 0) {
        closer = std::make_unique<QSocketNotifier>(closeFd, QSocketNotifier::Read);
        QObject::connect(closer.get(), &QSocketNotifier::activated, box.get(), &QDialog::reject);
    }
    box->exec();
    return true;
}

namespace {

// A key held down from before the box came (the Enter that started the
// program, repeating, then let go) would close it before anyone could read
// it: the box answers only a key whose fresh press it saw. X repeats a key as
// a release and a press of the same time, which Qt does not always mark.
class FreshKeysOnly : public QObject {
public:
    explicit FreshKeysOnly(QWidget* box) : QObject(box), box_(box) {}

private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != box_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::KeyRelease) {
            released_[key->key()] = key->timestamp();
            return key->isAutoRepeat() || !pressed_.remove(key->key());
        }
        const auto last = released_.constFind(key->key());
        if (key->isAutoRepeat() || (last != released_.cend() && *last == key->timestamp())) return true;
        pressed_.insert(key->key());
        return false;
    }
    QWidget* box_;
    QSet<int> pressed_;
    QHash<int, quint64> released_;
};

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const std::string& title, const std::string& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, QString::fromUtf8(title.c_str()),
                                             QString::fromUtf8(text.c_str()), QMessageBox::Ok);
    box->setObjectName("failure");
    // A path or a replay file's bytes in the text must not become markup.
    box->setTextFormat(Qt::PlainText);
    qApp->installEventFilter(new FreshKeysOnly(box.get()));
    return box;
}

std::unique_ptr<QtHost> createQtHost(std::string& why) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        if (QCoreApplication::instance()) {
            why = "a non-widget Qt application is already running";
            return nullptr;
        }
        const std::string problem = displayProblem();
        if (!problem.empty()) {
            why = problem;
            return nullptr;
        }
    }
    return std::make_unique<QtHost>();
}

}  // namespace qt

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: D-Bus (reached by Qt's X11 platform) keeps a buffer for
// the life of the process, which LeakSanitizer would count as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
