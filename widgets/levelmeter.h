#pragma once

#include <QWidget>

// A thin bar showing one channel's level in percent; a colour belongs to a place on the meter.
class LevelMeter : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 88;
    static constexpr int kHeight = 4;

    explicit LevelMeter(QWidget *parent = nullptr);

    void setLevel(double level);
    double level() const { return m_level; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_level = 0;
};
