/*
 * Supplies the N5 figures and texts to KnobControlPage and forwards device lists to
 * connectToDevice.
 */
#include "knobcontrolwidgetn5.h"

#include "kavrohidmanager.h"

namespace {

// Filled by position, so the values have to follow the field order of Model.
const KnobControlPage::Model kN5Knobs = {
    "N5",
    QStringLiteral("0001"),
    0x0001,
    false,
    2,
    3,
    183,
    "N5 PC Firmware Version:",
    "N5 OTG Firmware Version:",
    QT_TRANSLATE_NOOP("KnobControlWidgetN5", "旋钮控制"),
    QT_TRANSLATE_NOOP("KnobControlWidgetN5", "可通过设置旋钮控制的输出选项"),
    QT_TRANSLATE_NOOP("KnobControlWidgetN5", "图示："),
    QT_TRANSLATE_NOOP("KnobControlWidgetN5", "旋钮步进设置："),
    {QT_TRANSLATE_NOOP("KnobControlWidgetN5", "高精度"), QT_TRANSLATE_NOOP("KnobControlWidgetN5", "标准"), QT_TRANSLATE_NOOP("KnobControlWidgetN5", "低精度")},
};

} // namespace

KnobControlWidgetN5::KnobControlWidgetN5(QWidget *parent)
    : KnobControlPage(kN5Knobs, parent)
{
    // setupPage goes first, because hidManager() returns null until it has fetched the manager.
    setupPage();
    connect(hidManager(), &Parlox::KavroHIDManager::deviceListChanged, this, &KnobControlWidgetN5::ConnectingN5);
}

void KnobControlWidgetN5::ConnectingN5(QStringList devices)
{
    connectToDevice(devices);
}
