/*
 * Hands out audio backends made by a replaceable factory: connect() asks for a new one each time,
 * while sharedConnection() reuses one for as long as it reports being connected.
 */
#include "audiosystem.h"

#include <mutex>

namespace AudioSystem {
namespace {

std::mutex mutex;
Factory currentFactory;
std::shared_ptr<Backend> shared;

} // namespace

void setFactory(Factory factory)
{
    std::lock_guard lock(mutex);
    currentFactory = std::move(factory);
    // Makes the next sharedConnection() use the new factory; callers holding the old backend keep
    // it alive.
    shared.reset();
}

std::shared_ptr<Backend> connect()
{
    // The factory is copied so that it runs unlocked; the mutex is not recursive, and a factory
    // calling back into this namespace would deadlock.
    Factory factory;
    {
        std::lock_guard lock(mutex);
        factory = currentFactory;
    }
    return factory ? factory() : nullptr;
}

std::shared_ptr<Backend> sharedConnection()
{
    {
        std::lock_guard lock(mutex);
        if (shared && shared->isConnected())
            return shared;
    }
    std::shared_ptr<Backend> fresh = connect();
    std::lock_guard lock(mutex);
    shared = fresh;
    return shared;
}

} // namespace AudioSystem
