#pragma once

#include <QObject>

#include <functional>
#include <initializer_list>

// Runs `handler` once on `context`'s thread, through its event loop, when the process receives one
// of the given signals (e.g. SIGTERM, SIGINT). The signal handler itself only writes a byte to a
// socket pair that the event loop watches, so the handler may do anything. One watch per process.
// Returns false when the socket pair cannot be made (the signals then keep their default action).
bool watchTerminationSignals(std::initializer_list<int> signalNumbers, QObject *context,
                             std::function<void()> handler);
