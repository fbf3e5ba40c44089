// The controls a dialog template can hold, as Qt widgets: push and auto radio
// buttons, edits (read-only or typed into), statics (text and icon) and the up-down arrows.
// The control model stays the truth: a click goes to the model and to the
// message map first, and the widgets are redrawn from the model afterwards.
#include "platform/qt/DialogWindow.h"

#include "platform/qt/CustomWidget.h"
#include "platform/qt/QtHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <strings.h>

#include <algorithm>
#include <cstdlib>

namespace qt {

namespace {

constexpr DWORD WS_SYSMENU = 0x00080000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD ES_CENTER = 0x0001, ES_RIGHT = 0x0002;
constexpr DWORD SS_CENTER = 0x0001, SS_RIGHT = 0x0002, SS_LEFTNOWORDWRAP = 0x000C;
// The framework's Help command; the dialog routes it on to the application.
constexpr WORD kIdHelp = 0xE146;

bool isClass(const CControl& c, const char* name) { return strcasecmp(c.className.c_str(), name) == 0; }

// The 16 colours of the standard Windows palette, in palette order.
constexpr QRgb kStandardColours[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

const IconResource* iconResource(HICON icon) {
    const ResourceTable* table = AfxGetResourceTable();
    if (!icon || !table) return nullptr;
    for (const IconResource& r : table->icons)
        if (reinterpret_cast<HICON>(const_cast<IconResource*>(&r)) == icon) return &r;
    return nullptr;
}

QPixmap pixmapOf(const IconImage& img) {
    QImage image(img.width, img.height, QImage::Format_Indexed8);
    image.setColorTable(QList<QRgb>(std::begin(kStandardColours), std::end(kStandardColours)));
    for (int y = 0; y < img.height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < img.width; ++x) row[x] = img.pixels[y * img.width + x] & 0x0F;
    }
    return QPixmap::fromImage(image);
}

// An icon static names its icon as "#128" (or just "128").
HICON iconNamed(const std::string& text) {
    const char* s = text.c_str();
    if (*s == '#') ++s;
    char* end = nullptr;
    const unsigned long id = std::strtoul(s, &end, 10);
    if (end == s || *end) return nullptr;
    return AfxLoadIcon(static_cast<UINT>(id));
}

// Two stacked arrow buttons; each press (and each repeat while held) is one step.
class UpDown : public QWidget {
public:
    UpDown(QWidget* parent, std::function<void(int)> step) : QWidget(parent) {
        up_ = arrow(Qt::UpArrow, [step] { step(-1); });
        down_ = arrow(Qt::DownArrow, [step] { step(+1); });
    }
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int half = height() / 2;
        up_->setGeometry(0, 0, width(), half);
        down_->setGeometry(0, half, width(), height() - half);
    }

private:
    QToolButton* arrow(Qt::ArrowType type, std::function<void()> onClick) {
        auto* b = new QToolButton(this);
        b->setArrowType(type);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setObjectName(type == Qt::UpArrow ? "up" : "down");
        QObject::connect(b, &QToolButton::clicked, b, std::move(onClick));
        return b;
    }
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace

QFont dialogFont(const DialogTemplate& tmpl) {
    QFont font;
    const QString face = QString::fromLatin1(tmpl.fontName ? tmpl.fontName : "");
    if (!face.isEmpty() && QFontDatabase::families().contains(face, Qt::CaseInsensitive)) {
        font.setFamily(face);
    } else {
        // Faces with the proportions of the Windows dialog faces first, so the
        // texts fit the boxes the template gives them; then whatever sans
        // face this system prefers.
        font.setFamilies(
            {"Microsoft Sans Serif", "Arial", "Liberation Sans", "Helvetica", "Nimbus Sans", "sans-serif"});
        font.setStyleHint(QFont::SansSerif);
    }
    // Windows sizes the face to a whole pixel height for the point size.
    const WORD points = tmpl.pointSize ? tmpl.pointSize : 8;
    const qreal dpi =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchY() : 96;
    font.setPixelSize(mulDiv(points, qRound(dpi), 72));
    if (tmpl.weight >= 600) font.setWeight(QFont::Bold);
    font.setItalic(tmpl.italic);
    return font;
}

std::pair<int, int> fontBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int width =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, fm.height()};
}

QIcon iconFromHandle(HICON icon) {
    QIcon result;
    if (const IconResource* r = iconResource(icon))
        for (const IconImage& img : r->images) result.addPixmap(pixmapOf(img));
    return result;
}

