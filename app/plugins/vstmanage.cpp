/*
 * Keeps the list of known plug-ins, sorts channels onto a pool of host proxies, and lets separate
 * worker processes test newly chosen files before they join the list. A stored list is filtered on
 * a detached thread, comes back through a locked queue, and is applied only if no newer request
 * was made. Chosen files go into a pending queue, are dealt out to at most kMaxValidationWorkers
 * processes, and each positive answer is saved, appended and announced. The list and its path
 * index must change together, because other methods use the index to find positions. Per-worker
 * maps keyed by the process hold its input, output and share until it ends.
 */
#include "vstmanage.h"

#include "configmanager.h"
#include "crashvstfile.h"
#include "programnames.h"
#include "vsthostproxy.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWindow>

#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr int kRestartAttempts = 5;
// These must match the keys hostKeyForChannel() returns, because a key missing from the pool makes
// hostForChannel() return null.
const char *const kHostKeys[] = {"in1", "in2", "otg"};

// Gives a path the form used in the queue and the list: trimmed, with forward slashes. Case is
// kept, so lookups in m_vstPathIndex are case-sensitive.
QString queuedPath(const QString &path)
{
    return QDir::fromNativeSeparators(path.trimmed());
}

// Folds case as well, so two spellings of one file count as the same validation. On Windows,
// "C:\Fx\Echo.DLL" and "c:/fx/echo.dll" both give "c:/fx/echo.dll".
QString validationKey(const QString &path)
{
    return queuedPath(path).toLower();
}

// Reads "currentVst" and clears it. A marker that cannot be opened or holds no JSON object
// counts as no crash and is left for the hosts' writers to replace.
QString takeCrashedPath()
{
    QString crashed;
    // Reading and clearing happen in one update, so a crash is reported to one caller only. If the
    // callback is not run, `crashed` stays empty, which callers take as no crash.
    CrashVstFile::updateExisting([&crashed](QJsonObject &marker) {
        crashed = marker.value(QLatin1String(CrashVstFile::kCurrentVst)).toString().trimmed();
        marker.insert(QLatin1String(CrashVstFile::kCurrentVst), QString());
        if (!marker.contains(QLatin1String(CrashVstFile::kCurrentStage)))
            marker.insert(QLatin1String(CrashVstFile::kCurrentStage), QString());
    });
    return crashed;
}

// Runs on a filter thread, so it works only on its arguments and touches neither the manager nor
// the configuration. Files that no longer exist are left out, and of entries with the same path
// the first one wins.
QList<VstInfo> filterStoredList(const QList<VstInfo> &stored, const QString &crashedPath)
{
    QList<VstInfo> list;
    QSet<QString> taken;
    for (VstInfo info : stored) {
        if (!QFileInfo::exists(info.vstFilePath) || taken.contains(info.vstFilePath))
            continue;
        taken.insert(info.vstFilePath);
        qWarning() << "[Velmorix:VstManage] initVstContainer vstPath:" << info.vstFilePath;
        qDebug() << "[Velmorix:VstManage] vstPath is " << info.vstFilePath;
        info.vstId = 0;
        // Only the entry that matches the crash marker is set to -1 here. Other states pass
        // through unchanged, so a plug-in stored as failed stays failed.
        if (!crashedPath.isEmpty() && crashedPath.compare(info.vstFilePath, Qt::CaseInsensitive) == 0)
            info.vstState = -1;
        info.vstView = false;
        list.append(info);
    }
    return list;
}

} // namespace

// Finished filter results wait here for the GUI thread. A filter thread stores its list and posts
// the call that takes it while holding the lock; the destructor clears `owner` under the same lock,
// so no thread posts to a manager that is going away, and a call already posted dies with it.
// The list crosses threads only under this lock (the posted call carries nothing).
struct VstManage::FilteredLists
{
    std::mutex lock;
    VstManage *owner = nullptr;
    // Each entry pairs the request number with its list, so the GUI thread can tell a late result
    // from the current one.
    QList<std::pair<quint64, QList<VstInfo>>> done;
};

