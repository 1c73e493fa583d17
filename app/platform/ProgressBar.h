// A horizontal bar that carries a fractional value between a minimum and a
// maximum (the seek bar holds milliseconds of a duration, the volume bar a
// percentage), drawn in the style's bar colours.
#pragma once

#include <QPointF>
#include <QWidget>

namespace platform {

class TProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit TProgressBar(QWidget *parent = nullptr);

    double minimum() const { return FMin; }
    double maximum() const { return FMax; }
    double value() const { return FValue; }
    // The value is kept between the minimum and the maximum; a new range
    // pulls the value into it.
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    void setRange(double minimum, double maximum);
    void setValue(double value);

Q_SIGNALS:
    // The bar's mouse, in its own coordinates. A press grabs the mouse, so
    // the release comes here wherever it happens.
    void mousePressed(Qt::MouseButton button, QPointF pos);
    void mouseMoved(QPointF pos);
    void mouseReleased(Qt::MouseButton button, QPointF pos);
    // The pointer left the bar, also while a button is held (the grab would
    // otherwise hold the leave back until the release).
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double FMin = 0.0;
    double FMax = 100.0;
    double FValue = 0.0;
    // The pointer is outside the bar and its leave has been told.
    bool FLeft = false;
};

} // namespace platform
