#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// The worker's published plug-in chain. Immutable once published: a change copies the
// current snapshot, edits the copy and publishes it; readers keep the one they loaded.
struct VstChainSnapshot
{
    QStringList order;                   // active plug-ins in processing order
    QHash<QString, int> indexByPath;     // chain index of each active plug-in; -1: known through its editor only
    QHash<QString, qint64> handleByPath; // every plug-in instance the worker knows, active or not
    int channelStyle = 0;                // 2: stereo processing, otherwise mono
};

using VstChainSnapshotPtr = std::shared_ptr<const VstChainSnapshot>;
