#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>

class VstParameterAccess;

// The host's plug-in parameter presets: every plug-in's parameter values per audio device, in
// "presets.json" of a folder per device under the application-data folder's "vst" folder.
// Saved before a plug-in is released, put back right after one is loaded. Used from the
// worker thread, the main thread and the threads that load plug-ins; several host processes
// may save into one folder. The file is written only under the file lock, never under the
// lock a restore takes, so a thread that restores never waits for a disk.
class VstParameterPreset : public QObject
{
    Q_OBJECT

public:
    static constexpr char kPresetFileName[] = "presets.json";
    // A file that does not parse is kept under its name plus this ending before a save.
    static constexpr char kBadFileSuffix[] = ".bad";
    // A larger (or not regular) preset file is not read, and so never replaced.
    static constexpr qint64 kMaxPresetFileBytes = 32 * 1024 * 1024;
    // A plain save first lets the background saves handed over before it land, this long at most.
    static constexpr int kBackgroundSaveWaitMs = 10000;

    // Made on first use (two threads calling at once get the same object), never deleted.
    static VstParameterPreset *instance();

    // Switches to another device's presets; the same name does nothing.
    void setDeviceName(const QString &name);
    bool restoreParameters(const QString &path, qint64 handle);
    bool saveParameters(const QString &path, qint64 handle);
    // For a real-time thread: reads the plug-in's values here and keeps them for the next
    // restore at once; the file is written by the presets' writer thread, in the order handed
    // over. False when there is nothing to hand over (no folder, no values).
    bool saveParametersInBackground(const QString &path, qint64 handle);
    // Returns when every background save handed over so far is written or has failed, or
    // after timeoutMs.
    bool waitForBackgroundSaves(int timeoutMs);

    // The folder of a device's presets: "vst" + "/" + the name made safe for a folder.
    static QString folderFor(const QString &deviceName);

    // Defaults to the VstHost library; tests hand in a fake plug-in.
    void setParameterAccess(VstParameterAccess *access);

private:
    VstParameterPreset();

    void initPresetDirectory();
    bool loadPresetFromFile(const QString &path, QList<float> &values, QString *directory);
    bool savePresetToFile(const QString &path, const QList<float> &values);
    bool writePresetFile(const QString &directory, const QString &path, const QList<float> &values);
    bool readParameters(const QString &path, qint64 handle, QList<float> *values);
    void runWriter();
    QString presetFilePath() const;

    struct PendingWrite
    {
        QString directory;
        QString path;
        QList<float> values;
    };

    std::mutex m_writeQueueMutex; // the queue and its counts
    std::condition_variable m_writeQueueChanged;
    std::deque<PendingWrite> m_writeQueue;
    quint64 m_writesQueued = 0;
    quint64 m_writesDone = 0;
    bool m_writerStarted = false;
    QMutex m_fileMutex; // one writer of the file at a time in this process

    QRecursiveMutex m_mutex; // the members below
    QString m_presetDirectory;
    QString m_deviceName;
    QHash<QString, QList<float>> m_presetCache;
    bool m_directoryReady = false;
    VstParameterAccess *m_access;
};
