#pragma once

// Registration of an audio thread with the system's multimedia scheduler ("Pro Audio" task,
// high priority). Linux has no such service for an unprivileged process: a registration is
// recorded for the calling thread and changes nothing else.
namespace ThreadScheduler {

// A registration token, or null with *error set. taskIndex starts at 0 and receives the task's index.
void *registerProAudioThread(unsigned long *taskIndex, int *error);
bool setHighPriority(void *registration, int *error);
void revert(void *registration);
// Threads now registered (for tests).
int registeredThreads();

} // namespace ThreadScheduler
