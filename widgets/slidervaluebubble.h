#pragma once

#include <QLabel>

// The value of a volume slider in a small label with an arrow, beside the slider.
class SliderValueBubble : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kWidth = 37;
    static constexpr int kHeight = 22;

    // side 0: the bubble sits left of its slider; any other value: right of it
    SliderValueBubble(int side, QWidget *parent = nullptr);

    void setValue(int value);
    QString valueText() const;

private:
    QLabel *m_text = nullptr;
};
