/*
 * Manages the link to the maker's HID device: finding it, opening it, queueing frames and
 * reporting changes by signal. A timer rescans the interfaces, announces a changed list and
 * notices when the open path is gone; the device manager's status callback can report a loss as
 * well. Outgoing frames go into a locked queue and the send thread is told of them, while received
 * data comes in through a callback and is emitted. Users are counted with acquire and release, and
 * the last release writes out the queue, stops both threads and disconnects, in that order.
 */
#include "kavrohidmanager.h"

#include "basicdchidmanager.h"
#include "boundedfile.h"
#include "dchidreceivedatathread.h"
#include "dchidsenddatathread.h"
#include "hidapi.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace Parlox {

namespace {

const QString kEndpointId = QStringLiteral("{0.0.0.00000000}.{b9695a69-e28d-4564-b491-ea56baf338b4}");
const QString kVendorMark = QStringLiteral("vid_3a9e");
constexpr quint16 kVendorId = 0x3A9E;
const QString kUsbDevicesFolder = QStringLiteral("/sys/bus/usb/devices");
constexpr int kCloseSendPauseMs = 10;

// a sysfs attribute is at most a page
constexpr qint64 kMaxSysfsBytes = 4096;

QString readSysfsValue(const QString &folder, const char *name)
{
    return QString::fromUtf8(BoundedFile::read(folder + QLatin1Char('/') + QLatin1String(name), kMaxSysfsBytes).bytes).trimmed();
}

} // namespace

KavroHIDManager *KavroHIDManager::s_instance = nullptr;

// No lock guards s_instance, so the first call must not race another. After the object is
// destroyed, the next call creates a new one.
KavroHIDManager *KavroHIDManager::instance()
{
    if (!s_instance)
        s_instance = new KavroHIDManager(nullptr);
    return s_instance;
}

// Scans once at construction. The signal for that first list is put off to the event loop, because
// nobody can be connected to it before the constructor returns.
KavroHIDManager::KavroHIDManager(QObject *parent)
    : QObject(parent)
    , m_endpointId(kEndpointId)
    , m_deviceManager(new basicDCHIDManager)
    , m_monitorTimer(new QTimer(this))
{
    connect(m_monitorTimer, &QTimer::timeout, this, &KavroHIDManager::onMonitorTimeout);

    getKavroHIDListPath(m_deviceList);
    if (!m_deviceList.isEmpty()) {
        qDebug() << "初次运行程序时候检测到了！！！" << m_deviceList.size() << "个设备，下面是设备信息：";
        for (int i = 0; i < m_deviceList.size(); ++i)
            printf("[%d] %s\n", i, m_deviceList[i].toUtf8().constData());
        fflush(stdout);
        // the list as it is when the single-shot fires
        QTimer::singleShot(0, this, [this] { emit deviceListChanged(m_deviceList); });
    } else {
        qDebug() << "初次运行程序时候没有检测到任何设备！！！";
    }

    m_monitorTimer->start(initialScanIntervalMs);
    qDebug() << "Device scan started, initial interval: 3000ms";

    m_deviceManager->SetReceiveCallback([this](const unsigned char *data, int count) {
        emit blockReceiveData(QByteArray(reinterpret_cast<const char *>(data), count));
    });
    m_deviceManager->SetStatusCallback([this](int status) { onStatus(status); });
    qDebug() << "successfully create a KavroHIDManager!!!";
}

KavroHIDManager::~KavroHIDManager()
{
    m_monitorTimer->stop();
    if (m_receiveThread) {
        m_receiveThread->setStop(true);
        m_receiveThread->requestInterruption();
        m_deviceManager->WakeRead();
        m_receiveThread->wait();
    }
    closeKavroSendDataThread();
    // stopped above; their finished notifications die with this object
    delete m_receiveThread;
    delete m_sendThread;
    delete m_deviceManager;
    if (s_instance == this)
        s_instance = nullptr;
}

void KavroHIDManager::acquire()
{
    QMutexLocker lock(&m_userLock);
    ++m_userCount;
    qDebug() << "KavroHIDManager::acquire() - refCount now:" << m_userCount;
}

