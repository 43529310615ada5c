#pragma once

#include <QWidget>

namespace KavroFirmwareUpdata {

// The TZS300 window's middle page: a panel that the right page's switch shows or hides.
class tzs300_back_midview : public QWidget
{
    Q_OBJECT
public:
    explicit tzs300_back_midview(QWidget *parent = nullptr);

    QWidget *switch_panel = nullptr;
};

} // namespace KavroFirmwareUpdata