VstManage::VstManage(QObject *parent)
    : QObject(parent)
    , m_filtered(std::make_shared<FilteredLists>())
{
    // No filter thread exists yet, so this write needs no lock.
    m_filtered->owner = this;
    registerVstInfoMetaTypes();
    connect(ConfigManager::instance(), &ConfigManager::initVstList, this, &VstManage::initVstContainer);
}

VstManage::~VstManage()
{
    {
        const std::lock_guard<std::mutex> locked(m_filtered->lock);
        m_filtered->owner = nullptr;
        m_filtered->done.clear();
    }
    // The proxies are also children of the manager, so they are destroyed with it at the latest;
    // stop() comes first, while they are still whole.
    for (VstHostProxy *proxy : std::as_const(m_hostPool)) {
        proxy->stop();
        proxy->deleteLater();
    }
    m_hostPool.clear();
    for (QProcess *worker : m_workerPaths.keys()) {
        // Disconnecting comes before the kill because waitForFinished() can emit finished(), and
        // its slot would change the maps during this loop. Each wait lasts at most one second, so
        // four running workers can hold up the exit for about four seconds.
        worker->disconnect(this);
        worker->kill();
        worker->waitForFinished(1000);
        worker->deleteLater();
    }
    m_workerOutput.clear();
    m_workerInput.clear();
    m_workerPaths.clear();
    m_pendingValidation.clear();
    m_validatingKeys.clear();
    m_runningWorkers = 0;
}

// Anything that is not a QWindow is ignored and the earlier window and handle stay in place.
// winId() creates the native window if it does not exist yet.
void VstManage::setMainWindow(QObject *window)
{
    auto *quickWindow = qobject_cast<QWindow *>(window);
    if (!quickWindow)
        return;
    if (m_mainWindow)
        disconnect(m_mainWindow, &QObject::destroyed, this, &VstManage::onMainWindowDestroyed);
    m_mainWindowHandle = quint64(quickWindow->winId());
    m_mainWindow = quickWindow;
    connect(quickWindow, &QObject::destroyed, this, &VstManage::onMainWindowDestroyed);
}

void VstManage::onMainWindowDestroyed()
{
    // No window of our own hangs on it; the handle stays as it was.
}

// Hosts are created at once, but the list is requested only when the event loop runs, after the
// caller has returned.
void VstManage::startUp()
{
    createHostPool();
    QTimer::singleShot(0, this, &VstManage::initVstContainer);
}

// Can be called again: an existing pool is kept and only the ready signal is repeated, so the
// hosts are not started twice.
void VstManage::createHostPool()
{
    if (!m_hostPool.isEmpty()) {
        emit hostPoolReady();
        return;
    }
    const QString hostProgram = QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kPluginHostProcess));
    for (const char *key : kHostKeys) {
        auto *proxy = new VstHostProxy(this);
        proxy->setHostExecutablePath(hostProgram);
        proxy->setAutoRestart(true);
        proxy->setMaxRestartAttempts(kRestartAttempts);
        // Connected before start() so that no restart is missed. After a restart the marker may
        // name the plug-in that brought the host down.
        connect(proxy, &VstHostProxy::hostRestarted, this, &VstManage::refreshCrashVstStateFromMarker);
        proxy->start();
        m_hostPool.insert(QLatin1String(key), proxy);
    }
    emit hostPoolReady();
}

// The order of the tests decides the result. "In 1/2" also contains "In" and a 2, so it must be
// caught before the "in2" test; "In 2" gives "in2", and "OTG In 2" gives "otg". The "In" test is
// case-sensitive, and any name that matches nothing falls back to "in1".
QString VstManage::hostKeyForChannel(const QString &channelName) const
{
    const QString name = channelName.trimmed();
    if (name.contains(QLatin1String("OTG"), Qt::CaseInsensitive))
        return QStringLiteral("otg");
    if (name.contains(QLatin1String("1/2")))
        return QStringLiteral("in1");
    if (name.contains(QLatin1String("In")) && name.contains(QLatin1Char('2')))
        return QStringLiteral("in2");
    return QStringLiteral("in1");
}

// Returns null until createHostPool() has filled the pool, so callers must check. The manager
// keeps ownership of the proxy.
VstHostProxy *VstManage::hostForChannel(const QString &channelName) const
{
    return m_hostPool.value(hostKeyForChannel(channelName), nullptr);
}