void KavroHIDManager::release()
{
    // Held through the whole closing, so an acquire on another thread waits until it is done. With
    // two users the first release leaves 1 and returns; the second reaches 0 and closes.
    QMutexLocker lock(&m_userLock);
    --m_userCount;
    qDebug() << "KavroHIDManager::release() - refCount now:" << m_userCount;
    if (m_userCount >= 1)
        return;
    qDebug() << "KavroHIDManager::release() - No more users, closing HID connection";
    // Must come before m_connected is cleared and the device is disconnected, since drainSendQueue
    // drops the queue when there is no connection.
    drainSendQueue();
    closeKavroReceiveDataThread();
    closeKavroSendDataThread();
    m_deviceManager->DisconnectDevice();
    m_connected = false;
    m_connectedPath.clear();
}

// Holds the queue lock from start to end, so DC_AddSendData on another thread waits until the
// queue is empty. Without a connection the frames are dropped, so none of them is left for the
// next device.
void KavroHIDManager::drainSendQueue()
{
    // Frames queued just before the last user goes (the exit settings) would otherwise wait for
    // a tick that never comes: written here as the tick writes them, stopping at the first failure.
    QMutexLocker lock(&m_deviceManager->queueLock());
    QList<QByteArray> &queue = m_deviceManager->sendQueue();
    if (!m_connected) {
        queue.clear();
        return;
    }
    while (!queue.isEmpty()) {
        const QByteArray frame = queue.takeFirst();
        if (frame.isEmpty())
            continue;
        const QByteArray padded = DCHidSendDataThread::paddedFrame(frame);
        if (!m_deviceManager->SendWithRetries(padded.constData())) {
            qDebug() << "KavroHIDManager::release() - a queued frame failed; the rest is dropped";
            queue.clear();
        }
    }
}

// Connects to the given path and, on success, records it for onMonitorTimeout to look for. A
// failure leaves m_connected and m_connectedPath as they were. A negative packNum turns timed
// reads on; zero or more leaves that setting alone and is only logged.
bool KavroHIDManager::openHIDHandle(const QString &path, int vid, int pid, int packNum)
{
    qDebug() << "============openHIDHandle called==================";
    qDebug().noquote() << QStringLiteral("[openHIDHandle] 开始打开HID设备:\n  设备路径:%1\n  VID:%2\n  PID:%3\n  packNum:%4")
                              .arg(path)
                              .arg(vid, 0, 16)
                              .arg(pid, 0, 16)
                              .arg(packNum);
    if (packNum < 0)
        m_deviceManager->SetTimedRead(true);

    QByteArray utf8 = path.toUtf8();
    m_deviceManager->SetOpenParameters(vid, pid, utf8.constData());
    const bool result = m_deviceManager->PathConnectDevice(utf8.data(), 0);
    qDebug() << "[openHIDHandle] PathConnectDevice返回:" << result;
    if (result) {
        m_connected = true;
        m_connectedPath = path;
        if (m_monitorTimer->isActive()) {
            m_monitorTimer->setInterval(connectedScanIntervalMs);
            qDebug() << "Device connected successfully, scanning changed to 4s";
        }
    }
    return result;
}

bool KavroHIDManager::getConnected() const
{
    return m_connected;
}

// Tells only that the device manager object exists, which holds from construction on; getConnected
// tells whether a device is open.
bool KavroHIDManager::isConnected() const
{
    return m_deviceManager != nullptr;
}

// Frames are appended and announced under the queue lock. With no send thread a frame stays
// queued, and the last release writes or drops what is left.
void KavroHIDManager::DC_AddSendData(QByteArray frame)
{
    QMutexLocker lock(&m_deviceManager->queueLock());
    m_deviceManager->sendQueue().append(frame);
    if (m_sendThread)
        emit m_sendThread->framesQueued();
    qDebug() << "DC_AddSendData sendData size is: " << frame.size();
}

