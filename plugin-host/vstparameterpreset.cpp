/*
 * Moves plug-in parameter values between loaded instances, a memory cache keyed by plug-in path,
 * and the current device's preset file. setDeviceName must have prepared a folder before a save is
 * accepted; it also refills the cache. A restore tries the cache first and the file second, then
 * sets the values by index. Both kinds of save read the plug-in on the calling thread and end in
 * writePresetFile, one directly, the other through a queue and a writer thread. Cache, queue and
 * file each have a lock of their own, and the plug-in is called with none of them held.
 */
#include "vstparameterpreset.h"

#include "appdatafolder.h"
#include "boundedfile.h"
#include "crashcontext.h"
#include "presetsfile.h"
#include "singleinstancelock.h"
#include "vstparameteraccess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr char kVstFolder[] = "/vst";
constexpr char kDefaultDeviceFolder[] = "default";
constexpr char kParameterPresetsKey[] = "presets";
constexpr char kUnsafeFolderCharacters[] = "<>:\"/\\|?*";

// "presets.json" when it is a regular file within its limit; a refused one is logged.
BoundedFile::Result readPresets(const QString &path)
{
    BoundedFile::Result file = BoundedFile::read(path, VstParameterPreset::kMaxPresetFileBytes);
    // A missing file is normal for a device that has no saved presets yet, so it passes without a
    // warning.
    if (file.status != BoundedFile::Status::Ok && file.status != BoundedFile::Status::Missing)
        qWarning() << "[VstParameterPreset] Preset file not read:" << path << file.error;
    return file;
}

int parameterCount(VstParameterAccess *access, const QString &path, qint64 handle)
{
    const PluginCallScope scope(path);
    return access->getParameterSize(handle);
}

} // namespace

VstParameterPreset::VstParameterPreset()
    : m_access(VstParameterAccess::library())
{
}

VstParameterPreset *VstParameterPreset::instance()
{
    // The object is leaked on purpose: the detached writer thread keeps using it, so no static
    // destructor may take it away at exit.
    static VstParameterPreset *const preset = new VstParameterPreset;
    return preset;
}

void VstParameterPreset::setParameterAccess(VstParameterAccess *access)
{
    // Takes effect with the next restore or save; one already under way goes on with the pointer
    // it copied under this mutex.
    QMutexLocker locker(&m_mutex);
    m_access = access ? access : VstParameterAccess::library();
}

// An empty name gives the "vst" folder itself. Otherwise outer blanks go first, then each inner
// blank or reserved character becomes "_": " Mic: A/B " ends as "Mic__A_B". A name of blanks alone
// is empty after trimming and becomes "default".
QString VstParameterPreset::folderFor(const QString &deviceName)
{
    const QString vstFolder = AppDataFolder::path() + QLatin1String(kVstFolder);
    if (deviceName.isEmpty())
        return vstFolder;
    QString safe = deviceName.trimmed();
    for (QChar &c : safe) {
        if (c == QLatin1Char(' ') || QLatin1String(kUnsafeFolderCharacters).contains(c))
            c = QLatin1Char('_');
    }
    if (safe.isEmpty())
        safe = QLatin1String(kDefaultDeviceFolder);
    return vstFolder + QLatin1Char('/') + safe;
}

QString VstParameterPreset::presetFilePath() const
{
    return m_presetDirectory + QLatin1Char('/') + QLatin1String(kPresetFileName);
}

