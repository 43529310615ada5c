// The session service with the scripted worker, for tests of the program around the worker.
#include "scriptedworker.h"
#include "sessionservice.h"

int main(int argc, char **argv)
{
    return runAudioSessionService(argc, argv, [] { return new ScriptedWorker; });
}
