// The dialog's window: the controls laid out from the model, kept in step
// with it, and the keys, the close box and the system menu turned into the
// dialog's messages.
#include "platform/qt/DialogWindow.h"

#include "platform/DialogKeys.h"
#include "platform/qt/AnsiText.h"
#include "platform/qt/CustomWidget.h"
#include "platform/qt/DialogFont.h"
#include "platform/qt/DialogIcons.h"
#include "platform/qt/QtHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace qt {

namespace {

constexpr DWORD WS_SYSMENU = 0x00080000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                WS_EX_APPWINDOW = 0x00040000;

platform::DialogKey keyOf(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return platform::DialogKey::Enter;
        case Qt::Key_Escape: return platform::DialogKey::Escape;
        case Qt::Key_F1: return platform::DialogKey::F1;
        case Qt::Key_F4: return platform::DialogKey::F4;
        case Qt::Key_Space: return platform::DialogKey::Space;
        case Qt::Key_Up: return platform::DialogKey::Up;
        case Qt::Key_Down: return platform::DialogKey::Down;
        default: return platform::DialogKey::Other;
    }
}

unsigned modifiersOf(Qt::KeyboardModifiers mods) {
    return (mods & Qt::ShiftModifier ? platform::kShiftHeld : 0u) |
           (mods & Qt::ControlModifier ? platform::kCtrlHeld : 0u) |
           (mods & Qt::AltModifier ? platform::kAltHeld : 0u) |
           (mods & Qt::MetaModifier ? platform::kMetaHeld : 0u);
}

}  // namespace

