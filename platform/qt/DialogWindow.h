// One dialog on screen: a top-level widget whose children stand for the
// controls of the dialog's model, placed in pixels from dialog units.
#pragma once

#include "platform/Afx.h"
#include "platform/CustomControl.h"
#include "platform/DialogHost.h"
#include "platform/qt/DialogControls.h"

#include <QWidget>

class QTimer;

#include <functional>
#include <vector>

namespace qt {

class QtHost;

class DialogWindow : public QWidget {
public:
    DialogWindow(QtHost& host, CDialog& dlg, const DialogTemplate& tmpl, QWidget* owner);
    ~DialogWindow() override;

    CDialog& dialog() { return dlg_; }
    std::pair<int, int> baseUnits() const { return {baseX_, baseY_}; }
    QRect toPixels(int x, int y, int cx, int cy) const;
    QWidget* control(int id) const;
    QWidget* controlAt(std::size_t index) const {
        return index < items_.size() ? items_[index].widget : nullptr;
    }
    // The size of an icon static's icon, whatever the template says.
    QSize iconSize() const;

    // Widgets from the model: texts, check states, visibility, the icon.
    void sync();
    // `action` on the dialog, then the widgets from the model, unless the
    // action took the window down.
    void act(const std::function<void(CDialog&)>& action);
    // Sends a message to the dialog, then shows what the handler changed.
    void send(UINT message, WPARAM wParam, LPARAM lParam = 0);
    // A custom control's widget: its height follows its folding.
    void addCustom(platform::CustomControl* custom, QWidget* widget);
    void showCentred();
    // The user may resize and maximise the window; control `growId` takes the room.
    void allowResize(int growId, const platform::WindowSize& start,
                     std::function<void(const platform::WindowSize&)> changed);
    void showSystemMenu(const QPoint& globalPos);
    bool painting() const { return painting_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Item {
        std::size_t index;  // into the model
        int id;
        ControlKind kind;
        QWidget* widget;
    };
    void build();
    // The model's place of the control that `widget` is (or is part of);
    // the model's size for none.
    std::size_t indexOf(const QWidget* widget) const;
    // A key by the keyboard rules of a dialog, `focused` having the focus;
    // false when it is none of theirs.
    bool dialogKey(const QKeyEvent* event, const QWidget* focused);
    // A custom control folded or unfolded: it and the window take their height.
    void fitFolds();
    // Every control placed from the model, the folds and the room the
    // window has beyond its template; the window's limits follow.
    void layOut(bool foldsChanged);
    QSize templateSize() const;
    // The size the user left (unfolded, not maximised), once it has settled.
    void reportSize();

    QtHost& host_;
    CDialog& dlg_;
    const DialogTemplate& tmpl_;
    int baseX_ = 0, baseY_ = 0;
    std::vector<Item> items_;
    HICON shownIconBig_ = nullptr, shownIconSmall_ = nullptr;
    bool painting_ = false;
    std::vector<platform::CustomControl*> customs_;
    std::vector<bool> folded_;  // as laid out, one per custom control
    // A window the user may resize: what takes the room, and what is kept.
    bool resizable_ = false;
    int growId_ = 0;
    bool layingOut_ = false;
    bool startMaximised_ = false;
    QSize unfolded_;  // the window as the user sized it, without folds or maximising
    platform::WindowSize reported_;
    std::function<void(const platform::WindowSize&)> sizeChanged_;
    QTimer* settle_ = nullptr;
};

}  // namespace qt
