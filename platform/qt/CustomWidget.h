// A custom control as a Qt widget: paints the control's drawing primitives
// with QPainter and hands it the mouse, the wheel and the zoom keys.
#pragma once

#include "platform/CustomControl.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <vector>

class QPainter;

namespace qt {

// Draws `list` as it stands (the control's pixels are the painter's).
void PaintDrawList(QPainter& painter, const platform::DrawList& list);

class CustomWidget : public QWidget {
public:
    CustomWidget(QWidget* parent, platform::CustomControl* control);
    ~CustomWidget() override;
    platform::CustomControl* customControl() const { return control_; }

    // The control's picture changed: painted at most once a frame of the
    // screen, not while the window is hidden or minimised (but as soon as it
    // shows again), and not at all when it comes out as the one on screen.
    void invalidate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void frame();
    bool onScreen() const;

    platform::CustomControl* control_;
    QTimer frameTimer_;
    QElapsedTimer lastFrame_;
    bool pending_ = false;  // a change not yet painted
    QWidget* watchedWindow_ = nullptr;
    platform::DrawList painted_;  // what the last paint drew, at paintedSize_
    QSize paintedSize_;
    platform::DrawList next_;  // worked out by the last frame, at nextSize_ (else invalid)
    QSize nextSize_;
    int wheelAngle_ = 0;  // eighths of a degree not yet a whole step
};

}  // namespace qt
