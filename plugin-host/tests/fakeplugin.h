/*
 * Keeps each handle's parameter values in memory and serves the parameter interface from them, so
 * no plug-in has to be loaded. Reads go through a copy taken under the mutex; an unknown handle
 * has size 0, and its parameters read as 0.
 */
#pragma once

#include "vstparameteraccess.h"

#include <QHash>
#include <QList>
#include <QMutex>

// Plug-in instances with parameters only, by handle, for the presets.
class FakePlugins final : public VstParameterAccess
{
public:
    void add(qint64 handle, QList<float> values)
    {
        QMutexLocker locker(&m_mutex);
        m_values.insert(handle, std::move(values));
    }
    QList<float> values(qint64 handle) const
    {
        QMutexLocker locker(&m_mutex);
        return m_values.value(handle);
    }
    int setCalls() const { return m_setCalls; }

    int getParameterSize(qint64 handle) override { return int(values(handle).size()); }
    float getParameter(qint64 handle, int index) override { return values(handle).value(index); }
    void setParameter(qint64 handle, int index, float value) override
    {
        QMutexLocker locker(&m_mutex);
        // Counted ahead of the range check, so writes to an invalid index count too.
        ++m_setCalls;
        if (index >= 0 && index < m_values[handle].size())
            m_values[handle][index] = value;
    }

private:
    mutable QMutex m_mutex;
    QHash<qint64, QList<float>> m_values;
    int m_setCalls = 0;
};
