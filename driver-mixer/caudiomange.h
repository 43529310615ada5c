#pragma once

#include "cthreadobject.h"
#include "driverapi.h"
#include "dspmixer.h"
#include "hiddenmessagewindow.h"
#include "kavroasio.h"
#include "mixerstate.h"

#include <atomic>
#include <memory>
#include <mutex>

// The one object of the driver mixer library: loads the driver API, follows plugging and
// unplugging through a hidden window, opens the device, detects its model, turns driver
// notifications into window messages on its own thread, sets up the DSP mixer and reports the
// ASIO settings. Every export and the window's message handling take lock(); the notification
// thread never does (CloseDevice waits for it while the lock is held).
class CAudioMange : public CThreadObject, public IUsbAudioEventMonitor
{
public:
    static constexpr uint32_t kVendorId = 0x3A9E;
    static constexpr uint32_t kNoAsioInstance = 0xFFFFFFFF;
    static constexpr uint32_t kPnpMessage = 0x8003;
    static constexpr uint32_t kDeviceNotificationMessage = 0x8005; // WM_DEVICE_NOTIFICATION
    static constexpr uint32_t kPnpArrival = 1;
    static constexpr uint32_t kPnpRemoval = 2;
    static constexpr int kPathBufferChars = 260;
    static constexpr const char *kDriverClassKey = "CLSID\\{E0E9CD2F-0D6D-4E62-968C-82B840E70A88}\\InprocServer32";
    static constexpr int kNotificationPauseMs = 50;
    static constexpr int kUnexpectedWaitPauseMs = 100;

    static CAudioMange &instance();
    static std::recursive_mutex &lock();

    bool Load();
    void Unload();
    uint32_t OpenDevice();
    void CloseDevice();
    bool isDeviceOpen() const { return m_handle != 0; }

    void setConnectCallback(DeviceConnectStatusCallback callback);
    void setAsioCallback(AsioInfoCallback callback);
    void getDeviceId(int *productId, int *vendorId);

    bool setCurrentSampleRate(float kHz);
    bool setCurrentBufferSize(unsigned samples);
    bool setSafeMode(bool on);

    AsioInfo FillAsioInfo();
    bool GetAsioInfo(TUsbAudioAsioInstanceInfo *block);
    bool GetDeviceInfo(TUsbAudioDeviceProperties *properties);

    int deviceType() const { return m_mixer.deviceType(); }
    MixerState &mixer() { return m_mixer; }
    DspMixer *dspMixer() const { return m_dsp.get(); }
    uint32_t asioInstance() const { return m_asioInstance; }

    void OnDeviceNotification(uint32_t type) override;

private:
    CAudioMange();
    ~CAudioMange() override;

    unsigned Run() override;
    bool loadDriver();
    void windowProc(uint32_t message, quintptr wParam, qintptr lParam);
    void handlePnp(quintptr wParam);
    void HandleDeviceNotificationMessage();
    void detectModel();
    void sendClassRequest();
    void switchMetersOn();
    void reportAsioInfo();

    int m_lastDetected = -1; // previously detected model; none before the first detection
    DriverApi m_api;
    TUsbAudioHandle m_handle = 0;
    std::unique_ptr<WaitableEvent> m_notificationEvent;
    std::atomic<HiddenMessageWindow *> m_registeredWindow{nullptr}; // read by the notification thread
    IUsbAudioEventMonitor *m_monitor = nullptr;
    TUsbAudioDeviceProperties m_properties{};
    uint32_t m_asioInstance = kNoAsioInstance;
    TUsbAudioAsioInstanceInfo m_asioBlock{};
    std::unique_ptr<DspMixer> m_dsp;
    std::unique_ptr<HiddenMessageWindow> m_window;
    DeviceConnectStatusCallback m_connectCallback = nullptr;
    AsioInfoCallback m_asioCallback = nullptr;
    MixerState m_mixer; // holds the model code, the stereo flag and the mixer state
};
