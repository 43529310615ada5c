#pragma once

// Qt Multimedia's PulseAudio engine (behind QMediaDevices, QAudioSink and QAudioSource) tears its
// server connection down from a static destructor, after main() has returned, without its
// threaded main loop's lock. The loop's own thread may be scanning the same I/O events at that
// moment, and libpulse then aborts the process ("io_events_please_scan == 0").
//
// AudioEngineExit::install() ends that race: once main() has returned, and before any static
// destructor runs, every PulseAudio threaded main loop of the process still alive is stopped (its
// thread joined), so the engine's teardown runs alone. Call it in main() of every program that
// uses Qt Multimedia's audio, before the first use. The loops are found by taking the place of
// libpulse's pa_threaded_mainloop_new/free in the program (the library's own functions do the
// work), which is why this must be linked into the program itself.
namespace AudioEngineExit {

void install();

// the threaded main loops alive now (for tests)
int liveLoops();

} // namespace AudioEngineExit
