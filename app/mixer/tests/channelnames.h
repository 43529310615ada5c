#pragma once

#include "audiochannelinfo.h"

#include <QStringList>

namespace MixerTestEnv {

// The channel names of a list, in order.
inline QStringList names(const QList<AudioChannelInfo> &list)
{
    QStringList result;
    for (const AudioChannelInfo &info : list)
        result << info.channelName;
    return result;
}

} // namespace MixerTestEnv
