#pragma once

#include <QWidget>

namespace KavroFirmwareUpdata {

// An empty widget class of the tool's controls.
class mycustom_button : public QWidget
{
    Q_OBJECT
public:
    explicit mycustom_button(QWidget *parent = nullptr);
};

} // namespace KavroFirmwareUpdata
