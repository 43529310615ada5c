#pragma once

#include "knobcontrolpage.h"

// The knob control page of model N6 (five knob outputs).
class KnobControlWidget : public KnobControlPage
{
    Q_OBJECT
public:
    explicit KnobControlWidget(QWidget *parent = nullptr);

private slots:
    void ConnectingN6(QStringList devices);
};
