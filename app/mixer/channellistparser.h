#pragma once

#include "audiochannelinfo.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class ConfigManager;

// Turns the driver library's channel list into the mixer's four strip lists, merged with the
// records of the configuration store, and collects the channel objects to send back to the
// device with the stored gains and mutes. Channels the store does not know yet are added to it
// with the device's values and are not sent back.
class ChannelListParser
{
public:
    struct Result
    {
        QList<AudioChannelInfo> hardware; // "In 1/2" (or "In 1", "In 2"), "OTG Input 1/2"
        QList<AudioChannelInfo> virtualChannels; // the Playback pairs
        QList<AudioChannelInfo> output; // "Stream Input", "Chat Input"
        QList<AudioChannelInfo> fx; // the effects returns
        QJsonArray routing; // channel objects carrying the stored gains and mutes, and
                            // "Loopback 1/2" with the values listed
        bool isBind = false; // "isBind" of the stored ASIO map
    };

    // Reads the text (a NUL ends it) with the store's records; warns about text that does not
    // parse and gives empty lists then.
    static Result parse(const QByteArray &text, ConfigManager *store);

    // The part from the first "[" to the last "]"; the whole text without such a pair.
    static QByteArray cut(const QByteArray &text);
    // "In 1/2" -> "In 1" (left) or "In 2" (right); empty for a name that is not such a pair.
    static QString monoName(const QString &pairName, bool left);
    // The record's gains and mutes into a channel object of the list.
    static void writeBack(QJsonObject &object, const AudioChannelInfo &record);
    // The stored record's user settings into the record; levels reset, solo recomputed.
    static void mergeStored(AudioChannelInfo &record, const ConfigManager &store);
};
