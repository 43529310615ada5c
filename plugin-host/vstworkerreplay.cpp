// Replaying a state list: the newest list after a short wait, what it lacks loaded on
// short-lived threads one plug-in at a time, and the new chain committed in one step.
#include "vstworkerisolated.h"

#include "chainorder.h"
#include "crashcapture.h"
#include "crashcontext.h"
#include "plugininstance.h"
#include "vstparameterpreset.h"
#include "vstworkerevents.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

#include <thread>

// Only stores the list; the work begins when the timer fires. A sequence number at or below the
// applied one belongs to a state already passed.
void VstWorkerIsolated::onVstStateListChanged(qulonglong dispatchSeq, const QHash<QString, int> &vstList)
{
    if (dispatchSeq <= m_appliedSeq) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] onVstStateListChanged skip stale dispatchSeq=" << dispatchSeq
                 << "applied=" << m_appliedSeq;
        return;
    }
    m_pending = true;
    m_dispatchSeq = dispatchSeq;
    m_pendingList = vstList;
    // A running timer is not restarted, so a steady stream of lists cannot put the replay off for
    // good. If lists 4, 5 and 6 arrive within one wait, only 6 is replayed.
    if (!m_replayTimer.isActive())
        m_replayTimer.start();
}

// Starts the stored list unless it is outdated or another replay is running.
void VstWorkerIsolated::applyDeferredVstState()
{
    if (!m_pending)
        return;
    if (m_appliedSeq >= m_dispatchSeq) {
        m_pending = false;
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] applyDeferredVstState skip stale dispatchSeq=" << m_dispatchSeq
                 << "applied=" << m_appliedSeq;
        return;
    }
    // Two replays would share the work list and its index, so this one waits and the timer asks
    // again.
    if (m_replayInProgress) {
        m_replayTimer.start(kReplayDelayMs);
        return;
    }
    // Cleared before the start: from here on the flag stands for a list that arrived during the
    // replay.
    m_pending = false;
    startReplay(m_dispatchSeq, m_pendingList);
}

// Called where a replay ends. A list that came in meanwhile has a higher number than the applied
// one and gets its own replay.
void VstWorkerIsolated::startTimerIfNewerPending()
{
    if (m_pending && m_appliedSeq < m_dispatchSeq && !m_replayTimer.isActive())
        m_replayTimer.start();
}

// Sorts the list into plug-ins that have a handle and plug-ins to be loaded, then starts the first
// step. The raised generation makes the results of earlier load threads recognisable as outdated.
void VstWorkerIsolated::startReplay(quint64 seq, const QHash<QString, int> &list)
{
    ++m_replayGeneration;
    m_replayInProgress = true;
    m_replaySeq = seq;
    m_targetList = list;
    m_workList.clear();
    m_loadedList.clear();
    m_workIndex = 0;

    const VstChainSnapshotPtr current = snapshot();
    for (auto it = list.begin(); it != list.end(); ++it) {
        const QString &path = it.key();
        const int index = it.value();
        // Only differences become work. With A at 0 and B at 1 in the chain, a list of A 0, B 2, C
        // 3 skips A, reuses B's handle for the new place, and loads C if it has no handle.
        if (current->indexByPath.contains(path) && current->indexByPath.value(path) == index)
            continue;
        qint64 handle = current->handleByPath.value(path, 0);
        qint64 editorHandle = 0;
        const bool fromEditor = editorOpen(path, &editorHandle);
        if (fromEditor && editorHandle >= 1)
            handle = editorHandle;
        if (handle > 0) {
            // The fourth value records whether an editor is open; if so, the preset is not
            // restored over its settings.
            m_workList.append({path, index, true, fromEditor, handle});
        } else if (!PluginInstance::fileExists(path)) {
            qWarning() << "[PluginHostProcess:VstWorkerIsolated] Plugin file not found:" << path;
            // A missing file is reported and left out of the work, but the rest of the list goes
            // on.
            emit pluginError(path, QStringLiteral("Plugin file not found"));
        } else {
            m_workList.append({path, index, false, fromEditor, 0});
        }
    }
    runNextStep();
}

// Handles the items with a handle in one go, then starts a thread for the next load and returns.
// onLoadDone moves the index on and leads back here, so a replay loads one plug-in at a time; past
// the last item it commits.
void VstWorkerIsolated::runNextStep()
{
    while (m_workIndex < m_workList.size() && m_workList.at(m_workIndex).reuse) {
        const WorkItem &item = m_workList.at(m_workIndex);
        if (!item.fromEditor)
            VstParameterPreset::instance()->restoreParameters(item.path, item.handle);
        m_loadedList.append({item.path, item.index, item.handle});
        ++m_workIndex;
    }
    if (m_workIndex >= m_workList.size()) {
        commitReplay();
        return;
    }

    // A copy, because the thread runs on after this call, when the work list may have been cleared
    // or refilled.
    const WorkItem item = m_workList.at(m_workIndex);
    writeCrashStage("before_loadPlugin");
    // The thread holds a weak reference instead of the worker itself, since a load can outlast the
    // worker. Generation and work index travel along so that onLoadDone can match the result to
    // its request.
    std::thread([self = std::weak_ptr<WeakReference>(m_self), item,
                 generation = m_replayGeneration, workIndex = m_workIndex] {
        CrashCapture::prepareThread();
        // a crash in the load names this thread's stage, whatever the worker has entered since
        CrashCapture::setThreadStage("before_loadPlugin");
        CrashContext::instance()->setCurrentPluginPath(item.path);
        const qint64 handle = PluginInstance::load(item.path);
        // the preset is read here too: the worker's thread carries the live audio
        if (handle > 0 && !item.fromEditor)
            VstParameterPreset::instance()->restoreParameters(item.path, handle);
        if (const auto reference = self.lock()) {
            // Held over both the test and the post, so the worker cannot be withdrawn between
            // them.
            QMutexLocker lock(&reference->mutex);
            if (reference->worker) {
                QCoreApplication::postEvent(reference->worker,
                                            new LoadDone(item.path, item.index, handle, generation, workIndex),
                                            Qt::HighEventPriority);
                // The handle now belongs to the posted event, and onLoadDone keeps or unloads it.
                return;
            }
        }
        // There is no worker left to take the handle, so the thread that loaded the plug-in
        // unloads it.
        if (handle > 0)
            PluginInstance::unload(item.path, handle);
    }).detach();
}

