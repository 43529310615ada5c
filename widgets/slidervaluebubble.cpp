/*
 * Stacks a text label over an arrow picture chosen by side, and starts hidden, so the owner has to
 * show it. setValue changes the text alone and valueText reads it back.
 */
#include "slidervaluebubble.h"

#include <QPixmap>

SliderValueBubble::SliderValueBubble(int side, QWidget *parent)
    : QLabel(parent)
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StyledBackground);

    auto *background = new QLabel(this);
    background->setGeometry(0, 0, kWidth, kHeight);
    background->setScaledContents(true);
    background->setStyleSheet(QStringLiteral("QLabel{background: transparent; }"));
    background->setPixmap(QPixmap(side == 0 ? QStringLiteral(":/new/prefix1/image/left_arrow.png")
                                            : QStringLiteral(":/new/prefix1/image/right_arrow.png")));

    // Created after the background, so it is stacked above the picture. Its left edge moves from 8
    // to 13 pixels with the side of the arrow.
    m_text = new QLabel(this);
    m_text->setGeometry(side == 0 ? 8 : 13, 0, 18, 22);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("QLabel{background: transparent; color: rgba(255, 255, 255, 1);font-size: 12px;}"));
    hide();
}

void SliderValueBubble::setValue(int value)
{
    m_text->setText(QString::number(value));
}

QString SliderValueBubble::valueText() const
{
    return m_text->text();
}
