#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class QLabel;

// How one colour swatch looks.
struct ColorBtnData
{
    QColor fillColor = QColor(255, 255, 255, 255);
    QColor normalRingColor = QColor(41, 41, 48, 255);
    QColor hoverRingColor = QColor(255, 255, 255, 76);
    QColor checkedRingColor = QColor(255, 255, 255, 255);
    QString toolTipText;
    bool showToolTip = false;
    bool rightClickEnabled = false;
    QPixmap pixmap;
    bool usePixmap = false;
};

// The swatch drawn over a colour button: a filled circle (or a picture) and its ring.
class View_ColorBtn : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kSwatchSize = 28;
    static constexpr int kSwatchOffset = 6;

    explicit View_ColorBtn(QWidget *parent = nullptr);

    void setData(const ColorBtnData &data);
    QColor ringColor() const { return m_ringColor; }

signals:
    void sig_color_btn_clicked();
    void sig_color_btn_right_clicked(QColor color);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ringColor;
    QColor m_swatchColor;
    QLabel *m_swatch = nullptr;
    bool m_hovered = false;
    ColorBtnData m_data;
};

// The checkable host of a swatch: it is what an exclusive button group sees.
class MainViewColorBtn : public QPushButton
{
    Q_OBJECT
public:
    explicit MainViewColorBtn(QWidget *parent = nullptr);

    void setColorData(const ColorBtnData &data);

signals:
    void sig_mouseRightClicked();
};
