#pragma once

#include <QHash>
#include <QString>

// Reads a channel's active plug-ins from the main application's configuration of a device
// model: path -> chain position (the place in the model's plug-in list sorted by "vstIndex").
// Remembers the last model and channel asked for, so that asking again reads no file.
class ActiveVstList
{
public:
    static constexpr char kConfigFileName[] = "KavroVelmorixConfig.json";
    // The main application refuses a larger file of its own; so does the host.
    static constexpr qint64 kMaxConfigBytes = 8 * 1024 * 1024;

    // The process's one memory, main thread only.
    static ActiveVstList *instance();

    bool load(const QString &deviceType, const QString &channelName, QHash<QString, int> &list);

    static QString configFilePath(const QString &deviceType);

    enum class Parse { Ok, NotJson, NoChannels, NoChannel };
    // The channel's active plug-ins in a configuration file's text; jsonError: the parse error code.
    static Parse parse(const QByteArray &json, const QString &channelName, QHash<QString, int> &list, int *jsonError);

private:
    QString m_deviceType;
    QString m_channelName;
    bool m_valid = false;
    QHash<QString, int> m_list;
};

inline bool loadActiveVstListFromConfig(const QString &deviceType, const QString &channelName, QHash<QString, int> &list)
{
    return ActiveVstList::instance()->load(deviceType, channelName, list);
}
