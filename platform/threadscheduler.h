#pragma once

// Registration of an audio thread with the system's multimedia scheduler ("Pro Audio" task,
// high priority). Linux has no such service: a registration raises the calling thread's
// scheduling where the system allows it (a real-time round-robin priority, else a lower nice
// value), keeps what it replaced, and stays a plain registration where neither is allowed.
namespace ThreadScheduler {

// How far a registration raised its thread.
enum class Raise { None, Nice, RealTime };

// A registration token, or null with *error set. taskIndex starts at 0 and receives the task's index.
void *registerProAudioThread(unsigned long *taskIndex, int *error);
bool setHighPriority(void *registration, int *error);
// Puts the thread's scheduling back as it was before the registration; any thread may call it.
void revert(void *registration);
// Threads now registered (for tests).
int registeredThreads();
// What a registration changed (for tests and the log).
Raise raiseOf(void *registration);

} // namespace ThreadScheduler
