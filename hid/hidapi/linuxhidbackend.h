#pragma once

#include "hidbackend.h"

#include <mutex>
#include <thread>

namespace Parlox {

// Real HID interfaces through the kernel's hidraw nodes. Paths are given in the Windows form,
// with the hidraw node as the instance part (\\?\hid#vid_3a9e&pid_000e&mi_00#hidraw3#{...}),
// so that callers parse them as they would on Windows. Arrival and removal come from the
// kernel's uevent socket. Report lengths are taken as 65 bytes (report number + 64).
class PARLOX_EXPORT LinuxHidBackend : public HidBackend
{
public:
    LinuxHidBackend();
    ~LinuxHidBackend() override;

    QList<HidBackendDeviceInfo> enumerate(QString *error) override;
    std::unique_ptr<HidBackendDevice> open(const QString &path, QString *error) override;
    void setPresenceHandler(std::function<void(const QString &path, bool removed)> handler) override;

    // the interface a sysfs device path of a hidraw node stands for; false when it is no USB HID
    static bool describeDevPath(const QByteArray &devPath, HidBackendDeviceInfo *info);

private:
    void stopWatching();
    void watch(int socketFd, int stopFd);

    std::mutex m_handlerMutex;
    std::function<void(const QString &, bool)> m_handler;
    std::thread m_watcher;
    int m_stopFd = -1;
};

} // namespace Parlox
