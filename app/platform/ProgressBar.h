// A horizontal bar that carries a fractional value between a minimum and a
// maximum (the seek bar holds milliseconds of a duration, the volume bar a
// percentage), drawn in the style's bar colours.
#pragma once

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double FMin = 0.0;
    double FMax = 100.0;
    double FValue = 0.0;
};

} // namespace platform