DialogWindow::DialogWindow(QtHost& host, CDialog& dlg, const DialogTemplate& tmpl, QWidget* owner)
    : QWidget(nullptr), host_(host), dlg_(dlg), tmpl_(tmpl) {
    const bool ownWindow = (tmpl.exStyle & WS_EX_APPWINDOW) || !owner;
    Qt::WindowFlags flags =
        (ownWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (tmpl.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // For a top-level window these bits are the minimise and maximise boxes.
    if (tmpl.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(fromAnsi(tmpl.caption ? tmpl.caption : ""));
    setObjectName(QString("dialog%1").arg(tmpl.id));

    setFont(dialogFont(tmpl));
    std::tie(baseX_, baseY_) = fontBaseUnits(font());
    setFixedSize(mulDiv(tmpl.cx, baseX_, 4), mulDiv(tmpl.cy, baseY_, 8));

    // Disabling this window while a box above it is open must not grey its
    // controls: Windows only stops the input.
    QPalette pal = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        pal.setColor(QPalette::Disabled, r, pal.color(QPalette::Active, r));
    }
    setPalette(pal);

    if (!ownWindow) {
        // Owned: stays above its owner and has no taskbar button of its own.
        winId();
        if (QWindow* w = windowHandle()) w->setTransientParent(owner->window()->windowHandle());
    }
    build();
}

QRect DialogWindow::toPixels(int x, int y, int cx, int cy) const {
    return {mulDiv(x, baseX_, 4), mulDiv(y, baseY_, 8), mulDiv(cx, baseX_, 4), mulDiv(cy, baseY_, 8)};
}

QWidget* DialogWindow::control(int id) const {
    for (const Item& item : items_)
        if (item.id == id) return item.widget;
    return nullptr;
}

QSize DialogWindow::iconSize() const {
    return {host_.GetSystemMetrics(SM_CXICON), host_.GetSystemMetrics(SM_CYICON)};
}

std::size_t DialogWindow::indexOf(const QWidget* widget) const {
    for (; widget && widget != this; widget = widget->parentWidget())
        for (const Item& item : items_)
            if (item.widget == widget) return item.index;
    return dlg_.controls().size();
}

void DialogWindow::addCustom(platform::CustomControl* custom, QWidget* widget) {
    customs_.push_back(custom);
    folded_.push_back(false);
    // The picture changes with each reading; the height only when folded.
    custom->SetInvalidate([this, widget] {
        static_cast<CustomWidget*>(widget)->invalidate();
        fitFolds();
    });
}

void DialogWindow::build() {
    auto& controls = dlg_.controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const CControl& c = controls[i];
        ControlKind kind = ControlKind::Other;
        QWidget* w = makeControl(*this, c, kind);
        w->setObjectName(QString("control%1").arg(c.id));
        QRect r = toPixels(c.x, c.y, c.cx, c.cy);
        if (kind == ControlKind::Icon) r.setSize(iconSize());
        w->setGeometry(r);
        // Right clicks anywhere open the dialog's own menu.
        w->setContextMenuPolicy(Qt::NoContextMenu);
        // Tab itself follows the dialog's rules (focusNextPrevChild).
        if (kind == ControlKind::Custom) {
            const auto* custom = static_cast<CustomWidget*>(w)->customControl();
            w->setFocusPolicy(custom && custom->TakesKeys() ? Qt::ClickFocus : Qt::NoFocus);
        } else if (platform::takesFocus(c)) {
            w->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
        w->setVisible(c.style & WS_VISIBLE);
        // Before the widget's own handling: a radio button would move the focus along the tab chain.
        if (kind == ControlKind::Edit || kind == ControlKind::Radio) w->installEventFilter(this);
        items_.push_back(Item{i, c.id, kind, w});
    }
}

QSize DialogWindow::templateSize() const {
    return {mulDiv(tmpl_.cx, baseX_, 4), mulDiv(tmpl_.cy, baseY_, 8)};
}

void DialogWindow::fitFolds() {
    bool changed = false;
    for (std::size_t k = 0; k < customs_.size(); ++k)
        changed = changed || customs_[k]->Folded() != folded_[k];
    if (changed) layOut(true);
}

void DialogWindow::layOut(bool foldsChanged) {
    if (layingOut_) return;
    layingOut_ = true;
    const QSize base = templateSize();
    // The folds first: what they give up decides the room the rest has.
    int lost = 0;
    bool growFolded = false;
    const auto& controls = dlg_.controls();
    for (const Item& item : items_) {
        if (item.kind != ControlKind::Custom || item.index >= controls.size()) continue;
        auto* custom = static_cast<CustomWidget*>(item.widget)->customControl();
        const int full = toPixels(0, 0, 0, controls[item.index].cy).height();
        if (custom && custom->Folded() && custom->FoldedHeight() > 0 && custom->FoldedHeight() < full) {
            lost += full - custom->FoldedHeight();
            growFolded = growFolded || item.id == growId_;
        }
    }
    const QSize used = size();
    const int wide = resizable_ ? std::max(0, width() - base.width()) : 0;
    const int tall = resizable_ && !growFolded ? std::max(0, height() - (base.height() - lost)) : 0;

    int shift = 0;  // how far the controls below a fold have moved up
    for (const Item& item : items_) {
        if (item.index >= controls.size()) continue;
        const CControl& c = controls[item.index];
        QRect r = toPixels(c.x, c.y, c.cx, c.cy);
        if (item.kind == ControlKind::Icon) r.setSize(iconSize());
        r.translate(0, -shift);
        if (resizable_ && item.id == growId_) r.adjust(0, 0, wide, tall);
        if (item.kind == ControlKind::Custom) {
            auto* custom = static_cast<CustomWidget*>(item.widget)->customControl();
            const auto k = static_cast<std::size_t>(std::find(customs_.begin(), customs_.end(), custom) -
                                                    customs_.begin());
            if (k < customs_.size()) {
                folded_[k] = custom->Folded();
                if (folded_[k] && custom->FoldedHeight() > 0 && custom->FoldedHeight() < r.height()) {
                    shift += r.height() - custom->FoldedHeight();
                    r.setHeight(custom->FoldedHeight());
                }
            }
        }
        if (item.widget->geometry() != r) item.widget->setGeometry(r);
    }

    const int least = base.height() - lost;
    if (!resizable_) {
        setFixedSize(base.width(), least);
    } else {
        setMinimumSize(base.width(), least);
        // Folded, the window has no room to give the plot: only its width follows the user.
        setMaximumSize(QWIDGETSIZE_MAX, lost > 0 && !isMaximized() ? least : QWIDGETSIZE_MAX);
        if (foldsChanged && lost == 0 && !isMaximized() && unfolded_.height() > height())
            resize(width(), unfolded_.height());
    }
    layingOut_ = false;
    // The limits above changed the size: place the controls for the size they left.
    if (resizable_ && size() != used) layOut(false);
}

void DialogWindow::allowResize(int growId, const platform::WindowSize& start,
                               std::function<void(const platform::WindowSize&)> changed) {
    resizable_ = true;
    growId_ = growId;
    sizeChanged_ = std::move(changed);
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    if (visible) show();  // new flags hide a window
    const QSize base = templateSize();
    const QSize wanted(std::max(base.width(), mulDiv(start.cx, baseX_, 4)),
                       std::max(base.height(), mulDiv(start.cy, baseY_, 8)));
    reported_ = {mulDiv(wanted.width(), 4, baseX_), mulDiv(wanted.height(), 8, baseY_), start.maximised};
    unfolded_ = wanted;
    startMaximised_ = start.maximised;
    if (!settle_) {
        // A drag sends many sizes: the one the user stops at is kept.
        settle_ = new QTimer(this);
        settle_->setSingleShot(true);
        settle_->setInterval(250);
        connect(settle_, &QTimer::timeout, this, [this] { reportSize(); });
    }
    layOut(false);
    resize(wanted.width(), size().height() < base.height() ? size().height() : wanted.height());
    layOut(false);
}

void DialogWindow::reportSize() {
    if (!resizable_ || !sizeChanged_) return;
    const platform::WindowSize now{mulDiv(unfolded_.width(), 4, baseX_),
                                   mulDiv(unfolded_.height(), 8, baseY_), isMaximized()};
    if (now == reported_) return;
    reported_ = now;
    sizeChanged_(now);
}

void DialogWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!resizable_) return;
    // The window's own limits at work (a fold, or its undoing) are no choice of the user's.
    if (layingOut_) return;
    layOut(false);
    if (isMaximized() || isMinimized() || isFullScreen()) return;
    bool folded = false;
    for (bool f : folded_) folded = folded || f;
    // Folded, the height is the fold's, not the user's.
    unfolded_ = QSize(width(), folded ? std::max(unfolded_.height(), height()) : height());
    if (isVisible()) settle_->start();
}

