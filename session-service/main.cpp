#include "audiosessionworkerisolated.h"
#include "pulseaudiobackend.h"
#include "sessionservice.h"

int main(int argc, char **argv)
{
    // The audio system is the private audio server's (PULSE_SERVER).
    PulseAudioBackend::installAsDefault();
    return runAudioSessionService(argc, argv, [] { return new AudioSessionWorkerIsolated; });
}
