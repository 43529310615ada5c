/*
 * Builds the loading panel from the view's size: a fixed-size panel centred over a stretched
 * background, with a bar, a picture laid over it and a percentage beside it. All children have a
 * parent, so Qt deletes them with the view. Nothing links the bar to the label, so code that moves
 * the bar must set the text as well.
 */
#include "rv200_progress_view.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

namespace KavroFirmwareUpdata {

rv200_progress_view::rv200_progress_view(QWidget *parent)
    : QWidget(parent)
{
}

void rv200_progress_view::initUI()
{
    // The size is read once, so a later resize moves nothing; a second call would add another set
    // of children and point both members at it.
    const int w = width();
    const int h = height();

    auto *background = new QLabel(this);
    background->setGeometry(0, 0, w, h);
    background->setPixmap(QPixmap(QStringLiteral(":/image/images/rv200_setting_bgimg.png")));
    // the picture is smaller than the windows it dims: stretched over all of it
    background->setScaledContents(true);

    auto *panel = new QLabel(this);
    // An 800 by 600 view puts the panel at (240, 250).
    panel->setGeometry((w - kPanelWidth) / 2, (h - kPanelHeight) / 2, kPanelWidth, kPanelHeight);
    panel->setPixmap(QPixmap(QStringLiteral(":/image/images/rv200_progress_bgimg.png")));

    auto *text = new QLabel(panel);
    text->setGeometry(10, 15, 168, 30);
    text->setText(tr("Loading..."));
    text->setStyleSheet(QStringLiteral(
        "color:white;background-color:transparent;font-size:15px;font-family:'Source Han Sans CN Medium'"));

    progress_bar = new QProgressBar(panel);
    progress_bar->setGeometry(12, 45, 266, 16);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(99);
    progress_bar->setTextVisible(false);
    progress_bar->setStyleSheet(QStringLiteral("QProgressBar {border-radius: 8px;background-color:rgb(27,27,27);}"
                                               "QProgressBar::chunk{background-color:rgb(255,171,33);}"));

    // Created after the bar under the same parent, so it is stacked above it.
    auto *overlay = new QLabel(panel);
    overlay->setGeometry(10, 45, 270, 16);
    overlay->setPixmap(QPixmap(QStringLiteral(":/image/images/rv200_progress_image.png")));

    percent_label = new QLabel(panel);
    percent_label->setGeometry(285, 45, 30, 16);
    percent_label->setText(QString::number(progress_bar->value()) + QLatin1Char('%'));
    percent_label->setStyleSheet(QStringLiteral(
        "color:white;background-color:transparent;font-size:13px;font-family:'Source Han Sans CN Medium'"));
}

} // namespace KavroFirmwareUpdata