void VstManage::closeAllVstPopups(QString channelName)
{
    emit closeAllVstPopupsRequested(channelName);
}

void VstManage::closeVstEditorHost()
{
    for (VstHostProxy *proxy : std::as_const(m_hostPool))
        proxy->onCloseVstEditorView();
}

// An empty name also asks for the popups to be closed, with no channel named. The editors are
// closed for any name.
void VstManage::onConnectDeviceChanged(QString deviceName)
{
    if (deviceName.isEmpty())
        emit closeAllVstPopupsRequested(QString());
    closeVstEditorHost();
}

// ---- the list

void VstManage::initVstContainer()
{
    // The marker and the stored list are read here, on the calling thread, so the filter thread
    // gets plain copies. Taking the marker also clears it, so the crash path lives on only in this
    // request.
    const QString crashedPath = takeCrashedPath();
    const QList<VstInfo> stored = ConfigManager::instance()->vstList();
    const quint64 request = ++m_listRequest;
    // The thread captures the shared state and not `this`, so the lock and the queue outlive a
    // manager destroyed while filtering is still going on.
    std::thread([filtered = m_filtered, stored, crashedPath, request] {
        if (listFilterGate)
            listFilterGate(request);
        QList<VstInfo> list = filterStoredList(stored, crashedPath);
        const std::lock_guard<std::mutex> locked(filtered->lock);
        if (!filtered->owner)
            return;
        // A queue that is not empty means a call is already on its way. If two threads finish
        // before the GUI thread gets to run, the second only appends and the one call takes both
        // lists.
        const bool posted = !filtered->done.isEmpty(); // one call takes every waiting list
        filtered->done.append({request, std::move(list)});
        if (!posted)
            QMetaObject::invokeMethod(filtered->owner, "takeFilteredLists", Qt::QueuedConnection);
    }).detach();
}

// The lists are swapped out under the lock and applied after it is released, so filter threads do
// not wait while signal receivers run.
void VstManage::takeFilteredLists()
{
    QList<std::pair<quint64, QList<VstInfo>>> done;
    {
        const std::lock_guard<std::mutex> locked(m_filtered->lock);
        done.swap(m_filtered->done);
    }
    for (const auto &[request, list] : std::as_const(done))
        applyFilteredList(request, list);
}

void VstManage::applyFilteredList(quint64 request, const QList<VstInfo> &list)
{
    // An older request finishing late would bring back the list of a model no longer current.
    if (request != m_listRequest) {
        qDebug() << "[Velmorix:VstManage] dropping the result of an older list request" << request;
        return;
    }
    // The index is rebuilt from zero together with the list, so vstIndex, the position in
    // m_vstList and the value in m_vstPathIndex agree for each entry.
    m_vstList.clear();
    m_vstPathIndex.clear();
    for (VstInfo info : list) {
        info.vstIndex = int(m_vstList.size());
        if (info.vstState == -1) {
            ConfigManager::instance()->setVst(info.vstFilePath, info);
            qWarning() << "[Velmorix:VstManage] Marking plugin as failed from marker file:" << info.vstFilePath;
        }
        m_vstPathIndex.insert(info.vstFilePath, info.vstIndex);
        m_vstList.append(info);
    }
    emit vstListInited(m_vstList);
}

// Marks the plug-in named by the marker as failed after a host restart. The marker is cleared even
// when the path is unknown here. An entry already at -1 ends the call early, so nothing is saved
// or announced again; otherwise the whole list is sent out once more.
void VstManage::refreshCrashVstStateFromMarker()
{
    const QString path = takeCrashedPath();
    if (path.isEmpty() || !m_vstPathIndex.contains(path))
        return;
    const int position = m_vstPathIndex.value(path);
    if (position < 0 || position >= m_vstList.size())
        return;
    VstInfo &info = m_vstList[position];
    if (info.vstState == -1)
        return;
    info.vstState = -1;
    ConfigManager::instance()->setVst(path, info);
    qWarning() << "[Velmorix:VstManage] host restarted, mark crash vst to -1:" << path;
    emit vstListInited(m_vstList);
}

