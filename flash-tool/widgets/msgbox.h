#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace KavroFirmwareUpdata {

// The small frameless dialog of the mixer window's presets: a message, an optional name field,
// a cancel button (result 0) and an OK button (result 1). It cannot be dragged. Its texts are
// Chinese in both languages.
class MsgBox : public QDialog
{
    Q_OBJECT
public:
    // 1 rename, 2 confirm a deletion, 3 save, 4 the preset exists already; any other type
    // shows the name field and no texts. text is accepted and not shown.
    explicit MsgBox(int type, const QString &text = QString());

    QPushButton *ok_button = nullptr;
    QPushButton *cancel_button = nullptr;
    QLabel *message_label = nullptr;
    QLineEdit *name_edit = nullptr;

public slots:
    void okBtn_press();
    void cancleBtn_press();
    void closeBtn_press();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace KavroFirmwareUpdata