void VstParameterPreset::setDeviceName(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    // The stored name starts out empty, so the folder stays unprepared, and saves are refused,
    // until a first name that is not empty arrives.
    if (name == m_deviceName)
        return;
    qDebug() << "[VstParameterPreset] Device name changed from" << m_deviceName << "to" << name;
    m_deviceName = name;
    // The old device's values and its ready flag go before the new folder is tried; if that folder
    // cannot be made, saves are refused instead of landing under the wrong device.
    m_presetCache.clear();
    m_directoryReady = false;
    // Locks m_mutex a second time on this thread, which works only because the mutex is recursive.
    initPresetDirectory();

    const QString filePath = presetFilePath();
    const BoundedFile::Result file = m_directoryReady ? readPresets(filePath) : BoundedFile::Result{};
    if (!file.ok()) {
        qDebug() << "[VstParameterPreset] Preset file does not exist yet:" << filePath;
        return;
    }
    QJsonObject root;
    QString error;
    if (!PresetsFile::parse(file.bytes, &root, &error)) {
        qWarning() << "[VstParameterPreset] Failed to parse preset file:" << error;
        return;
    }
    // Replaces the whole cache, so restores for this device normally need no further file read.
    m_presetCache = PresetsFile::allPresets(root);
    qDebug() << "[VstParameterPreset] Loaded" << m_presetCache.size() << "presets from disk";
}

void VstParameterPreset::initPresetDirectory()
{
    QMutexLocker locker(&m_mutex);
    // Set even when the folder cannot be created: loads and saves compare this path to notice that
    // the device changed while they were at the disk.
    m_presetDirectory = folderFor(m_deviceName);
    if (!QDir(m_presetDirectory).exists()) {
        if (!QDir().mkpath(m_presetDirectory)) {
            qWarning() << "[VstParameterPreset] Failed to create preset directory:" << m_presetDirectory;
            return;
        }
        qDebug() << "[VstParameterPreset] Created preset directory:" << m_presetDirectory;
    }
    m_directoryReady = true;
    qDebug() << "[VstParameterPreset] Preset directory initialized:" << m_presetDirectory << "for device:"
             << m_deviceName;
}

// True only when at least one value was set in the plug-in. The cached list is copied under the
// mutex, so a device switch during the restore cannot change the values being applied.
bool VstParameterPreset::restoreParameters(const QString &path, qint64 handle)
{
    if (path.isEmpty() || handle < 1) {
        qWarning() << "[VstParameterPreset] Invalid parameters for restoreParameters";
        return false;
    }
    QList<float> values;
    VstParameterAccess *access;
    {
        QMutexLocker locker(&m_mutex);
        values = m_presetCache.value(path);
        access = m_access;
    }
    // An empty list stands for "not cached"; the file is then asked, since another host process
    // may have saved a preset there after this one filled its cache.
    if (values.isEmpty()) {
        QString directory;
        if (!loadPresetFromFile(path, values, &directory)) {
            qDebug() << "[VstParameterPreset] No preset found for:" << path;
            return false;
        }
        QMutexLocker locker(&m_mutex);
        // not over another device's presets, nor over a save made while the file was read
        if (directory == m_presetDirectory && !m_presetCache.contains(path))
            m_presetCache.insert(path, values);
    }

    // the plug-in is called without the mutex
    const int count = parameterCount(access, path, handle);
    if (count <= 0) {
        qWarning() << "[VstParameterPreset] Plugin has no parameters:" << path;
        return false;
    }
    // Values are matched by index alone. With 10 saved and 8 current parameters the first 8 are
    // set and the mismatch is logged below; with 5 saved and 8 current, 5 are set and the last 3
    // keep what the plug-in has.
    const int n = std::min(count, int(values.size()));
    // Reached when the file has an entry for this plug-in but no values in it.
    if (n == 0) {
        qWarning() << "[VstParameterPreset] No parameters to restore for:" << path;
        return false;
    }
    {
        const PluginCallScope scope(path);
        for (int i = 0; i < n; ++i)
            access->setParameter(handle, i, values.at(i));
    }
    if (values.size() > count) {
        qWarning() << "[VstParameterPreset] Parameter count mismatch for:" << path << "saved:" << values.size()
                   << "current:" << count;
    }
    qDebug() << "[VstParameterPreset] Restored" << n << "parameters for:" << path;
    return true;
}

