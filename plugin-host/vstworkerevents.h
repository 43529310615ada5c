#pragma once

#include "vstworkerisolated.h"

#include <QEvent>
#include <QString>

#include <utility>

// The events posted to the worker, each of a type registered once per process; the worker's
// customEvent runs them.
namespace VstWorkerEvents {

extern const QEvent::Type kLoadDone;
extern const QEvent::Type kPlaybackStart;
extern const QEvent::Type kPlaybackStop;

struct PlaybackStart : QEvent
{
    explicit PlaybackStart(QString filePath) : QEvent(kPlaybackStart), filePath(std::move(filePath)) {}
    QString filePath;
};

} // namespace VstWorkerEvents

// A load thread's result: the plug-in loaded and its preset put back.
struct VstWorkerIsolated::LoadDone : QEvent
{
    LoadDone(QString path, int index, qint64 handle, qint64 generation, int workIndex)
        : QEvent(VstWorkerEvents::kLoadDone), path(std::move(path)), index(index), handle(handle),
          generation(generation), workIndex(workIndex)
    {
    }
    QString path;
    int index;
    qint64 handle;
    qint64 generation;
    int workIndex;
};