// Needed after a removal because later entries move up: taking B out of A, B, C moves C from
// position 2 to 1, while the index would still say 2.
void VstManage::rebuildPathIndex()
{
    m_vstPathIndex.clear();
    for (int i = 0; i < m_vstList.size(); ++i)
        m_vstPathIndex.insert(m_vstList.at(i).vstFilePath, i);
}

// The signal comes last, when the configuration, list and index no longer hold the path, so a
// receiver that asks for vstList() sees the new state. Unknown paths emit nothing.
void VstManage::onRemoveVst(QString path)
{
    if (path.isEmpty() || !m_vstPathIndex.contains(path))
        return;
    const int position = m_vstPathIndex.value(path);
    if (position < 0 || position >= m_vstList.size()) {
        qDebug() << "[Velmorix:VstManage] onRemoveVst is no exist-- " << path;
        return;
    }
    ConfigManager::instance()->removeVst(path);
    m_vstList.removeAt(position);
    rebuildPathIndex();
    emit removeVst(path);
}

// ---- adding plug-ins

void VstManage::setFileDialog(FileDialog dialog)
{
    // An empty function brings back the standard QFileDialog.
    m_fileDialog = std::move(dialog);
}

void VstManage::openVstFileDialog()
{
    QString folder = ConfigManager::instance()->lastVstDirectory();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString caption = tr("选择 VST 插件");
    const QString filter = QStringLiteral("VST Plugins (*.dll *.vst3 *.vst);;All Files (*.*)");
    const QStringList files = m_fileDialog ? m_fileDialog(caption, folder, filter)
                                           : QFileDialog::getOpenFileNames(nullptr, caption, folder, filter);
    // A cancelled dialog returns here, so the remembered folder changes only after a real choice.
    if (files.isEmpty())
        return;
    ConfigManager::instance()->setLastVstDirectory(QFileInfo(files.first()).absolutePath());
    enqueueValidationRequests(files);
}

// ---- validation

QString VstManage::validationWorkerPath() const
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/')
           + ProgramNames::programFileName(QString::fromLatin1(ProgramNames::kVstValidationWorker));
}

// Deferring to the event loop lets a worker's own signal handler finish before new workers start.
// Extra calls do no harm, since dispatching with an empty queue or no free slot returns at once.
void VstManage::scheduleDispatch()
{
    QTimer::singleShot(0, this, &VstManage::dispatchValidationWorkers);
}

// Skips files that are already listed, missing, or already under validation. The key is inserted
// as soon as a path is queued, so the same file given twice in one call is accepted once. It stays
// until a result arrives or the worker is given up.
void VstManage::enqueueValidationRequests(const QStringList &paths)
{
    int accepted = 0;
    for (const QString &chosen : paths) {
        const QString path = queuedPath(chosen);
        const QString key = validationKey(chosen);
        if (path.isEmpty() || m_vstPathIndex.contains(path) || m_validatingKeys.contains(key))
            continue;
        if (!QFileInfo::exists(path)) {
            qWarning() << "[Velmorix:VstManage] File does not exist:" << path;
            continue;
        }
        m_pendingValidation.append(path);
        m_validatingKeys.insert(key);
        ++accepted;
    }
    if (accepted == 0)
        return;
    qDebug() << "[Velmorix:VstManage] enqueueValidationRequests count=" << accepted;
    scheduleDispatch();
}

// Splits the whole queue over the workers that can start now, so nothing stays pending once a slot
// was free.
void VstManage::dispatchValidationWorkers()
{
    if (m_pendingValidation.isEmpty())
        return;
    const int free = qMax(0, kMaxValidationWorkers - m_runningWorkers);
    if (free == 0)
        return;
    const int start = int(qMin<qsizetype>(free, m_pendingValidation.size()));
    qDebug() << "[Velmorix:VstManage] dispatchValidationWorkers pending=" << m_pendingValidation.size()
             << "running=" << m_runningWorkers << "start=" << start;
    for (int i = 0; i < start; ++i) {
        const qsizetype remaining = m_pendingValidation.size();
        // This is the remaining count divided by the workers still to start, rounded up. With 10
        // paths and 4 free slots the shares are 3, 3, 2 and 2; the last worker divides by one and
        // takes all that is left.
        const qsizetype share = qMax<qsizetype>(1, (remaining + (start - i) - 1) / (start - i));
        const QStringList paths = m_pendingValidation.mid(0, share);
        m_pendingValidation.remove(0, qMin(share, remaining));
        if (!paths.isEmpty())
            startValidationWorker(paths);
    }
}

