#pragma once

#include "hidbus.h"
#include "hidregistermap.h"
#include "vendorhidinterface.h"

#include <QList>
#include <QStringList>

#include <memory>

// One HID interface of the maker's kind on the process bus, plugged while the object lives.
class BusInterface
{
public:
    BusInterface(quint16 vendorId, quint16 productId, const QString &instanceId)
        : model(std::make_shared<VendorHidInterface>(
            VendorHidInterface::identity(vendorId, productId, QStringLiteral("Model %1").arg(productId, 4, 16),
                                         instanceId),
            std::make_shared<HidRegisterMap>(QMap<quint16, quint16>{{0x1008, 0x0102}})))
    {
        HidBus::processBus().attach(model);
        model->plug();
    }
    ~BusInterface() { HidBus::processBus().detach(model); }

    QByteArray path() const { return model->path().toUtf8(); }
    // output reports taken, report id 0x4B only
    int toolFramesTaken() const
    {
        int count = 0;
        for (const QByteArray &frame : model->receivedFrames())
            count += frame.startsWith(char(VendorHidInterface::kToolReportId)) ? 1 : 0;
        return count;
    }

    std::shared_ptr<VendorHidInterface> model;
};

using DeviceIds = QList<QPair<quint16, quint16>>;

// the interfaces of a row, attached in order (the order hidapi lists them in)
inline std::vector<std::unique_ptr<BusInterface>> plugAll(const DeviceIds &ids, const QString &prefix)
{
    std::vector<std::unique_ptr<BusInterface>> plugged;
    for (const auto &[vid, pid] : ids)
        plugged.push_back(std::make_unique<BusInterface>(vid, pid, QStringLiteral("%1%2").arg(prefix).arg(plugged.size())));
    return plugged;
}

// the lines that start with prefix
inline QStringList linesStartingWith(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}
