/*
 * Implements the bar's range, painting and mouse signals. The setters keep minimum ≤ value ≤
 * maximum and repaint only when the value changes. The mouse handlers forward events as signals,
 * and FLeft makes mouseLeft fire once per exit, whether it is seen as a move outside during a grab
 * or as an ordinary leave.
 */
#include "ProgressBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace platform {

TProgressBar::TProgressBar(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
}

// A minimum above the maximum raises the maximum too: minimum 150 with maximum 100 gives 150..150.
void TProgressBar::setMinimum(double minimum) { setRange(minimum, std::max(minimum, FMax)); }

void TProgressBar::setMaximum(double maximum) { setRange(std::min(FMin, maximum), maximum); }

void TProgressBar::setRange(double minimum, double maximum) {
    FMin = minimum;
    FMax = std::max(minimum, maximum);
    // Re-clamps the current value into the new range.
    setValue(FValue);
}

void TProgressBar::setValue(double value) {
    const double clamped = std::clamp(value, FMin, FMax);
    if (clamped == FValue)
        return;
    FValue = clamped;
    update();
}

void TProgressBar::mousePressEvent(QMouseEvent *event) {
    // Resets FLeft so the next exit is reported again.
    FLeft = false;
    event->accept();
    Q_EMIT mousePressed(event->button(), event->position());
}

void TProgressBar::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    const bool inside = rect().contains(event->position().toPoint());
    // While the press grabs the mouse, moves outside still arrive here.
    if (!inside) {
        if (!FLeft) {
            FLeft = true;
            Q_EMIT mouseLeft();
        }
        return;
    }
    FLeft = false;
    Q_EMIT mouseMoved(event->position());
}

void TProgressBar::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    Q_EMIT mouseReleased(event->button(), event->position());
}

void TProgressBar::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    if (!FLeft) {
        FLeft = true;
        Q_EMIT mouseLeft();
    }
}

void TProgressBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The track is the widget's styled background; the filled part takes the
    // selection colour, which the style dims while the bar is disabled.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const double span = FMax - FMin;
    // An empty span would divide by zero.
    if (span <= 0.0 || FValue <= FMin)
        return;
    // Range 0..200 with value 50 gives 0.25, a quarter-width chunk.
    const double part = (FValue - FMin) / span;
    QRectF chunk(rect());
    chunk.setWidth(chunk.width() * part);
    const QColor colour = palette().color(QPalette::Highlight);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(chunk, 2, 2);
}

} // namespace platform
