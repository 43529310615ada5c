#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

class VstParameterAccess;

// The host's plug-in parameter presets: every plug-in's parameter values per audio device, in
// "presets.json" of a folder per device under the application-data folder's "vst" folder.
// Saved before a plug-in is released, put back right after one is loaded. Used from the
// worker thread and the main thread; several host processes may save into one folder.
class VstParameterPreset : public QObject
{
    Q_OBJECT

public:
    static constexpr char kPresetFileName[] = "presets.json";
    // A file that does not parse is kept under its name plus this ending before a save.
    static constexpr char kBadFileSuffix[] = ".bad";
    // A larger (or not regular) preset file is not read, and so never replaced.
    static constexpr qint64 kMaxPresetFileBytes = 32 * 1024 * 1024;

    // Made on first use (two threads calling at once get the same object), never deleted.
    static VstParameterPreset *instance();

    // Switches to another device's presets; the same name does nothing.
    void setDeviceName(const QString &name);
    bool restoreParameters(const QString &path, qint64 handle);
    bool saveParameters(const QString &path, qint64 handle);

    // The folder of a device's presets: "vst" + "/" + the name made safe for a folder.
    static QString folderFor(const QString &deviceName);

    // Defaults to the VstHost library; tests hand in a fake plug-in.
    void setParameterAccess(VstParameterAccess *access);

private:
    VstParameterPreset();

    void initPresetDirectory();
    bool loadPresetFromFile(const QString &path, QList<float> &values);
    bool savePresetToFile(const QString &path, const QList<float> &values);
    QString presetFilePath() const;

    QRecursiveMutex m_mutex; // the members below and the writing of the file
    QString m_presetDirectory;
    QString m_deviceName;
    QHash<QString, QList<float>> m_presetCache;
    bool m_directoryReady = false;
    VstParameterAccess *m_access;
};
