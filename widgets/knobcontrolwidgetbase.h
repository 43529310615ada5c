#pragma once

#include <QWidget>

namespace Parlox {
class KavroHIDManager;
}

// What the settings panel needs of its knob control page, whatever the model.
class KnobControlWidgetBase : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // the page's texts and geometry for the library's current language
    virtual void retranslateUi() = 0;
    // the shared HID manager the page holds for its lifetime
    virtual Parlox::KavroHIDManager *hidManager() = 0;
};
