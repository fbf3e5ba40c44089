// A custom control as a Qt widget: paints the control's drawing primitives
// with QPainter and hands it the mouse, the wheel and the zoom keys.
#pragma once

#include "platform/CustomControl.h"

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    platform::CustomControl* control_;
    int wheelAngle_ = 0;  // eighths of a degree not yet a whole step
};

}  // namespace qt
