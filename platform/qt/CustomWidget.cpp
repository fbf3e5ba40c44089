/*
 * Turns a control's draw list into QPainter calls and paces how often that happens. invalidate()
 * starts a single-shot timer timed to the screen's refresh rate. frame() then asks the control for
 * its list, drops it if it matches what was last painted at the same size, and otherwise keeps it
 * in next_ and asks for a paint. paintEvent reuses next_ when the size still matches and no change
 * came since, else draws anew, and keeps the result as painted_ for the next comparison. Mouse,
 * wheel and single ASCII key events go straight to the control.
 */
#include "platform/qt/CustomWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qt {

namespace {

QColor ToQColor(platform::Colour c) { return QColor(c.r, c.g, c.b); }

bool SameOp(const platform::DrawOp& a, const platform::DrawOp& b) {
    return a.kind == b.kind && a.colour == b.colour && a.pen == b.pen && a.x == b.x && a.y == b.y &&
           a.w == b.w && a.h == b.h && a.first == b.first && a.count == b.count && a.align == b.align &&
           a.text == b.text;
}

bool SameList(const platform::DrawList& a, const platform::DrawList& b) {
    // The four-iterator equal returns false when the lists differ in length, so an added or
    // dropped op always repaints.
    return a.points == b.points && std::equal(a.ops.begin(), a.ops.end(), b.ops.begin(), b.ops.end(), SameOp);
}

}  // namespace

void PaintDrawList(QPainter& painter, const platform::DrawList& list) {
    using Kind = platform::DrawOp::Kind;
    using Align = platform::DrawOp::Align;
    // Sharp one-pixel lines: the picture is laid out to the pixel.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QVector<QPoint> points;
    const QFontMetrics fm = painter.fontMetrics();
    // Set only when it changes: a new pen for each of hundreds of ops costs more than the lines.
    platform::Colour penColour{1, 2, 3};
    auto penStyle = platform::DrawOp::Pen::Solid;
    bool penSet = false;
    painter.setBrush(Qt::NoBrush);
    for (const platform::DrawOp& op : list.ops) {
        const QColor colour = ToQColor(op.colour);
        switch (op.kind) {
            case Kind::FillRect: painter.fillRect(op.x, op.y, op.w, op.h, colour); continue;
            case Kind::Text: {
                const QString text = QString::fromLatin1(op.text.c_str());
                const int width = fm.horizontalAdvance(text);
                const int x = op.align == Align::Right    ? op.x - width
                              : op.align == Align::Centre ? op.x - width / 2
                                                          : op.x;
                painter.setPen(colour);
                // setPen replaced the cached cosmetic pen, so the next line op must set its pen
                // again even if colour and style match.
                penSet = false;
                painter.drawText(x, op.y + fm.ascent(), text);
                continue;
            }
            default: break;
        }
        if (!penSet || !(penColour == op.colour) || penStyle != op.pen) {
            QPen pen(colour, 1);
            pen.setCosmetic(true);  // the raster engine's fast one-pixel path
            if (op.pen == platform::DrawOp::Pen::Dash) pen.setDashPattern({4, 3});
            painter.setPen(pen);
            penColour = op.colour;
            penStyle = op.pen;
            penSet = true;
        }
        switch (op.kind) {
            // A one-pixel pen makes drawRect cover its width plus one, so w - 1 keeps the frame
            // inside w pixels: w = 10 draws columns x to x + 9.
            case Kind::FrameRect: painter.drawRect(op.x, op.y, op.w - 1, op.h - 1); break;
            case Kind::Line: painter.drawLine(op.x, op.y, op.x + op.w, op.y + op.h); break;
            case Kind::Polyline:
                // The vector is reused from op to op; the op's vertices are count entries of
                // list.points starting at index first.
                points.resize(static_cast<qsizetype>(op.count));
                for (std::size_t i = 0; i < op.count; ++i) {
                    const platform::Point& p = list.points[op.first + i];
                    points[static_cast<qsizetype>(i)] = QPoint(p.x, p.y);
                }
                painter.drawPolyline(points.constData(), static_cast<int>(points.size()));
                break;
            default: break;
        }
    }
}

CustomWidget::CustomWidget(QWidget* parent, platform::CustomControl* control)
    : QWidget(parent), control_(control) {
    // Moves reach MouseMove with no button held as well.
    setMouseTracking(true);
    // Qt leaves the background unpainted, so paintEvent fills the whole rect itself first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { frame(); });
    if (control_) control_->SetInvalidate([this] { invalidate(); });
}

