/*
 * Draws the worker's event type ids from Qt during static initialization; being runtime values,
 * they cannot serve as case labels.
 */
#include "vstworkerevents.h"

namespace VstWorkerEvents {

const QEvent::Type kLoadDone = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPlaybackStart = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPlaybackStop = QEvent::Type(QEvent::registerEventType());

} // namespace VstWorkerEvents
