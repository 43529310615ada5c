#pragma once

#include <QProgressBar>

// The dialog's upgrade bar: a progress bar that is also the upgrade button while clickable.
class ClickableProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ClickableProgressBar(QWidget *parent = nullptr) : QProgressBar(parent) {}

    void setClickable(bool clickable) { m_clickable = clickable; }
    bool isClickable() const { return m_clickable; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QProgressBar::mouseReleaseEvent(event);
        if (m_clickable)
            emit clicked();
    }

private:
    bool m_clickable = false;
};
