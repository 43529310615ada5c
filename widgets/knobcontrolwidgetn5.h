#pragma once

#include "knobcontrolpage.h"

// The knob control page of model N5 (four knob outputs).
class KnobControlWidgetN5 : public KnobControlPage
{
    Q_OBJECT
public:
    explicit KnobControlWidgetN5(QWidget *parent = nullptr);

private slots:
    void ConnectingN5(QStringList devices);
};
