/*
 * Paints a half ring from a table of angles and finds the sector under the mouse with the same
 * angles and the same gap rule, so the painted area and the area that reacts agree. Mouse events
 * change m_hoverIndex or a sector's selected flag; updateIcons then shows or hides the child
 * labels and update() schedules the repaint. Sectors, label places and icon files share one index,
 * which is also the index sent with sectorClicked.
 */
#include "radioselector.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kLitColour(87, 110, 246);
const QColor kHoverColour(73, 74, 86);
const QColor kIdleColour(48, 49, 60);
constexpr int kIconSize = 24;

struct LabelPlace
{
    QRect text;
    QPoint icon;
};

// Listed from the left end of the half ring to the right, so the start angles fall. Start plus
// span of an entry meets the start of the entry before it: 111 + 37 = 148, and the first ends at
// 148 + 32 = 180. A changed span must keep this chain.
const QList<RadioSelector::Sector> kFiveSectors = {
    {148, 32, QStringLiteral("MAIN OUT"), true, true},
    {111, 37, QStringLiteral("CAMERA"), true, true},
    {74, 37, QStringLiteral("LIVE"), true, true},
    {37, 37, QStringLiteral("USB"), false, false},
    {0, 37, QStringLiteral("OTG"), false, false},
};
const QList<RadioSelector::Sector> kFourSectors = {
    {138, 42, QStringLiteral("MAIN OUT"), true, true},
    {92, 46, QStringLiteral("CAMERA"), true, true},
    {46, 46, QStringLiteral("USB"), false, false},
    {0, 46, QStringLiteral("OTG"), false, false},
};
// The constructor reads these places with the sector's index, so they need the order of the sector
// table and at least as many entries.
const QList<LabelPlace> kFivePlaces = {
    {{10, 130, 62, 16}, {72, 136}}, {{62, 54, 59, 19}, {108, 86}}, {{160, 26, 29, 19}, {164, 68}},
    {{242, 54, 27, 19}, {220, 86}}, {{290, 130, 28, 19}, {254, 136}},
};
const QList<LabelPlace> kFourPlaces = {
    {{10, 124, 62, 16}, {72, 128}}, {{92, 40, 59, 19}, {122, 72}},
    {{214, 40, 29, 19}, {204, 72}}, {{288, 124, 27, 19}, {254, 128}},
};

// the covered span: a 5-degree gap before the next sector, none for the one ending at 180
int coveredSpan(const RadioSelector::Sector &sector)
{
    // USB in the five-sector table spans 37 to 74 but covers 32 degrees, up to 69. MAIN OUT ends
    // at 148 + 32 = 180 and keeps its full 32.
    return sector.startAngle + sector.spanAngle == 180 ? sector.spanAngle
                                                       : sector.spanAngle - RadioSelector::kGapDegrees;
}

