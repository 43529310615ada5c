#pragma once

#include "mytitlebar.h"

#include <QTimer>

namespace KavroFirmwareUpdata {

// The model selector's title bar: the tool's title bar in black, with 20-pixel buttons and the
// selector's own logo, which the settings page hides while it shows.
class mainTitleBar : public MyTitleBar
{
    Q_OBJECT
public:
    static constexpr int kButtonSize = 20;
    static constexpr QRect kLogoGeometry{10, 10, 138, 40};

    explicit mainTitleBar(QWidget *parent = nullptr);

    QLabel *logo_label() const { return logo(); }

private:
    QTimer m_rollTimer; // drives onRollTitle; nothing starts it
};

} // namespace KavroFirmwareUpdata
