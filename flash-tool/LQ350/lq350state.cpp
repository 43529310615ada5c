/*
 * Defines the state shared by the window and its pages, with helpers to record a step, restart the
 * timer and reset. Recording leaves lq350_sent_map alone, so a new value stays distinguishable
 * from the one last queued.
 */
#include "lq350state.h"

#include <QTimer>

namespace KavroFirmwareUpdata {

int lq350_current_page = 0;
QMap<QString, uint> lq350_slider_map;
QMap<QString, uint> lq350_sent_map;
uint last_changed_value = 0;
int last_changed_kind = 0;
QPointer<QTimer> send_last_timer;

void recordSliderStep(int kind, const char *key, uint value)
{
    last_changed_value = value;
    last_changed_kind = kind;
    lq350_slider_map[QLatin1String(key)] = value;
}

void restartSendLastTimer(int ms)
{
    if (send_last_timer)
        send_last_timer->start(ms); // start() restarts a running timer
}

void resetLq350State()
{
    lq350_current_page = 0;
    lq350_slider_map.clear();
    lq350_sent_map.clear();
    last_changed_value = 0;
    last_changed_kind = 0;
    // Only forgets the timer, which is neither stopped nor deleted.
    send_last_timer.clear();
}

} // namespace KavroFirmwareUpdata
