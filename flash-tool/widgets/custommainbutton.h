#pragma once

#include <QPushButton>

namespace KavroFirmwareUpdata {

// A device card's button: a left press emits custom_click and nothing else (no pressed look, no
// clicked()); leaving emits custom_leave. custom_enter is never emitted.
class customMainButton : public QPushButton
{
    Q_OBJECT
public:
    explicit customMainButton(QWidget *parent = nullptr);

signals:
    void custom_click();
    void custom_enter();
    void custom_leave();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

} // namespace KavroFirmwareUpdata