QString fromAnsi(const std::string& text) {
    // 0x80..0x9F of Windows-1252; the rest matches Latin-1. 0 where the code page has no character.
    static constexpr char16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QString out;
    out.reserve(static_cast<qsizetype>(text.size()));
    for (const unsigned char ch : text) {
        if (ch >= 0x80 && ch < 0xA0)
            out.append(QChar(k80[ch - 0x80] ? k80[ch - 0x80] : char16_t(0xFFFD)));
        else
            out.append(QChar(char16_t(ch)));
    }
    return out;
}

std::string toAnsi(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        char byte = '?';
        if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
            byte = static_cast<char>(u);
        } else {
            for (int i = 0; i < 32; ++i)
                if (fromAnsi(std::string(1, static_cast<char>(0x80 + i))).at(0).unicode() == u && u != 0xFFFD)
                    byte = static_cast<char>(0x80 + i);
        }
        out.push_back(byte);
    }
    return out;
}

QString withoutPrefix(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;  // "&x" shows x, "&&" shows &
        else if (text[i] == u'&')
            continue;  // a trailing '&' shows nothing
        out.append(text[i]);
    }
    return out;
}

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

QWidget* DialogWindow::makeControl(const CControl& c, Kind& kind) {
    const DWORD style = c.style;
    const int id = c.id;
    if (isClass(c, "button")) {
        const DWORD type = style & BS_TYPEMASK;
        if (c.isRadio()) {
            kind = Kind::Radio;
            auto* b = new QRadioButton(this);
            // The model decides which button is on: no exclusivity of Qt's own.
            b->setAutoExclusive(false);
            connect(b, &QAbstractButton::clicked, this, [this, id] {
                QPointer<DialogWindow> self(this);
                dlg_.ClickRadio(id);
                if (self) sync();
            });
            return b;
        }
        kind = Kind::Button;
        auto* b = new QPushButton(this);
        b->setAutoDefault(false);
        b->setDefault(type == BS_DEFPUSHBUTTON);
        connect(b, &QAbstractButton::clicked, this,
                [this, id] { send(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED)); });
        return b;
    }
    if (isClass(c, "edit")) {
        kind = Kind::Edit;
        auto* e = new QLineEdit(this);
        e->setReadOnly(style & ES_READONLY);
        e->setFrame(style & WS_BORDER);
        Qt::Alignment h = (style & ES_RIGHT)    ? Qt::AlignRight
                          : (style & ES_CENTER) ? Qt::AlignHCenter
                                                : Qt::AlignLeft;
        // A single-line edit draws its text at the top, level with the labels beside it.
        e->setAlignment(h | Qt::AlignTop);
        if (!(style & WS_BORDER)) e->setTextMargins(-2, -1, 0, 0);
        if (e->isReadOnly()) {
            QPalette p = e->palette();
            p.setColor(QPalette::Base, palette().color(QPalette::Window));
            e->setPalette(p);
        } else {
            // Typed text goes to the model, then to the dialog as EN_CHANGE;
            // text the program sets does not come back this way.
            connect(e, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                QPointer<DialogWindow> self(this);
                dlg_.EditChanged(id, toAnsi(text));
                if (self) sync();
            });
        }
        return e;
    }
    if (isClass(c, "static")) {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setContentsMargins(0, 0, 0, 0);
        const DWORD type = style & SS_TYPEMASK;
        if (type == SS_ICON) {
            kind = Kind::Icon;
            const QIcon icon = iconFromHandle(iconNamed(c.text));
            const QSize size(host_.GetSystemMetrics(SM_CXICON), host_.GetSystemMetrics(SM_CYICON));
            l->setPixmap(icon.pixmap(size));
            return l;
        }
        kind = Kind::Static;
        Qt::Alignment h = type == SS_RIGHT    ? Qt::AlignRight
                          : type == SS_CENTER ? Qt::AlignHCenter
                                              : Qt::AlignLeft;
        l->setAlignment(h | Qt::AlignTop);
        l->setWordWrap(type != SS_LEFTNOWORDWRAP);
        return l;
    }
    if (isClass(c, platform::kCustomControlClass)) {
        kind = Kind::Custom;
        platform::CustomControl* custom = dlg_.CustomControlOf(id);
        auto* w = new CustomWidget(this, custom);
        if (custom) {
            customs_.push_back(custom);
            folded_.push_back(false);
            // The picture changes with each reading; the height only when folded.
            custom->SetInvalidate([this, w] {
                w->update();
                fitFolds();
            });
        }
        return w;
    }
    if (isClass(c, "msctls_updown32")) {
        kind = Kind::UpDown;
        return new UpDown(this, [this, id](int delta) {
            QPointer<DialogWindow> self(this);
            dlg_.NotifyDeltaPos(id, delta);
            if (self) sync();
        });
    }
    kind = Kind::Other;
    return new QWidget(this);
}