void VstManage::startValidationWorker(const QStringList &share)
{
    const QString program = validationWorkerPath();
    if (!QFileInfo::exists(program)) {
        qCritical() << "[Velmorix:VstManage] Validation worker not found:" << program;
        // Without the program the share is dropped, not queued again. Releasing the keys lets the
        // user choose the same files later.
        for (const QString &path : share)
            m_validatingKeys.remove(validationKey(path));
        return;
    }
    auto *worker = new QProcess(this);
    worker->setProgram(program);
    worker->setArguments({QStringLiteral("--stdin"), QStringLiteral("--parent-pid"),
                          QString::number(QCoreApplication::applicationPid())});
    // Results are parsed from standard output, so diagnostics must not be mixed into it.
    worker->setProcessChannelMode(QProcess::SeparateChannels);
    // Nobody reads its diagnostics.
    worker->setStandardErrorFile(QProcess::nullDevice());
    connect(worker, &QProcess::started, this, &VstManage::onValidationWorkerStarted);
    connect(worker, &QProcess::readyReadStandardOutput, this, &VstManage::onValidationWorkerOutput);
    connect(worker, &QProcess::errorOccurred, this, &VstManage::onValidationWorkerError);
    connect(worker, &QProcess::finished, this, &VstManage::onValidationWorkerFinished);

    QByteArray input;
    for (const QString &path : share)
        input += path.toUtf8() + '\n';
    // All bookkeeping is in place before start(), because the slots ignore a worker they cannot
    // find in these maps, and a start that fails would then never give its slot back.
    m_workerOutput.insert(worker, ValidationOutput());
    m_workerPaths.insert(worker, share);
    m_workerInput.insert(worker, input);
    ++m_runningWorkers;
    qDebug().noquote() << QStringLiteral("[Velmorix:VstManage] Starting validation worker for %1 paths:").arg(share.size()) << share;

    // A plug-in that hangs while loading must not hold the slot for good.
    auto *limit = new QTimer(worker);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, worker, [worker, share] {
        qWarning() << "[Velmorix:VstManage] Validation worker took too long, killing it; paths:" << share;
        worker->kill();
    });
    // The limit grows with the share: with the default timing, 3 paths give 30000 + 3 x 15000 =
    // 75000 ms.
    limit->start(validationTiming.baseLimitMs + validationTiming.perPathLimitMs * int(share.size()));

    worker->start(QIODevice::ReadWrite);
}

// Sends the paths, one per line, then closes the channel so the worker sees the end of its input.
// QProcess still delivers buffered data before closing, and take() makes sure the paths are sent
// once.
void VstManage::onValidationWorkerStarted()
{
    auto *worker = qobject_cast<QProcess *>(sender());
    if (!worker || !m_workerInput.contains(worker))
        return;
    worker->write(m_workerInput.take(worker));
    worker->closeWriteChannel();
}

void VstManage::onValidationWorkerOutput()
{
    auto *worker = qobject_cast<QProcess *>(sender());
    if (!worker || !m_workerOutput.contains(worker))
        return;
    int overLong = 0;
    // A chunk can end in the middle of a line, so each worker has its own buffer that hands back
    // complete lines and keeps the rest for the next read.
    const QList<QByteArray> lines = m_workerOutput[worker].append(worker->readAllStandardOutput(), &overLong);
    if (overLong > 0)
        qWarning() << "[Velmorix:VstManage] Validation worker output line longer than" << ValidationOutput::kMaxLineBytes
                   << "bytes, dropped";
    for (const QByteArray &line : lines) {
        // a result may end the worker's turn
        if (!m_workerOutput.contains(worker))
            return;
        handleValidationLine(worker, line, true);
    }
}

