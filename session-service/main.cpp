#include "audiosessionworkerisolated.h"
#include "sessionservice.h"

int main(int argc, char **argv)
{
    return runAudioSessionService(argc, argv, [] { return new AudioSessionWorkerIsolated; });
}
