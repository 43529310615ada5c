#pragma once

#include "hidinterfaceinfo.h"
#include "observerlist.h"

#include <QList>

#include <memory>
#include <mutex>

class HidInterfaceModel;

// The HID interfaces a host can see: attached models, of which the plugged ones are present.
// processBus() is the one of this process; the device daemon keeps its models on a HidBus of
// its own.
class HidBus
{
public:
    HidBus();
    ~HidBus();

    static HidBus &processBus();

    void attach(const std::shared_ptr<HidInterfaceModel> &model);
    void detach(const std::shared_ptr<HidInterfaceModel> &model);

    bool hasModels() const; // attached, plugged or not
    QList<HidInterfaceInfo> presentInterfaces() const;
    // the present model with that path, compared ignoring case; null when none
    std::shared_ptr<HidInterfaceModel> find(const QString &path) const;

    // (interface, removed) on every plug and unplug of an attached model, from the plugging thread
    int addPresenceObserver(std::function<void(const HidInterfaceInfo &, bool removed)> observer);
    void removePresenceObserver(int token);

private:
    struct Entry
    {
        std::shared_ptr<HidInterfaceModel> model;
        int token;
    };
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    std::shared_ptr<ObserverList<const HidInterfaceInfo &, bool>> m_observers;
};
