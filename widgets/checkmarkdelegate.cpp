/*
 * Paints a row in three layers: the translucent highlight, the standard item over it and the check
 * mark on top. The current row is read from the combo box at each paint, so there is no copy of it
 * to keep up to date.
 */
#include "checkmarkdelegate.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int kCurrentAlpha = 31;
constexpr int kHoverAlpha = 18;
constexpr int kMarkSize = 12;
// Measured to the mark's left edge: with a mark 12 wide, 18 pixels stay free at its right.
constexpr int kMarkFromRight = 30;

} // namespace

CheckMarkDelegate::CheckMarkDelegate(QComboBox *list, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_list(list)
{
}

void CheckMarkDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool current = m_list && index.row() == m_list->currentIndex();
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (current || hovered) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, current ? kCurrentAlpha : kHoverAlpha));
        painter->drawRoundedRect(option.rect, 4, 4);
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, option, index);
    if (!current)
        return;
    const QPixmap mark(QStringLiteral(":/new/prefix1/image/check_mark.png"));
    if (mark.isNull())
        return;
    const QPixmap scaled = mark.scaled(kMarkSize, kMarkSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // QRect::right() is one less than the true edge. For a row from x 0 with width 200 it is 199,
    // so the mark starts at 199 + 1 - 30 = 170.
    painter->drawPixmap(option.rect.right() + 1 - kMarkFromRight, option.rect.center().y() - kMarkSize / 2, scaled);
}
