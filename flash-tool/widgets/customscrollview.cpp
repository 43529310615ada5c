/*
 * Paints a background picture, a single image or a blend of two pixmaps, depending on how many
 * entries m_images has. The blend follows a dynamic opacity property that the fade animation runs
 * from 1 to 0, with a repaint at each step. The switch buttons set the index, restart the timer
 * and ask for a repaint.
 */
#include "customscrollview.h"

#include <QButtonGroup>
#include <QDebug>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace KavroFirmwareUpdata {

namespace {

const char *const kOpacityProperty = "ImageOpacity";

} // namespace

customScrollView::customScrollView(QWidget *parent)
    : QWidget(parent)
{
    // A QWidget subclass needs this for a style sheet background to be drawn.
    setAttribute(Qt::WA_StyledBackground);
    // The class declares no such property, so it has to be created here for the animation to have
    // something to drive.
    setProperty(kOpacityProperty, 1.0);
    m_fade = new QPropertyAnimation(this, kOpacityProperty);
    // Without a parent the animation is not deleted as a child, so the destructor does it.
    m_fade->setParent(nullptr);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::valueChanged, this, [this](const QVariant &) { update(); });
    connect(&m_changeTimer, &QTimer::timeout, this, &customScrollView::onImageChangeTimeout);
}

customScrollView::~customScrollView()
{
    delete m_fade;
}

void customScrollView::initChangeImageButton()
{
    auto *group = new QButtonGroup;
    for (int i = 0; i < 2; ++i) {
        auto *button = new QPushButton(this);
        // In a carousel of 800 by 400 the buttons sit at x 0 and x 720, both at y 180. The size is
        // read once, so a later resize does not move them.
        button->setGeometry((width() - kButtonWidth) * i, (height() - kButtonHeight) / 2, kButtonWidth,
                            kButtonHeight);
        button->setStyleSheet(QStringLiteral("background-color:green"));
        button->setText(QStringLiteral("下一个"));
        group->addButton(button, i);
    }
    connect(group, &QButtonGroup::idClicked, this, &customScrollView::onImageSwitchButtonClicked);
    // the group has no parent: it goes with the carousel
    connect(this, &QObject::destroyed, group, &QObject::deleteLater);
}

void customScrollView::onImageChangeTimeout()
{
}

void customScrollView::onImageSwitchButtonClicked(int id)
{
    qDebug() << "xxxxxx" << id;
    m_currentIndex = id == 0 ? int(m_images.size()) - 1 : id - 1;
    m_changeTimer.start(kChangeIntervalMs);
    update();
}

void customScrollView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const auto scaled = [this](const QPixmap &pixmap) {
        return pixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    };
    if (m_images.isEmpty()) {
        painter.drawPixmap(rect(), scaled(QPixmap(QStringLiteral(":/Resources/CarouselImageBack.png"))));
    } else if (m_images.size() == 1) {
        painter.drawPixmap(rect(), scaled(QPixmap(m_images.first())));
    } else {
        painter.setOpacity(1.0);
        // The next picture lies opaque underneath and the current one fades above it: at opacity
        // 0.25 a quarter of the current picture shows over the next.
        painter.drawPixmap(rect(), scaled(m_nextPixmap));
        painter.setOpacity(property(kOpacityProperty).toDouble());
        painter.drawPixmap(rect(), scaled(m_currentPixmap));
    }
}

} // namespace KavroFirmwareUpdata
