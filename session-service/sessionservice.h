#pragma once

#include <QObject>

#include <functional>

// The session service's program around its worker: command line, log file, server, worker
// thread, parent watch and shutdown. createWorker makes the worker (the real one, or a
// scripted one in the test build). Returns the exit code.
int runAudioSessionService(int argc, char **argv, const std::function<QObject *()> &createWorker);

// The log file's name in the log folder, and the size beyond which it is emptied.
constexpr char kServiceLogFileName[] = "AudioSessionProcessLog.txt";
constexpr qint64 kServiceLogMaxBytes = 0x500000;
