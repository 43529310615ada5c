#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

// Callbacks keyed by a token. notify() copies them and calls them without holding the lock, so an
// observer may remove itself or others; an observer's state must therefore outlive its removal
// (callers capture shared state, never a raw pointer that dies with the remover).
template<typename... Args>
class ObserverList
{
public:
    using Callback = std::function<void(Args...)>;

    int add(Callback callback)
    {
        std::lock_guard lock(m_mutex);
        m_callbacks.emplace(++m_lastToken, std::move(callback));
        return m_lastToken;
    }

    void remove(int token)
    {
        std::lock_guard lock(m_mutex);
        m_callbacks.erase(token);
    }

    void notify(Args... args) const
    {
        std::vector<Callback> copy;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &entry : m_callbacks)
                copy.push_back(entry.second);
        }
        for (const auto &callback : copy)
            callback(args...);
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, Callback> m_callbacks;
    int m_lastToken = 0;
};
