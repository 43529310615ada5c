#include "threadscheduler.h"

#include <atomic>

namespace {

std::atomic<int> g_registered{0};
int g_token; // registrations are only counted; the address serves as the token

} // namespace

namespace ThreadScheduler {

void *registerProAudioThread(unsigned long *taskIndex, int *error)
{
    *error = 0;
    ++g_registered;
    *taskIndex = 1;
    return &g_token;
}

bool setHighPriority(void *registration, int *error)
{
    *error = registration ? 0 : 6;
    return registration != nullptr;
}

void revert(void *registration)
{
    if (registration)
        --g_registered;
}

int registeredThreads()
{
    return g_registered.load();
}

} // namespace ThreadScheduler
