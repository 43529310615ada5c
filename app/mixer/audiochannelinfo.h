#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One strip of the mixer: a hardware input, a virtual input, an output or a sound pad channel.
// Plain value; lists of it cross threads in queued signals.
struct AudioChannelInfo
{
    QString channelName;    // the driver's name, and the key in the configuration store
    QString bindAliasName;  // shown while two mono channels are bound
    QString leftAliasName;  // shown name (of the left half when bound)
    QString rightAliasName;
    QString recordingPath;  // carried through the store and the file only
    int leftChannelId = -1;
    int rightChannelId = -1; // -1 for a mono strip
    int streamGain = 100;    // percent 0..100
    int chatGain = 100;
    int outputGain = 100;
    bool allMute = false;
    bool streamMute = false;
    bool chatMute = false;
    bool isSolo = false;
    bool isVisible = true;
    bool isLink = false;
    bool isBind = false;
    bool isInput = false;
    bool isVirtual = false;
    double leftLevel = 0.0;  // percent 0..100
    double rightLevel = 0.0;
    QStringList processInfoList; // applications routed to the channel
    QStringList vstPlugsList;    // paths of the active plug-ins of its chain
};

Q_DECLARE_METATYPE(AudioChannelInfo)

// The record in the configuration file: every field under its own name. Reading starts from
// a default record; a missing or mistyped key reads as 0 for the gains (not 100), -1 for the
// ids, true for isVisible, false, empty or 0.0 for the rest. Never fails.
QJsonObject audioChannelInfoToJson(const AudioChannelInfo &info);
AudioChannelInfo audioChannelInfoFromJson(const QJsonObject &object);

// The form QML sees: the same keys and defaults without recordingPath, lists as variant lists.
QVariantMap audioChannelInfoToMap(const AudioChannelInfo &info);
AudioChannelInfo audioChannelInfoFromMap(const QVariantMap &map);

// Registers "AudioChannelInfo" and "QList<AudioChannelInfo>". Idempotent.
void registerAudioChannelInfoMetaType();
