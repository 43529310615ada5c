// Requests about one plug-in outside a state list: open, close, a handle an editor loaded, an
// editor that closed; and what an open editor says about a plug-in.
#include "vstworkerisolated.h"

#include "chainorder.h"
#include "crashcontext.h"
#include "plugininstance.h"
#include "vsteditorqueries.h"
#include "vstparameterpreset.h"

#include <QDebug>
#include <QTimer>

// The return value tells whether the window is open, and the handle is a separate answer. It can
// be below 1 even with an open window, so callers that want to use it test both.
bool VstWorkerIsolated::editorOpen(const QString &path, qint64 *editorHandle) const
{
    *editorHandle = 0;
    if (!m_editors || !m_editors->isVstWindowOpen(path))
        return false;
    *editorHandle = m_editors->getVstHandle(path);
    return true;
}

// Converts the handles to the type that updataVstIdHash carries. Plug-ins that have left the order
// are included, because their handles are kept.
QHash<QString, qintptr> VstWorkerIsolated::handleHash(const VstChainSnapshot &chain) const
{
    QHash<QString, qintptr> handles;
    for (auto it = chain.handleByPath.begin(); it != chain.handleByPath.end(); ++it)
        handles.insert(it.key(), qintptr(it.value()));
    return handles;
}

// Finds a handle in this order: the open editor's, the one already recorded, a fresh load on the
// calling thread. The chain changes only through a published copy, and a failure returns before
// that, leaving the running chain as it was.
void VstWorkerIsolated::onOpenVstPlugin(qulonglong requestId, const QString &vstFilePath, int vstIndex)
{
    const QString &path = vstFilePath;
    if (!PluginInstance::fileExists(path)) {
        emit vstStateAck(path, -1);
        return;
    }
    // Remembered so that onCloseVstPlugin can recognise a close that was issued before this open;
    // 0 stands for a request without an id.
    if (requestId != 0)
        m_openRequestIds.insert(path, requestId);
    newFlushToken(path); // ends a silent flush of the plug-in
    CrashContext::instance()->setCurrentPluginPath(path);

    const VstChainSnapshotPtr current = snapshot();
    // The order has to be checked as well as the index: after a replay, a path that failed to load
    // is listed in indexByPath without being in the order, and must get another try here.
    if (current->indexByPath.contains(path) && current->indexByPath.value(path) == vstIndex && current->order.contains(path))
        return;

    // A published snapshot is left unchanged, as others may still hold it. The changes go into a
    // copy that replaces it as a whole.
    auto changed = std::make_shared<VstChainSnapshot>(*current);
    const auto chainIndex = [&changed](const QString &p) { return changed->indexByPath.value(p, 0); };
    // A closed plug-in loses its index but keeps its handle, so opening it again enters this
    // branch with a positive handle and skips the load.
    if (!current->indexByPath.contains(path) || current->handleByPath.value(path, 0) <= 0) {
        qint64 handle = current->handleByPath.value(path, 0);
        qint64 editorHandle = 0;
        // The editor's handle wins over the recorded one, so that the chain and the window work on
        // the same instance.
        const bool fromEditor = editorOpen(path, &editorHandle);
        if (fromEditor && editorHandle >= 1)
            handle = editorHandle;
        if (handle < 1) {
            writeCrashStage("before_loadPlugin");
            handle = PluginInstance::load(path);
            if (handle < 1) {
                qWarning() << "[PluginHostProcess:VstWorkerIsolated] Failed to load plugin:" << path;
                emit pluginError(path, QStringLiteral("Failed to load plugin"));
                emit vstStateAck(path, -1);
                return;
            }
            qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin loaded:" << path << "handle:" << handle;
        }
        // With an editor open the instance already holds its current settings, and restoring the
        // stored preset would overwrite them.
        if (!fromEditor)
            VstParameterPreset::instance()->restoreParameters(path, handle);
        changed->handleByPath.insert(path, handle);
        ChainOrder::insertByIndex(changed->order, path, vstIndex, chainIndex);
        changed->indexByPath.insert(path, vstIndex);
        // Published before the signals, so that whoever reacts to the acknowledgement already
        // finds the plug-in in the chain.
        publishSnapshot(changed);
        emit updataVstIdHash(handleHash(*changed));
        emit vstStateAck(path, 1);
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin opened:" << path << " VstId= " << handle;
    } else {
        // Index and handle are both known, so only the place in the chain is set, without a load
        // or a preset. A plug-in registered by onAddVstId with index -1 joins the chain this way.
        changed->indexByPath.insert(path, vstIndex);
        ChainOrder::insertByIndex(changed->order, path, vstIndex, chainIndex);
        publishSnapshot(changed);
        emit updataVstIdHash(handleHash(*changed));
        emit vstStateAck(path, 1);
    }
    if (!m_audioRunning)
        startAudioDevices();
}

