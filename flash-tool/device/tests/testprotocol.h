#pragma once

#include "cdevicemanager.h"
#include "cfirmwareupgradeprotocol.h"
#include "chidbase.h"

#include <atomic>
#include <chrono>
#include <thread>

// The operator's part of the protocol: counts what the device manager tells it.
class TestProtocol : public KavroFirmwareUpdata::CFirmwareUpgradeProtocol
{
public:
    void Reserved() override {}
    void OnDeviceOpened(KavroFirmwareUpdata::ICommDeviceMgmt *manager) override
    {
        lastOpenedBy = manager;
        ++opened;
    }
    void OnDeviceClosed() override { ++closed; }

    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<KavroFirmwareUpdata::ICommDeviceMgmt *> lastOpenedBy{nullptr};
};

using HidManager = KavroFirmwareUpdata::CDeviceManager<KavroFirmwareUpdata::CHidBase>;

// The receive thread: one receive step through the protocol every 2 ms while it lives.
class ReceiveLoop
{
public:
    explicit ReceiveLoop(KavroFirmwareUpdata::CFirmwareUpgradeProtocol &protocol)
        : m_thread([this, &protocol] {
            uint8_t reply[64];
            while (!m_stop) {
                if (protocol.ReceiveReply(reply))
                    ++received;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~ReceiveLoop()
    {
        m_stop = true;
        m_thread.join();
    }

    std::atomic<int> received{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
