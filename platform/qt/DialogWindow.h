// One dialog on screen: a top-level widget whose children stand for the
// controls of the dialog's model, placed in pixels from dialog units.
#pragma once

#include "platform/Afx.h"
#include "platform/CustomControl.h"

#include <QFont>
#include <QIcon>
#include <QWidget>

#include <vector>

namespace qt {

class QtHost;

// The dialog's font: the template's face where this system has it, else the
// nearest sans face, at the template's point size.
QFont dialogFont(const DialogTemplate& tmpl);
// Dialog base units of a font as Windows computes them: the average width of
// the 52 letters (rounded) and the character height.
std::pair<int, int> fontBaseUnits(const QFont& font);
// An icon resource handle (AfxLoadIcon) as a Qt icon; null for anything else.
QIcon iconFromHandle(HICON icon);
// Text of the system's ANSI code page (Windows-1252) for Qt.
QString fromAnsi(const std::string& text);
// Typed text in the ANSI code page; '?' for what it has no character for.
std::string toAnsi(const QString& text);
// A static's text as shown: '&' marks a mnemonic and "&&" is one '&'.
QString withoutPrefix(const QString& text);

class DialogWindow : public QWidget {
public:
    DialogWindow(QtHost& host, CDialog& dlg, const DialogTemplate& tmpl, QWidget* owner);

    CDialog& dialog() { return dlg_; }
    std::pair<int, int> baseUnits() const { return {baseX_, baseY_}; }
    QRect toPixels(int x, int y, int cx, int cy) const;
    QWidget* control(int id) const;
    QWidget* controlAt(std::size_t index) const {
        return index < items_.size() ? items_[index].widget : nullptr;
    }

    // Widgets from the model: texts, check states, visibility, the icon.
    void sync();
    void showCentred();
    void showSystemMenu(const QPoint& globalPos);
    bool painting() const { return painting_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Kind { Button, Radio, Edit, Static, Icon, UpDown, Custom, Other };
    struct Item {
        std::size_t index;  // into the model
        int id;
        Kind kind;
        QWidget* widget;
    };
    void build();
    QWidget* makeControl(const CControl& c, Kind& kind);
    // Sends a message to the dialog, then shows what the handler changed.
    void send(UINT message, WPARAM wParam, LPARAM lParam = 0);
    int defaultButtonId() const;
    // Up or Down from the keyboard: steps the focused box's up-down, or moves
    // to the next radio button of the group; false when neither has the focus.
    bool arrowKey(bool up);
    // A custom control folded or unfolded: it and the window take their height.
    void fitFolds();

    QtHost& host_;
    CDialog& dlg_;
    const DialogTemplate& tmpl_;
    int baseX_ = 0, baseY_ = 0;
    std::vector<Item> items_;
    HICON shownIconBig_ = nullptr, shownIconSmall_ = nullptr;
    bool painting_ = false;
    std::vector<platform::CustomControl*> customs_;
    std::vector<bool> folded_;  // as laid out, one per custom control
};

}  // namespace qt