void CustomWidget::invalidate() {
    pending_ = true;
    nextSize_ = QSize();  // the kept picture is out of date
    // A frame already scheduled picks this change up, since frame reads the control afresh.
    if (frameTimer_.isActive()) return;
    // The screen shows no more than its refresh rate; a picture per reading
    // beyond that is work nobody sees.
    const qreal rate = screen() ? screen()->refreshRate() : 0;
    // For example 144 Hz gives ceil(6.94) = 7 ms, no known rate gives 17 ms, and 300 Hz is held to
    // 240 Hz, giving 5 ms.
    const qint64 periodMs =
        static_cast<qint64>(std::ceil(1000.0 / (rate >= 1 ? std::min<qreal>(rate, 240) : 60)));
    const qint64 since = lastFrame_.isValid() ? lastFrame_.elapsed() : periodMs;
    // Waits only the rest of the period since the last frame: 5 ms after one at 60 Hz it waits 12
    // ms, and before any frame it fires at once.
    frameTimer_.start(static_cast<int>(std::max<qint64>(0, periodMs - since)));
}

bool CustomWidget::onScreen() const {
    return isVisible() && !(window()->windowState() & Qt::WindowMinimized);
}

void CustomWidget::frame() {
    if (!pending_ || !control_) return;
    if (!onScreen()) {
        // Painted again when the window comes back (the filter below).
        if (watchedWindow_ != window()) {
            // The filter follows the widget to whatever window it now sits in and is removed from
            // the old one; pending_ stays set, so the change is not lost.
            if (watchedWindow_) watchedWindow_->removeEventFilter(this);
            watchedWindow_ = window();
            watchedWindow_->installEventFilter(this);
        }
        return;
    }
    pending_ = false;
    lastFrame_.restart();
    const platform::DrawList& list = control_->Draw(width(), height());
    // Nothing to do when the control draws exactly what is already on screen at this size.
    if (size() == paintedSize_ && SameList(list, painted_)) return;
    // Kept for the paint this asks for: the picture is worked out once a frame.
    next_ = list;
    nextSize_ = size();
    update();
}

// Only the watched window, and only while a change waits: showing it or changing its state
// schedules a frame. The filter stays installed afterwards.
bool CustomWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && pending_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show))
        invalidate();
    return QWidget::eventFilter(watched, event);
}

void CustomWidget::showEvent(QShowEvent* event) {
    if (pending_) invalidate();
    QWidget::showEvent(event);
}

// Hands the control a null callback in place of the one that captured this widget.
CustomWidget::~CustomWidget() {
    if (control_) control_->SetInvalidate(nullptr);
}

void CustomWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!control_) return;
    // The list from frame is used only at the size it was made for and with no change since. The
    // swap leaves the old list in next_, and the cleared nextSize_ keeps it from being used.
    if (nextSize_ == size() && !pending_) {
        std::swap(painted_, next_);
    } else {
        // After a resize, a later change or a paint Qt asked for itself, the list is drawn afresh;
        // a pending change still gets its frame, which compares against this list.
        painted_ = control_->Draw(width(), height());
    }
    nextSize_ = QSize();
    PaintDrawList(painter, painted_);
    paintedSize_ = size();
}

void CustomWidget::mousePressEvent(QMouseEvent* event) {
    // Only the left button reaches the control; other buttons go to QWidget.
    if (event->button() != Qt::LeftButton || !control_) return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    control_->MouseDown(p.x(), p.y());
}

void CustomWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (control_) control_->MouseMove(p.x(), p.y());
}

void CustomWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !control_) return QWidget::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    control_->MouseUp(p.x(), p.y());
}

void CustomWidget::leaveEvent(QEvent* event) {
    if (control_) control_->MouseLeave();
    QWidget::leaveEvent(event);
}

void CustomWidget::wheelEvent(QWheelEvent* event) {
    if (!control_) return QWidget::wheelEvent(event);
    // 120 eighths of a degree a notch; touchpads send less at a time.
    wheelAngle_ += event->angleDelta().y();
    // Division rounds toward zero, so the remainder keeps its sign: three touchpad deltas of 40
    // make one step, and -130 gives -1 step with -10 left over.
    const int steps = wheelAngle_ / 120;
    wheelAngle_ -= steps * 120;
    const QPoint p = event->position().toPoint();
    if (steps) control_->Wheel(p.x(), p.y(), steps);
    event->accept();
}

void CustomWidget::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Only a single ASCII character goes to the control; if the control declines it, QWidget's
    // handler lets the event go on to the parent.
    if (control_ && text.size() == 1 && text[0].unicode() < 0x80 &&
        control_->Key(static_cast<char>(text[0].unicode())))
        return;
    QWidget::keyPressEvent(event);
}

}  // namespace qt
