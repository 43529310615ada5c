#pragma once

#include <QMap>
#include <QPointer>
#include <QString>

class QTimer;

namespace KavroFirmwareUpdata {

// The LQ350 window's process-wide state, shared by the window and its two pages (GUI thread
// only). The pages' controls are registered in the microphone windows' registries
// (microphonestate.h): index 0 the basic page's, index 1 the advanced page's.

// 0 no page yet, 1 basic, 2 advanced
extern int lq350_current_page;
// send-on-change: the value per parameter key now, and the one last queued (or reported)
extern QMap<QString, uint> lq350_slider_map;
extern QMap<QString, uint> lq350_sent_map;
// the slider that moved last and its value; the window's send_last_timer prepares it again
extern uint last_changed_value;
extern int last_changed_kind;
// made by the window (its child): null while no window lives
extern QPointer<QTimer> send_last_timer;

// last_changed_kind
enum Lq350SliderKind : int {
    kHeadphoneKind = 1,
    kMicGainKind = 2,
    kBrightnessKind = 3,
    kLimiterThresholdKind = 4,
    kCompressorThresholdKind = 5,
};

// Records a page's slider step: the value under its key and as the one moved last.
void recordSliderStep(int kind, const char *key, uint value);
// (Re)starts send_last_timer with ms, when a window made one.
void restartSendLastTimer(int ms);

// Everything above back to its start value.
void resetLq350State();

} // namespace KavroFirmwareUpdata