// Builds one closed ring segment: out along the start edge, along the outer arc, in along the end
// edge and back along the inner arc. arcTo adds the straight edges itself by joining the current
// point to the start of the arc.
QPainterPath ringPath(const QPointF &centre, double inner, double outer, int start, int span)
{
    const QRectF outerRect(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerRect(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    const double radians = qDegreesToRadians(double(start));
    // Widget y grows downwards while the angles run counter-clockwise, so the sine is subtracted.
    QPainterPath path(QPointF(centre.x() + inner * std::cos(radians), centre.y() - inner * std::sin(radians)));
    path.arcTo(outerRect, start, span);
    // The negative span runs back to the start angle; a positive one would not close the segment.
    path.arcTo(innerRect, start + span, -span);
    path.closeSubpath();
    return path;
}

} // namespace

RadioSelector::RadioSelector(QWidget *parent, bool fiveSectors)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);

    if (!m_centrePixmap.load(QStringLiteral(":/new/prefix1/image/knob_center.png")))
        qWarning() << "Failed to load knob_center.png from resources";
    m_centreLabel = new QLabel(this);
    m_centreLabel->setGeometry(103, 101, 146, 146);
    m_centreLabel->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    if (!m_centrePixmap.isNull())
        m_centreLabel->setPixmap(m_centrePixmap.scaled(146, 146, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_centreLabel->setAlignment(Qt::AlignCenter);
    // The child labels let mouse events through, so presses and moves over them still reach this
    // widget and its hit test.
    m_centreLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_sectors = fiveSectors ? kFiveSectors : kFourSectors;
    const QList<LabelPlace> &places = fiveSectors ? kFivePlaces : kFourPlaces;
    const QString iconPath = fiveSectors ? QStringLiteral(":/new/prefix1/image/radio_link_icon%1.png")
                                         : QStringLiteral(":/new/prefix1/image/radio_link_icon%1_n5.png");
    for (int i = 0; i < m_sectors.size(); ++i) {
        auto *text = new QLabel(m_sectors[i].text, this);
        text->setAlignment(Qt::AlignCenter);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setStyleSheet(QStringLiteral("QLabel{background: transparent; color: white; font-family: \"Segoe UI\"; "
                                           "font-weight: 700; font-size: %1px; border: none;}")
                                .arg(i == 0 ? 12 : 14));
        text->setGeometry(places[i].text);
        m_textLabels.append(text);

        auto *icon = new QLabel(this);
        icon->setPixmap(QPixmap(iconPath.arg(i)).scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icon->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->setGeometry(QRect(places[i].icon, QSize(kIconSize, kIconSize)));
        // Hidden until updateIcons at the end of the constructor shows those of locked or selected
        // sectors.
        icon->hide();
        m_iconLabels.append(icon);
    }
    updateIcons();
}

void RadioSelector::setSectorSelected(int index, bool selected)
{
    // Index 0 is refused along with out-of-range and locked ones. Unlike a click, this path emits
    // no signal, so a caller can set the state without hearing it back.
    if (index < 1 || index >= m_sectors.size() || m_sectors[index].locked)
        return;
    m_sectors[index].selected = selected;
    updateIcons();
    update();
}

void RadioSelector::mousePressEvent(QMouseEvent *event)
{
    const int index = sectorAt(event->position());
    if (index < 0 || m_sectors[index].locked)
        return;
    Sector &sector = m_sectors[index];
    sector.selected = !sector.selected;
    // Sent after the flag is flipped but before the icons are refreshed, so a directly connected
    // slot that calls setSectorSelected to set another state still gets the right icons below.
    emit sectorClicked(sector.selected, index, sector.text);
    updateIcons();
    update();
}

void RadioSelector::mouseMoveEvent(QMouseEvent *event)
{
    const int index = sectorAt(event->position());
    if (index != m_hoverIndex)
        m_hoverIndex = index;
    updateIcons();
    update();
}

void RadioSelector::leaveEvent(QEvent *event)
{
    // No move event arrives once the mouse is outside, so the hover has to be cleared here.
    m_hoverIndex = -1;
    updateIcons();
    update();
    QWidget::leaveEvent(event);
}

void RadioSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_sectors.size(); ++i)
        drawSector(painter, m_sectors[i], i == m_hoverIndex);
}

int RadioSelector::sectorAt(const QPointF &point) const
{
    const double dx = point.x() - kCentreX;
    const double dy = kCentreY - point.y(); // y up
    const double distance = std::hypot(dx, dy);
    // Both radii count as inside. The knob picture in the middle and the corners outside the ring
    // give -1.
    if (distance < kInnerRadius || distance > kOuterRadius)
        return -1;
    // atan2 returns -180 to 180; the lower half is shifted so that angles run from 0 to 360 like
    // the sector bounds.
    double angle = qRadiansToDegrees(std::atan2(dy, dx));
    if (angle < 0)
        angle += 360;
    for (int i = 0; i < m_sectors.size(); ++i) {
        const int start = m_sectors[i].startAngle < 0 ? m_sectors[i].startAngle + 360 : m_sectors[i].startAngle;
        const int end = start + coveredSpan(m_sectors[i]);
        // A sector across the zero axis is tested in two parts: start -20 with span 30 becomes 340
        // to 365, hit from 340 up or from 5 down. A point in a gap, such as 145 degrees in the
        // five-sector layout, hits nothing.
        const bool hit = end <= 360 ? (start <= angle && angle <= end) : (angle >= start || angle <= end - 360);
        if (hit)
            return i;
    }
    return -1;
}

void RadioSelector::drawSector(QPainter &painter, const Sector &sector, bool hovered) const
{
    const QPointF centre(kCentreX, kCentreY);
    const int span = coveredSpan(sector);
    painter.setPen(Qt::NoPen);
    const bool lit = sector.locked || sector.selected;
    painter.setBrush(lit ? kLitColour : hovered ? kHoverColour : kIdleColour);
    painter.drawPath(ringPath(centre, kInnerRadius, kOuterRadius, sector.startAngle, span));
    // An unlit sector under the mouse gets a 6-pixel strip in the lit colour along its outer edge,
    // drawn over the hover fill.
    if (hovered && !lit) {
        painter.setBrush(kLitColour);
        painter.drawPath(ringPath(centre, kRimRadius, kOuterRadius, sector.startAngle, span));
    }
}

void RadioSelector::updateIcons()
{
    for (int i = 0; i < m_iconLabels.size(); ++i)
        m_iconLabels[i]->setVisible(m_sectors[i].locked || m_sectors[i].selected || i == m_hoverIndex);
}