// Shared first half of both saves. True with an empty list means the plug-in has no parameters, so
// callers must check the list as well as the result.
bool VstParameterPreset::readParameters(const QString &path, qint64 handle, QList<float> *values)
{
    if (path.isEmpty() || handle < 1) {
        qWarning() << "[VstParameterPreset] Invalid parameters for saveParameters";
        return false;
    }
    VstParameterAccess *access;
    {
        QMutexLocker locker(&m_mutex);
        access = m_access;
    }
    const int count = parameterCount(access, path, handle);
    if (count < 1) {
        qDebug() << "[VstParameterPreset] Plugin has no parameters to save:" << path;
        return true; // nothing to save is no failure
    }
    values->reserve(count);
    // One scope spans the whole loop rather than being set up again for each parameter.
    const PluginCallScope scope(path);
    for (int i = 0; i < count; ++i)
        values->append(access->getParameter(handle, i));
    return true;
}

bool VstParameterPreset::saveParameters(const QString &path, qint64 handle)
{
    QList<float> values;
    // The values are read before the wait below, so they are those of the moment of the call.
    if (!readParameters(path, handle, &values))
        return false;
    if (values.isEmpty())
        return true;
    // what was handed over earlier lands first, so this save is never overwritten by older values
    waitForBackgroundSaves(kBackgroundSaveWaitMs);
    return savePresetToFile(path, values);
}

// Does no file access itself: the values go into the cache and a queue entry, and the result says
// only that they were handed over, not that they reached the disk.
bool VstParameterPreset::saveParametersInBackground(const QString &path, qint64 handle)
{
    QList<float> values;
    if (!readParameters(path, handle, &values) || values.isEmpty())
        return false;
    PendingWrite write;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_directoryReady) {
            qWarning() << "[VstParameterPreset] Cannot save preset: directory not initialized";
            return false;
        }
        // Cached before the write, so a plug-in reloaded straight away gets these values even if
        // the writer has not come to them yet.
        m_presetCache.insert(path, values);
        // The folder is stored with the entry: if the device changes before the writer gets here,
        // the values still go to the device they were read under.
        write = {m_presetDirectory, path, values};
    }
    {
        std::lock_guard lock(m_writeQueueMutex);
        m_writeQueue.push_back(std::move(write));
        ++m_writesQueued;
        // The thread starts with the first entry, and the flag, guarded by the queue's mutex,
        // keeps a second one from starting; a single writer is what preserves the order of the
        // queue.
        if (!m_writerStarted) {
            m_writerStarted = true;
            // lives as long as the process, like this object; waits while there is nothing to write
            std::thread([this] { runWriter(); }).detach();
        }
    }
    m_writeQueueChanged.notify_all();
    return true;
}

void VstParameterPreset::runWriter()
{
    std::unique_lock lock(m_writeQueueMutex);
    for (;;) {
        // The condition is tested before sleeping, so an entry queued before this thread first ran
        // is not missed.
        m_writeQueueChanged.wait(lock, [this] { return !m_writeQueue.empty(); });
        const PendingWrite write = std::move(m_writeQueue.front());
        m_writeQueue.pop_front();
        // Released during the write so that threads handing over values, or waiting with a
        // timeout, are not held up by the disk.
        lock.unlock();
        writePresetFile(write.directory, write.path, write.values);
        lock.lock();
        // Counted after the write and whatever its result; a failed write that was not counted
        // would leave waiters sitting until their timeout.
        ++m_writesDone;
        m_writeQueueChanged.notify_all();
    }
}

bool VstParameterPreset::waitForBackgroundSaves(int timeoutMs)
{
    std::unique_lock lock(m_writeQueueMutex);
    // The goal is fixed on entry. With 5 queued and 3 done it waits for the count to reach 5; a
    // sixth entry arriving meanwhile does not prolong the wait.
    const quint64 target = m_writesQueued;
    const bool done = m_writeQueueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                   [&] { return m_writesDone >= target; });
    if (!done)
        qWarning() << "[VstParameterPreset] Background preset saves still running after" << timeoutMs << "ms";
    return done;
}

