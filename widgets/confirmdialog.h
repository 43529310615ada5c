#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// A small frameless yes/no question; accepted means confirmed. By default it asks about
// replacing an existing audio file.
class ConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConfirmDialog(QWidget *parent = nullptr);

    void setTitle(const QString &text);
    void setMessage(const QString &text);

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_background = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_exitButton = nullptr;
};