void DialogWindow::build() {
    auto& controls = dlg_.controls();
    QWidget* previousTabStop = nullptr;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const CControl& c = controls[i];
        Kind kind = Kind::Other;
        QWidget* w = makeControl(c, kind);
        w->setObjectName(QString("control%1").arg(c.id));
        QRect r = toPixels(c.x, c.y, c.cx, c.cy);
        if (kind == Kind::Icon) {
            // An icon static takes the size of its icon, whatever the template says.
            r.setSize(QSize(host_.GetSystemMetrics(SM_CXICON), host_.GetSystemMetrics(SM_CYICON)));
        }
        w->setGeometry(r);
        // Right clicks anywhere open the dialog's own menu.
        w->setContextMenuPolicy(Qt::NoContextMenu);
        if (kind == Kind::Custom) {
            const auto* custom = static_cast<CustomWidget*>(w)->customControl();
            w->setFocusPolicy(custom && custom->TakesKeys() ? Qt::ClickFocus : Qt::NoFocus);
        } else if (kind != Kind::UpDown && kind != Kind::Icon && kind != Kind::Static && kind != Kind::Other) {
            w->setFocusPolicy((c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            // Every radio button is in the chain; sync() lets Tab stop at the selected one.
            if (((c.style & WS_TABSTOP) || kind == Kind::Radio) && (c.style & WS_VISIBLE)) {
                if (previousTabStop) setTabOrder(previousTabStop, w);
                previousTabStop = w;
            }
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
        w->setVisible(c.style & WS_VISIBLE);
        // Before the widget's own handling: a radio button would move the focus along the tab chain.
        if (kind == Kind::Edit || kind == Kind::Radio) w->installEventFilter(this);
        items_.push_back(Item{i, c.id, kind, w});
    }
}

void DialogWindow::fitFolds() {
    int shift = 0;  // how far the controls below have moved up
    bool changed = false;
    for (std::size_t k = 0; k < customs_.size(); ++k) changed = changed || customs_[k]->Folded() != folded_[k];
    if (!changed) return;
    const auto& controls = dlg_.controls();
    for (const Item& item : items_) {
        if (item.index >= controls.size()) continue;
        const CControl& c = controls[item.index];
        QRect r = toPixels(c.x, c.y, c.cx, c.cy);
        if (item.kind == Kind::Icon) r.setSize(QSize(host_.GetSystemMetrics(SM_CXICON), host_.GetSystemMetrics(SM_CYICON)));
        r.translate(0, -shift);
        if (item.kind == Kind::Custom) {
            auto* custom = static_cast<CustomWidget*>(item.widget)->customControl();
            const auto k = static_cast<std::size_t>(
                std::find(customs_.begin(), customs_.end(), custom) - customs_.begin());
            if (k < customs_.size()) {
                folded_[k] = custom->Folded();
                if (folded_[k] && custom->FoldedHeight() > 0 && custom->FoldedHeight() < r.height()) {
                    shift += r.height() - custom->FoldedHeight();
                    r.setHeight(custom->FoldedHeight());
                }
            }
        }
        item.widget->setGeometry(r);
    }
    setFixedSize(mulDiv(tmpl_.cx, baseX_, 4), mulDiv(tmpl_.cy, baseY_, 8) - shift);
}


void DialogWindow::sync() {
    fitFolds();
    auto& controls = dlg_.controls();
    for (const Item& item : items_) {
        if (item.index >= controls.size()) continue;
        const CControl& c = controls[item.index];
        const QString text = fromAnsi(c.text);
        switch (item.kind) {
            case Kind::Edit: {
                auto* e = static_cast<QLineEdit*>(item.widget);
                if (e->text() != text) {
                    e->setText(text);
                    e->setCursorPosition(0);  // new text shows from its start
                }
                break;
            }
            case Kind::Static: {
                auto* l = static_cast<QLabel*>(item.widget);
                const QString shown = (c.style & SS_NOPREFIX) ? text : withoutPrefix(text);
                if (l->text() != shown) l->setText(shown);
                break;
            }
            case Kind::Radio: {
                auto* b = static_cast<QRadioButton*>(item.widget);
                if (b->text() != text) b->setText(text);
                if (b->isChecked() != c.checked) b->setChecked(c.checked);
                // As Windows' radio buttons do: the selected one of a group is a tab stop.
                const auto policy = (c.checked || (c.style & WS_TABSTOP)) ? Qt::StrongFocus : Qt::ClickFocus;
                if (b->focusPolicy() != policy) b->setFocusPolicy(policy);
                break;
            }
            case Kind::Button: {
                auto* b = static_cast<QPushButton*>(item.widget);
                if (b->text() != text) b->setText(text);
                break;
            }
            default: break;
        }
        const bool visible = c.style & WS_VISIBLE;
        if (item.widget->isVisibleTo(this) != visible) item.widget->setVisible(visible);
    }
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
    show();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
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
    for (const Item& item : items_)
        if (item.widget->isVisible() && item.widget->focusPolicy() == Qt::StrongFocus) {
            item.widget->setFocus(Qt::OtherFocusReason);
            break;
        }
}

bool DialogWindow::arrowKey(bool up) {
    std::size_t focused = items_.size();
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].widget == focusWidget()) focused = i;
    if (focused == items_.size()) return false;
    const Item& item = items_[focused];
    if (item.kind == Kind::Edit) {
        // The up-down that steps this box takes the arrow, as from its own arrows.
        for (const Item& spin : items_)
            if (spin.kind == Kind::UpDown && dlg_.UpDownBuddy(spin.id) == item.id) {
                QPointer<DialogWindow> self(this);
                dlg_.NotifyDeltaPos(spin.id, up ? -1 : +1);
                if (self) sync();
                return true;
            }
        return false;
    }
    if (item.kind != Kind::Radio) return false;
    // Within its group (to the next control that starts one), wrapping round,
    // the next radio button takes the focus and is selected.
    const auto& controls = dlg_.controls();
    const auto startsGroup = [&](std::size_t i) { return controls[items_[i].index].startsGroup(); };
    std::size_t first = focused;
    while (first > 0 && !startsGroup(first)) --first;
    std::vector<std::size_t> radios;
    for (std::size_t i = first; i < items_.size() && (i == first || !startsGroup(i)); ++i)
        if (items_[i].kind == Kind::Radio && items_[i].widget->isVisible()) radios.push_back(i);
    const auto at = std::find(radios.begin(), radios.end(), focused) - radios.begin();
    const std::size_t n = radios.size();
    const Item& next = items_[radios[(static_cast<std::size_t>(at) + (up ? n - 1 : 1)) % n]];
    next.widget->setFocus(Qt::TabFocusReason);
    QPointer<DialogWindow> self(this);
    dlg_.ClickRadio(next.id);
    if (self) sync();
    return true;
}

