#pragma once

#include "parlox_global.h"
#include "testtimescale.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstddef>

class QTimer;

namespace Parlox {

class basicDCHIDManager;
class DCHidReceiveDataThread;
class DCHidSendDataThread;

// The process-wide HID link to the audio interface, shared by every widget library of the
// process: scans the maker's HID interfaces, opens one by path, queues frames for a send
// thread, emits what a receive thread reads, reports connection changes and counts its users.
class PARLOX_EXPORT KavroHIDManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kInitialScanIntervalMs = 3000;
    static constexpr int kConnectedScanIntervalMs = 4000;
    static constexpr int kQuickScanIntervalMs = 1000;
    // the scan intervals in use; tests shorten them here, or through VELMORIX_TEST_TIME_SCALE
    // for a program they start
    static inline int initialScanIntervalMs = TestTimeScale::scaled(kInitialScanIntervalMs);
    static inline int connectedScanIntervalMs = TestTimeScale::scaled(kConnectedScanIntervalMs);
    static inline int quickScanIntervalMs = TestTimeScale::scaled(kQuickScanIntervalMs);
    static constexpr int kFrameBytes = 64; // kavroSendData copies this many
    static constexpr int kSlowFramePauseMs = 100;
    static constexpr int kFramePauseMs = 10;

    // the first call creates it, on the calling thread; no lock
    static KavroHIDManager *instance();
    ~KavroHIDManager() override;

    void acquire();
    void release();

    bool openHIDHandle(const QString &path, int vid, int pid, int packNum);
    bool getConnected() const;
    bool isConnected() const;

    void DC_AddSendData(QByteArray frame);
    bool kavroSendData(unsigned char *data);
    bool sendTestData(unsigned char *data, int tries, int id);

    void createKavroReceiveDataThread();
    void createKavroSendDataThread();
    void closeKavroReceiveDataThread();
    void closeKavroSendDataThread();

    void getKavroHIDListPath(QList<QString> &paths);
    bool disconnectDevice(int code);

    // diagnostic look-ups: their findings go to the log only
    void getHidPath();
    wchar_t *getUsbPath(QString endpointId, wchar_t *&connectorId);
    void EnumerateHidDevicesForDevInst(unsigned long devInst);

signals:
    void blockReceiveData(QByteArray data);
    void blockHidConnetStatus(int status);
    void deviceListChanged(QList<QString> devicePaths);

public slots:
    void sendThreadfun();
    void onMonitorTimeout();

private:
    explicit KavroHIDManager(QObject *parent = nullptr);
    void onStatus(int status);
    void drainSendQueue();

    static KavroHIDManager *s_instance;

    QString m_endpointId;
    int m_userCount = 0;
    // Parlox's locks are taken in this order, none while holding a later one: this user lock, the
    // device manager's queue lock (basicDCHIDManager), its map lock, its I/O lock and its map
    // guard (CHID_DeviceManager). The last user's release holds the user lock through the queue's
    // drain (queue lock, I/O lock, map guard) and the disconnect (map lock, I/O lock).
    QMutex m_userLock;
    QList<QByteArray> m_frames;
    DCHidReceiveDataThread *m_receiveThread = nullptr;
    DCHidSendDataThread *m_sendThread = nullptr;
    basicDCHIDManager *m_deviceManager = nullptr;
    QTimer *m_monitorTimer = nullptr;
    QList<QString> m_deviceList;
    QString m_connectedPath;
    bool m_connected = false;
};

} // namespace Parlox
