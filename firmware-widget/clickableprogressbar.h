#pragma once

#include "velmorixfirmwareupgrade_global.h"

#include <QColor>
#include <QProgressBar>

// The dialog's upgrade bar: a capsule-shaped progress bar that is also the upgrade button while
// clickable. It paints itself (no text); its progress colour also tells the flows which view is up.
class VELMORIXFIRMWAREUPGRADE_EXPORT ClickableProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit ClickableProgressBar(QWidget *parent = nullptr);

    void setBackgroundColor(const QColor &color);
    void setProgressColor(const QColor &color);
    void setBorderColor(const QColor &color);
    void setBorderWidth(double width);
    void clearBorder();
    void setClickable(bool clickable) { m_clickable = clickable; }
    bool isClickable() const { return m_clickable; }

    QColor backgroundColor() const { return m_backgroundColor; }
    QColor progressColor() const { return m_progressColor; }
    QColor borderColor() const { return m_borderColor; }
    double borderWidth() const { return m_borderWidth; }

    // the fill while the pointer is over a bordered bar
    static inline const QColor kHoverColor = QColor(36, 95, 89, 255);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool hasBorder() const { return m_borderWidth > 0 && m_borderColor.alpha() > 0; }

    bool m_clickable = true;
    QColor m_backgroundColor = QColor(48, 49, 60, 255);
    QColor m_progressColor = QColor(73, 74, 86, 255);
    QColor m_borderColor = Qt::transparent;
    double m_borderWidth = 0;
    bool m_hovered = false;
};