// Takes the plug-in out of the chain but leaves it loaded, with its entry in handleByPath, so that
// opening it again is quick. Its parameters are saved and it is then fed silence to clear old
// sound.
void VstWorkerIsolated::onCloseVstPlugin(qulonglong requestId, const QString &vstFilePath, int)
{
    const QString &path = vstFilePath;
    qint64 editorHandle = 0;
    const bool windowOpen = editorOpen(path, &editorHandle);
    const VstChainSnapshotPtr current = snapshot();
    // Requests can arrive out of order. If open 7 has been handled and close 5 comes after it, the
    // close is older than the user's last wish and is dropped.
    if (requestId != 0 && m_openRequestIds.value(path, 0) > requestId && current->order.contains(path)) {
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Skip outdated close plugin request." << "path=" << path
                 << "closeRequestId=" << requestId << "latestOpenRequestId=" << m_openRequestIds.value(path);
        return;
    }
    if (!current->handleByPath.contains(path)) {
        emit vstStateAck(path, 0);
        return;
    }
    const qint64 handle = current->handleByPath.value(path);
    if (handle > 0)
        VstParameterPreset::instance()->saveParametersInBackground(path, handle);
    auto changed = std::make_shared<VstChainSnapshot>(*current);
    changed->order.removeOne(path);
    changed->indexByPath.remove(path);
    // The order without the plug-in must be published before the flush takes a step, because a
    // step gives up when it finds the path in the current order.
    publishSnapshot(changed);
    if (handle > 0)
        flushPluginStateWithSilenceAsync(path, handle, current->channelStyle, newFlushToken(path));
    if (requestId != 0)
        m_openRequestIds.remove(path);
    if (windowOpen)
        qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin closed but window is open, handle kept:" << path;
    // Runs from the event loop, so the streams come down after this handler has finished and the
    // close is acknowledged.
    if (changed->order.isEmpty())
        QTimer::singleShot(0, this, &VstWorkerIsolated::stopAudioDevices);
    if (!changed->order.contains(path))
        emit vstStateAck(path, 0);
    qDebug() << "[PluginHostProcess:VstWorkerIsolated] Plugin closed:" << path << "(handle kept, removed from processing chain)";
}

// Registers a handle without giving the plug-in a place in the order, so it processes no audio
// yet. Index -1 marks that; a later open or state list finds the handle and needs no second load.
void VstWorkerIsolated::onAddVstId(const QString &path, qintptr vstId)
{
    if (path.isEmpty() || vstId <= 0)
        return;
    auto changed = std::make_shared<VstChainSnapshot>(*snapshot());
    changed->handleByPath.insert(path, qint64(vstId));
    changed->indexByPath.insert(path, -1);
    publishSnapshot(changed);
}

// An instance that the chain still uses must outlive its window. Removal is requested only if no
// path in the order has this handle.
void VstWorkerIsolated::onEditorClosed(qintptr vstId)
{
    const VstChainSnapshotPtr current = snapshot();
    for (const QString &path : current->order)
        if (current->handleByPath.value(path, 0) == qint64(vstId))
            return;
    emit removeVstPlugin(vstId);
}
