/*
 * Keeps the list of attached interface models and turns each model's plug or unplug into one
 * bus-wide presence notification. Attaching hooks an observer onto the model and stores its token;
 * detaching uses that token to unhook it. Queries walk the same list under the mutex, while the
 * bus's own observers sit in a separate shared list that notifications reach without taking that
 * mutex.
 */
#include "hidbus.h"

#include "hidinterfacemodel.h"

HidBus::HidBus()
    : m_observers(std::make_shared<ObserverList<const HidInterfaceInfo &, bool>>())
{
}

HidBus::~HidBus()
{
    std::lock_guard lock(m_mutex);
    for (const Entry &entry : std::as_const(m_entries))
        entry.model->removePresenceObserver(entry.token);
}

HidBus &HidBus::processBus()
{
    // never destroyed: back ends held by other libraries' statics may still use it at exit
    static HidBus *bus = new HidBus;
    return *bus;
}

void HidBus::attach(const std::shared_ptr<HidInterfaceModel> &model)
{
    std::lock_guard lock(m_mutex);
    // A second hook on the same model would report each of its plugs twice.
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.model == model)
            return;
    // the observer list is shared so that a late notification never reaches a dead bus
    const auto observers = m_observers;
    // The model stores this callback, so a strong pointer here would make the model keep itself
    // alive.
    const std::weak_ptr<HidInterfaceModel> weak = model;
    const int token = model->addPresenceObserver([observers, weak](bool plugged) {
        // The model says plugged, the bus says removed, hence the negation below: a plug arrives
        // as removed = false.
        if (const auto m = weak.lock())
            observers->notify(m->info(), !plugged);
    });
    m_entries.append({model, token});
}

void HidBus::detach(const std::shared_ptr<HidInterfaceModel> &model)
{
    std::lock_guard lock(m_mutex);
    // A model that was not attached matches no entry, and the call has no effect.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].model == model) {
            model->removePresenceObserver(m_entries[i].token);
            m_entries.removeAt(i);
            return;
        }
    }
}

bool HidBus::hasModels() const
{
    std::lock_guard lock(m_mutex);
    return !m_entries.isEmpty();
}

QList<HidInterfaceInfo> HidBus::presentInterfaces() const
{
    std::lock_guard lock(m_mutex);
    QList<HidInterfaceInfo> present;
    for (const Entry &entry : m_entries)
        if (entry.model->isPlugged())
            present.append(entry.model->info());
    return present;
}

std::shared_ptr<HidInterfaceModel> HidBus::find(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry &entry : m_entries)
        if (entry.model->isPlugged() && entry.model->path().compare(path, Qt::CaseInsensitive) == 0)
            return entry.model;
    return {};
}

int HidBus::addPresenceObserver(std::function<void(const HidInterfaceInfo &, bool)> observer)
{
    return m_observers->add(std::move(observer));
}

void HidBus::removePresenceObserver(int token)
{
    m_observers->remove(token);
}