// Reports the folder it read from through directory, so that the caller can tell whether the
// values still belong to the current device before caching them.
bool VstParameterPreset::loadPresetFromFile(const QString &path, QList<float> &values, QString *directory)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!m_directoryReady)
            return false;
        *directory = m_presetDirectory;
    }
    // read without the mutex: a restore or a save on the live thread never waits for the disk
    const BoundedFile::Result file = readPresets(*directory + QLatin1Char('/') + QLatin1String(kPresetFileName));
    if (!file.ok())
        return false;
    QJsonObject root;
    QString error;
    if (!PresetsFile::parse(file.bytes, &root, &error)) {
        qWarning() << "[VstParameterPreset] Failed to parse JSON:" << error;
        return false;
    }
    if (!PresetsFile::presetOf(root, path, &values))
        return false;
    qDebug() << "[VstParameterPreset] Loaded preset for:" << path << "parameters:" << values.size();
    return true;
}

// Writes first and caches only after success, the reverse of the background save. The mutex is
// released in between, so a restore can run while the file is written.
bool VstParameterPreset::savePresetToFile(const QString &path, const QList<float> &values)
{
    QString directory;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_directoryReady) {
            qWarning() << "[VstParameterPreset] Cannot save preset: directory not initialized";
            return false;
        }
        directory = m_presetDirectory;
    }
    if (!writePresetFile(directory, path, values))
        return false;
    QMutexLocker locker(&m_mutex);
    // The device may have been switched during the write; the cache then belongs to another folder
    // and must not receive these values.
    if (directory == m_presetDirectory)
        m_presetCache.insert(path, values);
    return true;
}

// Adds or replaces one plug-in's entry and leaves the rest of the file's content as it was. The
// process mutex is taken before the folder lock, so threads of this host queue up here and the
// folder lock is contended only between processes.
bool VstParameterPreset::writePresetFile(const QString &directory, const QString &path, const QList<float> &values)
{
    QMutexLocker fileLocker(&m_fileMutex);
    const QString filePath = directory + QLatin1Char('/') + QLatin1String(kPresetFileName);

    // Read, change and replace the file while holding the folder's lock, so that hosts saving
    // for the same device at once keep each other's presets; the kernel drops the lock of a
    // host that dies meanwhile.
    SingleInstanceLock folderLock(QLatin1String(kPresetFileName), directory);
    if (folderLock.lock() != SingleInstanceLock::State::Acquired) {
        qWarning() << "[VstParameterPreset] Failed to open file for writing:" << filePath << folderLock.errorString();
        return false;
    }

    QJsonObject root;
    const BoundedFile::Result existing = readPresets(filePath);
    if (existing.status != BoundedFile::Status::Missing) {
        if (!existing.ok()) {
            // never replace presets that could not even be read
            qWarning() << "[VstParameterPreset] Failed to open file for writing:" << filePath << existing.error;
            return false;
        }
        QString error;
        if (!PresetsFile::parse(existing.bytes, &root, &error)) {
            // kept aside rather than lost; the new file starts from this preset alone
            const QString badPath = filePath + QLatin1String(kBadFileSuffix);
            // QFile::rename does not overwrite an existing file, so an earlier kept copy has to go
            // first; only the latest damaged file is retained.
            QFile::remove(badPath);
            if (!QFile::rename(filePath, badPath))
                qWarning() << "[VstParameterPreset] Failed to keep the damaged file as" << badPath;
            root = QJsonObject();
        }
    }

    QJsonArray array;
    for (float value : values)
        array.append(double(value));
    // A missing "presets" key, or one that is not an object, yields an empty object, so a first
    // save needs no special case.
    QJsonObject presets = root.value(QLatin1String(kParameterPresetsKey)).toObject();
    presets.insert(path, array);
    root.insert(QLatin1String(kParameterPresetsKey), presets);

    // QSaveFile writes to a temporary file and replaces the target on commit, so a crash or a full
    // disk midway leaves the previous presets intact. Errors of the unchecked write below also
    // surface as a failed commit.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[VstParameterPreset] Failed to open file for writing:" << filePath;
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qWarning() << "[VstParameterPreset] Failed to open file for writing:" << filePath << file.errorString();
        return false;
    }
    qDebug() << "[VstParameterPreset] Saved preset for:" << path << "parameters:" << values.size();
    return true;
}
