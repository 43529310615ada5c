#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace KavroFirmwareUpdata {

// The settings panel of the microphone windows: an overlay showing the device's model,
// firmware and DSP version (the window writes the three value labels) and the button that
// starts the firmware update check. Laid out for the language current when initUI runs.
class rv200_setting_view : public QWidget
{
    Q_OBJECT
public:
    explicit rv200_setting_view(QWidget *parent = nullptr);

    // builds the panel from the view's current size
    void initUI();

    QPushButton *check_button = nullptr;
    QLabel *firmware_label = nullptr;
    QLabel *dsp_label = nullptr;
    QLabel *model_label = nullptr;
    QList<QLabel *> rows;

public slots:
    void check_click();

signals:
    void check_version();
    void setting_mouse_press();
    // for the model windows to connect; the view never emits it
    void change_languge(int language);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace KavroFirmwareUpdata