// Decides who owns the loaded handle: it joins m_loadedList if generation, index and item all
// match the step being waited for, and is unloaded otherwise.
void VstWorkerIsolated::onLoadDone(const LoadDone &done)
{
    // Also ends the running replay, without a commit, so it may be used only once the generation
    // is known to match.
    auto discard = [&] {
        if (done.handle > 0)
            PluginInstance::unload(done.path, done.handle);
        m_replayInProgress = false;
        startTimerIfNewerPending();
    };
    if (done.generation != m_replayGeneration) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] async load finished but session superseded, unloading"
                 << done.path << "id=" << done.handle;
        // a newer replay may be running: only its own results end it
        if (done.handle > 0)
            PluginInstance::unload(done.path, done.handle);
        return;
    }
    // The size is tested as well, since the item is read at this index next.
    if (done.workIndex != m_workIndex || done.workIndex >= m_workList.size()) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] async load work index mismatch, unloading" << done.path;
        discard();
        return;
    }
    const WorkItem &item = m_workList.at(m_workIndex);
    if (item.reuse || item.path != done.path || item.index != done.index) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] async load item mismatch, unloading" << done.path;
        discard();
        return;
    }

    // A failed load does not stop the replay: the error is reported and the other plug-ins are
    // still committed.
    if (done.handle > 0) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin loaded:" << done.path << "handle:" << done.handle;
        m_loadedList.append({done.path, done.index, done.handle});
    } else {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Failed to load plugin:" << done.path;
        emit pluginError(done.path, QStringLiteral("Failed to load plugin"));
    }
    ++m_workIndex;
    const qint64 generation = m_replayGeneration;
    // Going through the event loop lets other events in between two loads. A new replay may begin
    // there, hence the second look at the generation.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_replayGeneration) {
            runNextStep();
        } else {
            m_replayInProgress = false;
            startTimerIfNewerPending();
        }
    });
}

// Collects additions, moves and removals in one copy and publishes it once, so a reader of the
// chain sees the old chain or the new one but no half-finished state.
void VstWorkerIsolated::commitReplay()
{
    auto changed = std::make_shared<VstChainSnapshot>(*snapshot());
    // Paths about to be removed are still in the order while the loaded ones are inserted; they
    // have no index in the new list and get kMissingListIndex instead.
    const auto targetIndex = [this](const QString &path) { return m_targetList.value(path, kMissingListIndex); };
    for (const LoadedItem &loaded : std::as_const(m_loadedList)) {
        changed->handleByPath.insert(loaded.path, loaded.handle);
        ChainOrder::insertByIndex(changed->order, loaded.path, loaded.index, targetIndex);
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin added to m_VstIndexMap:" << loaded.path;
    }

    QList<LoadedItem> removed;
    // Loops over a copy, because the order itself is shortened on the way.
    for (const QString &path : QStringList(changed->order)) {
        if (m_targetList.contains(path))
            continue;
        changed->order.removeOne(path);
        // The handle stays in handleByPath: the plug-in leaves the order but remains loaded.
        removed.append({path, 0, changed->handleByPath.value(path, 0)});
    }
    for (const LoadedItem &gone : std::as_const(removed)) {
        if (gone.handle <= 0)
            continue;
        VstParameterPreset::instance()->saveParametersInBackground(gone.path, gone.handle);
        // Asked for before the new chain is published, yet the first step runs from the event loop
        // and so after it. A step run at once would still find the path in the order and cancel
        // itself.
        flushPluginStateWithSilenceAsync(gone.path, gone.handle, changed->channelStyle, newFlushToken(gone.path));
    }
    // a path that failed stays listed, so that the same list does not try it again
    changed->indexByPath = m_targetList;
    publishSnapshot(changed);

    for (const LoadedItem &loaded : std::as_const(m_loadedList)) {
        emit updataVstIdHash(handleHash(*changed));
        emit vstStateAck(loaded.path, 1);
    }
    for (const LoadedItem &gone : std::as_const(removed)) {
        qWarning() << "[PluginHostProcess:VstWorkerIsolated] Plugin removed from m_VstIndexMap:" << gone.path;
        emit vstStateAck(gone.path, 0);
    }

    // The streams run only for a list that names plug-ins. An empty one stops them, and the first
    // filled one starts them.
    if (m_targetList.isEmpty())
        stopAudioDevices();
    else if (!m_audioRunning)
        startAudioDevices();

    m_replayInProgress = false;
    // The number of the list replayed here, not the newest received. If 6 arrived while 5 was
    // loading, 5 becomes the applied one and the last call starts the timer for 6.
    m_appliedSeq = m_replaySeq;
    m_workList.clear();
    m_loadedList.clear();
    m_workIndex = 0;
    startTimerIfNewerPending();
}