// Reads kFrameBytes bytes whatever the caller filled in, so the buffer must be at least that long;
// it is copied and can be reused after the return. True means queued, not sent.
bool KavroHIDManager::kavroSendData(unsigned char *data)
{
    if (!data)
        return false;
    const QByteArray frame(reinterpret_cast<const char *>(data), kFrameBytes);
    qDebug() << "############!!!!!999999" << frame.size();
    DC_AddSendData(frame);
    return true;
}

bool KavroHIDManager::sendTestData(unsigned char *data, int tries, int id)
{
    if (!m_deviceManager)
        return false;
    return m_deviceManager->SendRaw(data, tries, id);
}

void KavroHIDManager::createKavroReceiveDataThread()
{
    if (m_receiveThread)
        return;
    auto *thread = new DCHidReceiveDataThread(m_deviceManager);
    thread->setStop(false);
    thread->setQuickRead(false);
    connect(thread, &QThread::finished, this, [this, thread] {
        qDebug() << "接收线程结束了=====";
        if (m_receiveThread == thread)
            m_receiveThread = nullptr;
        thread->deleteLater();
    });
    m_receiveThread = thread;
    thread->start();
}

void KavroHIDManager::createKavroSendDataThread()
{
    if (m_sendThread)
        return;
    auto *thread = new DCHidSendDataThread(m_deviceManager);
    connect(thread, &QThread::finished, this, [this, thread] {
        qDebug() << "发送的线程结束了=====";
        if (m_sendThread == thread)
            m_sendThread = nullptr;
        thread->deleteLater();
    });
    m_sendThread = thread;
    thread->start();
}

void KavroHIDManager::closeKavroReceiveDataThread()
{
    if (!m_receiveThread)
        return;
    // Both stop marks are set before the wake-up; a thread woken first could begin another read
    // and keep wait() from returning.
    m_receiveThread->setStop(true);
    m_receiveThread->requestInterruption();
    // a read already waiting returns without data; one not yet waiting finds the wake-up set
    m_deviceManager->WakeRead();
    m_receiveThread->wait();
}

void KavroHIDManager::closeKavroSendDataThread()
{
    m_frames.clear();
    if (!m_sendThread)
        return;
    m_sendThread->setStop(true);
    emit m_sendThread->stopRequested();
    m_sendThread->requestInterruption();
    QThread::msleep(kCloseSendPauseMs);
    m_sendThread->wait();
}

// Appends without clearing, so callers pass an empty list. Zero for both ids asks for all
// interfaces, and the maker's are picked by the vendor mark in the path.
void KavroHIDManager::getKavroHIDListPath(QList<QString> &paths)
{
    hid_device_info *devs = hid_enumerate(0, 0);
    for (hid_device_info *d = devs; d; d = d->next) {
        const QString path = QString::fromUtf8(d->path);
        if (path.contains(kVendorMark, Qt::CaseInsensitive))
            paths.append(path);
    }
    hid_free_enumeration(devs);
}

bool KavroHIDManager::disconnectDevice(int code)
{
    if (!m_deviceManager)
        return false;
    m_deviceManager->Disconnect(code);
    return true;
}

// Status 1 is a lost device; every status is passed on by signal. Clearing m_connectedPath here
// keeps the next onMonitorTimeout from reporting the same loss again.
void KavroHIDManager::onStatus(int status)
{
    if (status == 1 && m_connected) {
        qDebug() << "HID callback: device disconnected.";
        m_connected = false;
        m_connectedPath.clear();
        if (!m_monitorTimer->isActive()) {
            m_monitorTimer->start(quickScanIntervalMs);
            qDebug() << "Device disconnected, starting quick scan: 1000ms";
        }
    }
    qDebug() << "HID回调所在线程:" << QThread::currentThread();
    emit blockHidConnetStatus(status);
}

