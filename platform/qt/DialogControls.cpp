/*
 * Builds the Qt widget for one dialog-template control, chosen by class name without regard to
 * case, and reports through `kind` what it built. Button clicks reach the dialog as WM_COMMAND
 * through window.send. Radio clicks, typed edit text and up-down steps go to the model through
 * window.act, and a custom control's widget is registered with the window. A class that no check
 * matches gets an empty QWidget of kind Other.
 */
#include "platform/qt/DialogControls.h"

#include "platform/qt/AnsiText.h"
#include "platform/qt/CustomWidget.h"
#include "platform/qt/DialogIcons.h"
#include "platform/qt/DialogWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <strings.h>

#include <functional>

namespace qt {
namespace {

constexpr DWORD ES_CENTER = 0x0001, ES_RIGHT = 0x0002;
// Static styles are compared as whole values against the masked type field, unlike the edit
// styles, which are tested as bits.
constexpr DWORD SS_CENTER = 0x0001, SS_RIGHT = 0x0002, SS_LEFTNOWORDWRAP = 0x000C;

bool isClass(const CControl& c, const char* name) { return strcasecmp(c.className.c_str(), name) == 0; }

// Two stacked arrow buttons; each press (and each repeat while held) is one step.
class UpDown : public QWidget {
public:
    UpDown(QWidget* parent, std::function<void(int)> step) : QWidget(parent) {
        // Up is a step of -1 and down a step of +1; the sign reaches NotifyDeltaPos unchanged.
        up_ = arrow(Qt::UpArrow, [step] { step(-1); });
        down_ = arrow(Qt::DownArrow, [step] { step(+1); });
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // An odd height gives the extra pixel to the lower button: 21 splits into 10 and 11.
        const int half = height() / 2;
        up_->setGeometry(0, 0, width(), half);
        down_->setGeometry(0, half, width(), height() - half);
    }

private:
    QToolButton* arrow(Qt::ArrowType type, std::function<void()> onClick) {
        auto* b = new QToolButton(this);
        b->setArrowType(type);
        b->setAutoRepeat(true);
        // Clicking an arrow leaves keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setObjectName(type == Qt::UpArrow ? "up" : "down");
        QObject::connect(b, &QToolButton::clicked, b, std::move(onClick));
        return b;
    }
    QToolButton* up_;
    QToolButton* down_;
};

QWidget* makeButton(DialogWindow& window, const CControl& c, ControlKind& kind) {
    const int id = c.id;
    if (c.isRadio()) {
        kind = ControlKind::Radio;
        auto* b = new QRadioButton(&window);
        // The model decides which button is on: no exclusivity of Qt's own.
        b->setAutoExclusive(false);
        QObject::connect(b, &QAbstractButton::clicked, &window,
                         [&window, id] { window.act([id](CDialog& d) { d.ClickRadio(id); }); });
        return b;
    }
    kind = ControlKind::Button;
    auto* b = new QPushButton(&window);
    // Qt's push buttons in a dialog otherwise become default when focused; here only
    // BS_DEFPUSHBUTTON is made default.
    b->setAutoDefault(false);
    b->setDefault((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    QObject::connect(b, &QAbstractButton::clicked, &window,
                     [&window, id] { window.send(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED)); });
    return b;
}

QWidget* makeEdit(DialogWindow& window, const CControl& c) {
    const DWORD style = c.style;
    const int id = c.id;
    auto* e = new QLineEdit(&window);
    e->setReadOnly(style & ES_READONLY);
    e->setFrame(style & WS_BORDER);
    // ES_RIGHT is checked first, so a style with both bits set aligns right.
    Qt::Alignment h = (style & ES_RIGHT)    ? Qt::AlignRight
                      : (style & ES_CENTER) ? Qt::AlignHCenter
                                            : Qt::AlignLeft;
    // A single-line edit draws its text at the top, level with the labels beside it.
    e->setAlignment(h | Qt::AlignTop);
    // Without a frame the text is moved 2 pixels left and 1 pixel up.
    if (!(style & WS_BORDER)) e->setTextMargins(-2, -1, 0, 0);
    if (e->isReadOnly()) {
        QPalette p = e->palette();
        // A read-only edit takes the window's background colour and gets no textEdited handler.
        p.setColor(QPalette::Base, window.palette().color(QPalette::Window));
        e->setPalette(p);
    } else {
        // Typed text goes to the model, then to the dialog as EN_CHANGE;
        // text the program sets does not come back this way.
        QObject::connect(e, &QLineEdit::textEdited, &window, [&window, id](const QString& text) {
            // The text is converted to the code page when the signal fires and carried by value
            // into the model call.
            window.act([id, typed = toAnsi(text)](CDialog& d) { d.EditChanged(id, typed); });
        });
    }
    return e;
}

QWidget* makeStatic(DialogWindow& window, const CControl& c, ControlKind& kind) {
    auto* l = new QLabel(&window);
    l->setTextFormat(Qt::PlainText);
    l->setContentsMargins(0, 0, 0, 0);
    const DWORD type = c.style & SS_TYPEMASK;
    if (type == SS_ICON) {
        kind = ControlKind::Icon;
        // The icon is looked up by the control's text and drawn at the window's icon size.
        l->setPixmap(iconFromHandle(iconNamed(c.text)).pixmap(window.iconSize()));
        return l;
    }
    kind = ControlKind::Static;
    Qt::Alignment h = type == SS_RIGHT    ? Qt::AlignRight
                      : type == SS_CENTER ? Qt::AlignHCenter
                                          : Qt::AlignLeft;
    l->setAlignment(h | Qt::AlignTop);
    l->setWordWrap(type != SS_LEFTNOWORDWRAP);
    return l;
}

}  // namespace

QWidget* makeControl(DialogWindow& window, const CControl& c, ControlKind& kind) {
    const int id = c.id;
    if (isClass(c, "button")) return makeButton(window, c, kind);
    if (isClass(c, "edit")) {
        kind = ControlKind::Edit;
        return makeEdit(window, c);
    }
    if (isClass(c, "static")) return makeStatic(window, c, kind);
    if (isClass(c, platform::kCustomControlClass)) {
        kind = ControlKind::Custom;
        platform::CustomControl* custom = window.dialog().CustomControlOf(id);
        // The widget is made even when the dialog has no control for this id; it then paints only
        // its background and is not registered.
        auto* w = new CustomWidget(&window, custom);
        if (custom) window.addCustom(custom, w);
        return w;
    }
    if (isClass(c, "msctls_updown32")) {
        kind = ControlKind::UpDown;
        // Each step, auto-repeats included, reaches the model as NotifyDeltaPos with this
        // control's id.
        return new UpDown(&window, [&window, id](int delta) {
            window.act([id, delta](CDialog& d) { d.NotifyDeltaPos(id, delta); });
        });
    }
    kind = ControlKind::Other;
    return new QWidget(&window);
}

}  // namespace qt
