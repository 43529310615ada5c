#pragma once

class QLabel;

namespace KavroFirmwareUpdata {

// room left between a label's text and a control placed to its right
constexpr int kTextClearancePixels = 4;

// The x, in the label's parent, at which a control to the right of a left-aligned label starts:
// layoutX, or just past the end of the label's text when the text, in the font the label paints
// it with, reaches beyond layoutX (a wider font than the layout was made for), so that the
// control never covers it.
int clearOfText(QLabel *label, int layoutX);

} // namespace KavroFirmwareUpdata
