#pragma once

#include "audiosystem.h"

#include <atomic>
#include <memory>

// The audio system as a client of the PulseAudio server that PULSE_SERVER names (never a
// server found otherwise). Endpoints are sinks with a product name (id: the sink's name,
// friendly name: its description); sessions are a process's sink-inputs on one sink; the
// policy moves a process's streams and keeps its choices in EndpointPolicyTable. Monitor
// sources are never endpoints.
//
// Each connection runs the library's loop on a thread of its own and raises notifications on
// a second thread, never on the loop's; every wait on the server ends after serverWaitMs.
namespace PulseAudioBackend {

// How long a call waits for the server before it fails.
constexpr int kServerWaitMs = 3000;
inline std::atomic<int> serverWaitMs{kServerWaitMs};

// Why a session was disconnected, as the audio system numbers the reasons.
constexpr int kDisconnectDeviceRemoval = 0;
constexpr int kDisconnectServerShutdown = 1;

// A connection, null when the server cannot be reached (or PULSE_SERVER is not set).
std::shared_ptr<AudioSystem::Backend> connect();
// Makes connect() the audio system's factory.
void installAsDefault();

} // namespace PulseAudioBackend