// While no device is connected the list is announced at every tick, changed or not. With one
// device listed and open, an unplug gives an empty found: the empty list is emitted, the quick
// interval set and the list stored, then the missing path clears the connection and emits status
// 1.
void KavroHIDManager::onMonitorTimeout()
{
    QList<QString> found;
    getKavroHIDListPath(found);
    if (m_connectedPath.isEmpty())
        qDebug() << "Timer detected none device is connected!!!";

    const bool changed = found != m_deviceList;
    if (changed || !m_connected) {
        qDebug() << "Device list changed - Before:" << m_deviceList.size() << "Now:" << found.size();
        emit deviceListChanged(found);
        if (found.size() < m_deviceList.size() && m_connected
            && m_monitorTimer->interval() != quickScanIntervalMs) {
            m_monitorTimer->setInterval(quickScanIntervalMs);
            qDebug() << "检测到设备被拔出，切换到快速扫描";
        }
        m_deviceList = found;
        if (!m_connected)
            return;
    }

    if (!m_connectedPath.isEmpty() && !found.contains(m_connectedPath, Qt::CaseInsensitive)) {
        qDebug() << "Timer detected device disconnected:" << m_connectedPath;
        m_connectedPath.clear();
        m_connected = false;
        m_monitorTimer->setInterval(quickScanIntervalMs);
        emit blockHidConnetStatus(1);
    }
}

void KavroHIDManager::sendThreadfun()
{
    if (m_frames.isEmpty())
        return;
    const QByteArray first = m_frames.first();
    if (first.isEmpty()) {
        qDebug() << "KavroHIDManager::sendThreadfun: an empty frame was dropped";
        m_frames.removeFirst();
        return;
    }
    // Byte 5 being 4 or 6, or byte 6 being 0x23, chooses kSlowFramePauseMs. The size checks guard
    // short frames: with 6 bytes only byte 5 is looked at.
    const bool slow = (first.size() > 5 && (first[5] == 4 || first[5] == 6)) || (first.size() > 6 && first[6] == 0x23);
    QThread::msleep(slow ? kSlowFramePauseMs : kFramePauseMs);
    const QByteArray padded = DCHidSendDataThread::paddedFrame(first);
    if (m_deviceManager->SendWithRetries(padded.constData()))
        m_frames.removeFirst();
    else
        m_frames.clear();
}

wchar_t *KavroHIDManager::getUsbPath(QString endpointId, wchar_t *&connectorId)
{
    // no audio endpoint topology to follow here
    connectorId = nullptr;
    qDebug() << "KavroHIDManager::getUsbPath: no device topology for endpoint" << endpointId;
    return nullptr;
}

void KavroHIDManager::getHidPath()
{
    wchar_t *connector = nullptr;
    getUsbPath(m_endpointId, connector);
    qDebug() << "ffffffff" << (connector ? QString::fromWCharArray(connector) : QString());

    // the first USB device of the maker, as the kernel lists it
    const QDir usb(kUsbDevicesFolder);
    for (const QString &name : usb.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = usb.filePath(name);
        // Text that is empty or not hex converts to 0, which is not the maker's id, so such
        // folders are passed over.
        if (readSysfsValue(folder, "idVendor").toUShort(nullptr, 16) != kVendorId)
            continue;
        const unsigned long busNumber = readSysfsValue(folder, "busnum").toULong();
        const unsigned long deviceNumber = readSysfsValue(folder, "devnum").toULong();
        qDebug() << "KavroHIDManager::getHidPath: USB device" << name << readSysfsValue(folder, "product")
                 << "bus" << busNumber << "device" << deviceNumber;
        // Packs the two numbers into one: bus 1, device 5 gives 0x105, or 261. USB device numbers
        // stop at 127, so they fit the low byte.
        EnumerateHidDevicesForDevInst((busNumber << 8) | deviceNumber);
        return;
    }
    qDebug() << "KavroHIDManager::getHidPath: no USB device of the maker present";
}

// devInst is only logged and does not narrow the list, which holds each interface of the maker.
void KavroHIDManager::EnumerateHidDevicesForDevInst(unsigned long devInst)
{
    // the HID interfaces of the maker that the HID layer offers
    QList<QString> paths;
    getKavroHIDListPath(paths);
    qDebug() << "KavroHIDManager::EnumerateHidDevicesForDevInst:" << devInst << paths.size() << "HID interfaces";
    if (!paths.isEmpty())
        qDebug() << "aaaaa" << paths.first();
}

} // namespace Parlox