DialogWindow::~DialogWindow() {
    // A size not yet settled when the window goes is the one the user left.
    if (settle_ && settle_->isActive()) reportSize();
}

void DialogWindow::sync() {
    fitFolds();
    auto& controls = dlg_.controls();
    for (const Item& item : items_) {
        if (item.index >= controls.size()) continue;
        const CControl& c = controls[item.index];
        const QString text = fromAnsi(c.text);
        switch (item.kind) {
            case ControlKind::Edit: {
                auto* e = static_cast<QLineEdit*>(item.widget);
                if (e->text() != text) {
                    e->setText(text);
                    e->setCursorPosition(0);  // new text shows from its start
                }
                break;
            }
            case ControlKind::Static: {
                auto* l = static_cast<QLabel*>(item.widget);
                const QString shown = (c.style & SS_NOPREFIX) ? text : withoutPrefix(text);
                if (l->text() != shown) l->setText(shown);
                break;
            }
            case ControlKind::Radio: {
                auto* b = static_cast<QRadioButton*>(item.widget);
                if (b->text() != text) b->setText(text);
                if (b->isChecked() != c.checked) b->setChecked(c.checked);
                // The policy says what Tab does (the selected one of a group is a
                // stop), for whatever asks Qt rather than the dialog's rules.
                const auto policy = (c.checked || (c.style & WS_TABSTOP)) ? Qt::StrongFocus : Qt::ClickFocus;
                if (b->focusPolicy() != policy) b->setFocusPolicy(policy);
                break;
            }
            case ControlKind::Button: {
                auto* b = static_cast<QPushButton*>(item.widget);
                if (b->text() != text) b->setText(text);
                break;
            }
            default: break;
        }
        const bool visible = c.style & WS_VISIBLE;
        if (item.widget->isVisibleTo(this) != visible) item.widget->setVisible(visible);
    }
    host_.syncTray(dlg_);
    // The icon the application set (WM_SETICON), the big one on the taskbar.
    if (dlg_.icon(true) != shownIconBig_ || dlg_.icon(false) != shownIconSmall_) {
        shownIconBig_ = dlg_.icon(true);
        shownIconSmall_ = dlg_.icon(false);
        QIcon icon = iconFromHandle(shownIconBig_);
        const QIcon small = iconFromHandle(shownIconSmall_);
        for (const QSize& s : small.availableSizes()) icon.addPixmap(small.pixmap(s));
        setWindowIcon(icon);
    }
}

void DialogWindow::showCentred() {
    sync();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    if (startMaximised_) {
        showMaximized();
    } else {
        show();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && !startMaximised_) {
        // Now that the frame is known, centre the whole window, frame included.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        if (frame.topLeft() != frameGeometry().topLeft()) move(frame.topLeft());
    }
    // (Offscreen has no window stack and says so for each call.)
    if (QGuiApplication::platformName() != "offscreen") {
        raise();
        activateWindow();
    }
    // The dialog manager's first choice of focus: the first tab stop.
    const std::size_t first = platform::nextTabStop(dlg_.controls(), dlg_.controls().size(), true);
    if (first < items_.size() && items_[first].widget->isVisible())
        items_[first].widget->setFocus(Qt::OtherFocusReason);
}

