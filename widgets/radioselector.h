#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

// The knob's outputs as a half ring of sectors around a picture of the knob. Locked sectors are
// always lit; the others toggle on a click and report it with sectorClicked.
class RadioSelector : public QWidget
{
    Q_OBJECT
public:
    struct Sector
    {
        int startAngle; // degrees, counter-clockwise from the positive x axis
        int spanAngle;
        QString text;
        bool locked;
        bool selected;
    };

    static constexpr int kWidth = 352;
    static constexpr int kHeight = 247;
    static constexpr int kCentreX = 176;
    static constexpr int kCentreY = 174;
    static constexpr int kInnerRadius = 94;
    static constexpr int kOuterRadius = 174;
    static constexpr int kRimRadius = 168;
    static constexpr int kGapDegrees = 5;

    // fiveSectors: the N6 layout; otherwise the N5 one with four
    RadioSelector(QWidget *parent, bool fiveSectors);

    void setSectorSelected(int index, bool selected);

signals:
    void sectorClicked(bool curIsSelected, int index, QString text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int sectorAt(const QPointF &point) const;
    void drawSector(QPainter &painter, const Sector &sector, bool hovered) const;
    void updateIcons();

    QLabel *m_centreLabel = nullptr;
    QList<Sector> m_sectors;
    int m_hoverIndex = -1;
    QPixmap m_centrePixmap;
    QList<QLabel *> m_textLabels;
    QList<QLabel *> m_iconLabels;
};
