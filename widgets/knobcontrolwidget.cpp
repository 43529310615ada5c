/*
 * Supplies the N6 figures and texts to KnobControlPage and forwards device lists to
 * connectToDevice.
 */
#include "knobcontrolwidget.h"

#include "kavrohidmanager.h"

namespace {

// Filled by position, so the values have to follow the field order of Model.
const KnobControlPage::Model kN6Knobs = {
    "N6",
    QStringLiteral("000e"),
    0x000E,
    true,
    3,
    4,
    170,
    "N6 KnobControlWidget PC Firmware Version:",
    "N6 KnobControlWidget OTG Firmware Version:",
    QT_TRANSLATE_NOOP("KnobControlWidget", "旋钮控制"),
    QT_TRANSLATE_NOOP("KnobControlWidget", "可通过设置旋钮控制的输出选项"),
    QT_TRANSLATE_NOOP("KnobControlWidget", "图示："),
    QT_TRANSLATE_NOOP("KnobControlWidget", "旋钮步进设置："),
    {QT_TRANSLATE_NOOP("KnobControlWidget", "高精度"), QT_TRANSLATE_NOOP("KnobControlWidget", "标准"), QT_TRANSLATE_NOOP("KnobControlWidget", "低精度")},
};

} // namespace

KnobControlWidget::KnobControlWidget(QWidget *parent)
    : KnobControlPage(kN6Knobs, parent)
{
    // setupPage goes first, because hidManager() returns null until it has fetched the manager.
    setupPage();
    connect(hidManager(), &Parlox::KavroHIDManager::deviceListChanged, this, &KnobControlWidget::ConnectingN6);
}

void KnobControlWidget::ConnectingN6(QStringList devices)
{
    connectToDevice(devices);
}