bool DialogWindow::focusNextPrevChild(bool next) {
    // Every child hands Tab, Shift+Tab and its own arrow-key moves up to here.
    const auto& controls = dlg_.controls();
    std::size_t at = indexOf(focusWidget());
    for (std::size_t k = 0; k < items_.size(); ++k) {
        at = platform::nextTabStop(controls, at, next);
        if (at >= items_.size()) return false;
        // A control the model shows but whose widget sync() has not shown yet.
        if (!items_[at].widget->isVisibleTo(this)) continue;
        items_[at].widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void DialogWindow::act(const std::function<void(CDialog&)>& action) {
    QPointer<DialogWindow> self(this);
    action(dlg_);
    if (self) sync();
}

void DialogWindow::send(UINT message, WPARAM wParam, LPARAM lParam) {
    act([&](CDialog& d) { d.SendMessage(message, wParam, lParam); });
}

bool DialogWindow::dialogKey(const QKeyEvent* event, const QWidget* focused) {
    using Action = platform::DialogKeyAction;
    const Action a =
        platform::dialogKey(dlg_, keyOf(event->key()), modifiersOf(event->modifiers()), indexOf(focused));
    switch (a.kind) {
        case Action::Kind::None: return false;
        case Action::Kind::Send: send(a.message, a.wParam); break;
        case Action::Kind::SystemMenu: showSystemMenu(mapToGlobal(QPoint(0, 0))); break;
        case Action::Kind::Step: act([&](CDialog& d) { d.NotifyDeltaPos(a.id, a.delta); }); break;
        case Action::Kind::Select:
            if (a.index < items_.size()) items_[a.index].widget->setFocus(Qt::TabFocusReason);
            act([&](CDialog& d) { d.ClickRadio(a.id); });
            break;
    }
    return true;
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    // Here after the focused control left the key: Enter is the focused push
    // button's, if one has the keyboard focus.
    if (!dialogKey(event, QApplication::focusWidget())) QWidget::keyPressEvent(event);
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    // A click on a reading box is news to the custom controls (a plot shows or hides its trace).
    if (event->type() == QEvent::MouseButtonPress && !customs_.empty())
        for (const Item& item : items_)
            if (item.widget == watched) {
                const std::vector<platform::CustomControl*> customs = customs_;
                for (platform::CustomControl* c : customs) c->OtherControlClicked(item.id);
                break;
            }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && dialogKey(key, focusWidget()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The close box is the system menu's Close: the dialog decides, and the
    // host takes the window down when the dialog has ended.
    event->ignore();
    if (isEnabled()) send(WM_SYSCOMMAND, SC_CLOSE);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    showSystemMenu(event->globalPos());
    event->accept();
}

void DialogWindow::showSystemMenu(const QPoint& globalPos) {
    // The window manager keeps the real system menu; the items the application
    // appended to it live here, after the Close that every system menu has.
    CMenu* menu = dlg_.GetSystemMenu(FALSE);
    if (!menu || !isEnabled()) return;
    QMenu popup(this);
    popup.setObjectName("systemMenu");
    bool hasClose = false;
    for (const CMenuItem& item : menu->items) hasClose = hasClose || (item.id & 0xFFF0) == SC_CLOSE;
    if (!hasClose)
        popup.addAction(QStringLiteral("&Close\tAlt+F4"))->setData(QVariant::fromValue<qulonglong>(SC_CLOSE));
    for (const CMenuItem& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(fromAnsi(item.text));
        action->setData(QVariant::fromValue<qulonglong>(item.id));
        action->setEnabled(!(item.flags & MF_GRAYED));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    QAction* chosen = popup.exec(globalPos);
    // The command goes out once the menu is gone, as from the real system menu.
    if (chosen) send(WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()));
}

void DialogWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (painting_) return;
    painting_ = true;
    QPointer<DialogWindow> self(this);
    dlg_.SendMessage(WM_PAINT, 0, 0);
    if (self) painting_ = false;
}

void DialogWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Maximised or restored: the window's limits change with it, and the state is kept.
    if (event->type() == QEvent::WindowStateChange && resizable_) {
        layOut(false);
        if (isVisible()) settle_->start();
    }
    // Minimised windows are not painted by Qt; the dialog still paints its icon.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !painting_) {
        painting_ = true;
        QPointer<DialogWindow> self(this);
        dlg_.SendMessage(WM_PAINT, 0, 0);
        if (self) painting_ = false;
    }
}

}  // namespace qt
