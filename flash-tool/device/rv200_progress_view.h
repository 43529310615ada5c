#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace KavroFirmwareUpdata {

// The panel that covers a window during a transfer: a background, and a small panel with
// "Loading...", a progress bar and its percentage. Creators size the view, then call initUI,
// and set the bar and the label directly.
class rv200_progress_view : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 320;
    static constexpr int kPanelHeight = 100;

    explicit rv200_progress_view(QWidget *parent = nullptr);

    // builds the children from the view's current size
    void initUI();

    QProgressBar *progress_bar = nullptr;
    QLabel *percent_label = nullptr;
};

} // namespace KavroFirmwareUpdata