// Blank lines are skipped. The flag is false for the remainder left at exit, which may be a line
// cut short, so a parse failure there is not logged.
void VstManage::handleValidationLine(QProcess *worker, const QByteArray &rawLine, bool logInvalidJson)
{
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    const std::optional<ValidationOutput::Result> result = ValidationOutput::parseLine(line);
    if (!result) {
        if (logInvalidJson)
            qWarning() << "[Velmorix:VstManage] Validation worker returned invalid json:" << line;
        return;
    }
    handleValidationResult(worker, result->path, result->valid);
}

// Turns one answer into a list entry. The worker's share must still be in m_workerPaths, so this
// has to run before forgetWorker(). The new entry uses the path as the worker reported it, after
// normalising.
void VstManage::handleValidationResult(QProcess *worker, const QString &reported, bool valid)
{
    const QString path = queuedPath(reported);
    if (path.isEmpty())
        return;
    const QString key = validationKey(path);
    // A worker answers only for its own share.
    bool inShare = false;
    for (const QString &given : m_workerPaths.value(worker))
        inShare = inShare || validationKey(given) == key;
    if (!inShare) {
        qWarning() << "[Velmorix:VstManage] Validation worker reported a path it was not given, dropped:" << path;
        return;
    }
    // Released for a negative answer too, so a rejected file can be chosen and tested again.
    m_validatingKeys.remove(key);
    if (!valid) {
        qWarning() << "[Velmorix:VstManage] Invalid VST plugin:" << path;
        return;
    }
    // A repeated answer, or a list applied in the meantime, may already have brought this path in;
    // a second entry would break the one-position-per-path index.
    if (m_vstPathIndex.contains(path))
        return;
    VstInfo info;
    info.vstId = 0;
    info.vstName = QFileInfo(path).completeBaseName();
    info.vstFilePath = path;
    info.vstIndex = int(m_vstList.size());
    info.vstState = 0;
    info.vstView = false;
    m_vstList.append(info);
    m_vstPathIndex.insert(path, info.vstIndex);
    ConfigManager::instance()->setVst(path, info);
    emit vstListUpdated(info);
}

// Ends the bookkeeping for one worker and frees its slot. Paths still without an answer are
// released but not retried. Both callers first check m_workerPaths, and take() removes the entry
// here, so the running count drops once per worker even if more signals follow.
void VstManage::forgetWorker(QProcess *worker)
{
    m_workerOutput.remove(worker);
    m_workerInput.remove(worker);
    for (const QString &path : m_workerPaths.take(worker))
        m_validatingKeys.remove(validationKey(path));
    --m_runningWorkers;
    // Deletion is deferred because this runs inside a slot called by the worker itself.
    worker->deleteLater();
    scheduleDispatch();
}

void VstManage::onValidationWorkerError(QProcess::ProcessError error)
{
    auto *worker = qobject_cast<QProcess *>(sender());
    if (!worker || !m_workerPaths.contains(worker))
        return;
    qWarning() << "[Velmorix:VstManage] Validation worker process error:" << error << "message:" << worker->errorString();
    // A process that failed to start emits no finished signal, so it must be cleaned up here.
    // After a crash finished() still follows, and cleaning up now would lose output not yet read.
    if (error == QProcess::FailedToStart)
        forgetWorker(worker);
}

void VstManage::onValidationWorkerFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    auto *worker = qobject_cast<QProcess *>(sender());
    if (!worker || !m_workerPaths.contains(worker))
        return;
    if (m_workerOutput.contains(worker)) {
        // Lines not yet handled, then the last one, which may lack its line feed.
        ValidationOutput output = m_workerOutput.take(worker);
        int overLong = 0;
        const QList<QByteArray> lines = output.append(worker->readAllStandardOutput(), &overLong);
        if (overLong > 0)
            qWarning() << "[Velmorix:VstManage] Validation worker output line longer than"
                       << ValidationOutput::kMaxLineBytes << "bytes, dropped";
        for (const QByteArray &line : lines)
            handleValidationLine(worker, line, true);
        handleValidationLine(worker, output.rest(), false);
    }
    // An abnormal end is only logged. Plug-ins already reported as valid stay in the list, and the
    // unanswered ones are released below.
    if (exitStatus == QProcess::CrashExit || exitCode != 0)
        qWarning() << "[Velmorix:VstManage] Validation worker finished abnormally, exitCode=" << exitCode;
    forgetWorker(worker);
}