int DialogWindow::defaultButtonId() const {
    for (const CControl& c : dlg_.controls())
        if (isClass(c, "button") && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return c.id;
    return IDOK;
}

void DialogWindow::send(UINT message, WPARAM wParam, LPARAM lParam) {
    QPointer<DialogWindow> self(this);
    dlg_.SendMessage(message, wParam, lParam);
    if (self) sync();
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    const auto mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A focused push button takes Enter; otherwise the default button
            // does, visible or not.
            int id = defaultButtonId();
            for (const Item& item : items_)
                if (item.kind == Kind::Button && item.widget->hasFocus()) id = item.id;
            send(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED));
            return;
        }
        case Qt::Key_Escape: send(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)); return;
        case Qt::Key_F1:
            if (!mods) {
                send(WM_COMMAND, MAKEWPARAM(kIdHelp, 0));
                return;
            }
            break;
        case Qt::Key_F4:
            if (mods == Qt::AltModifier) {
                send(WM_SYSCOMMAND, SC_CLOSE);
                return;
            }
            break;
        case Qt::Key_Space:
            if (mods == Qt::AltModifier) {
                showSystemMenu(mapToGlobal(QPoint(0, 0)));
                return;
            }
            break;
        default: break;
    }
    QWidget::keyPressEvent(event);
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
        const bool plain = !(key->modifiers() &
                             (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (plain && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            arrowKey(key->key() == Qt::Key_Up))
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
    // Minimised windows are not painted by Qt; the dialog still paints its icon.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !painting_) {
        painting_ = true;
        QPointer<DialogWindow> self(this);
        dlg_.SendMessage(WM_PAINT, 0, 0);
        if (self) painting_ = false;
    }
}

}  // namespace qt
