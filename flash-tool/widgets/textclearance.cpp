#include "textclearance.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace KavroFirmwareUpdata {

int clearOfText(QLabel *label, int layoutX)
{
    // the style sheet's font is the label's only once it is polished
    label->ensurePolished();
    const int textEnd = label->x() + label->contentsRect().left() + std::max(label->margin(), 0)
                        + label->fontMetrics().horizontalAdvance(label->text());
    return std::max(layoutX, textEnd + kTextClearancePixels);
}

} // namespace KavroFirmwareUpdata
