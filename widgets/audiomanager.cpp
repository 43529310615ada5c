/*
 * Plays each preset through its own PadPlayer on an output that a worker thread finds by name. A
 * play request starts at once if the output is known and no search is running; otherwise it waits
 * in m_pendingPreset until onScanFinished. Output changes, seen by signal or by polling, and
 * stream failures lead to requestDeviceScan, which runs one search at a time. If a search ends
 * with another output than the one known at its start, playback stops. Once m_shutDown is set, no
 * search or playback starts.
 */
#include "audiomanager.h"

#include "padplayer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <utility>

using SoundPad::Preset;

namespace {

const QString kFxOutputName = QStringLiteral("Fx 1/2");

// The ids keep the order in which Qt lists the outputs. pollOutputs compares whole lists, so a
// mere change of order also counts as a change.
QList<QByteArray> outputIds()
{
    QList<QByteArray> ids;
    for (const QAudioDevice &device : QMediaDevices::audioOutputs())
        ids.append(device.id());
    return ids;
}

} // namespace

void AudioDeviceScanWorker::scanFxOutputDevice()
{
    // The first match wins, and the name may be any part of the description: "fx 1/2 (USB)" would
    // match too.
    for (const QAudioDevice &device : QMediaDevices::audioOutputs()) {
        if (device.description().contains(kFxOutputName, Qt::CaseInsensitive)) {
            emit scanFinished(true, device);
            return;
        }
    }
    // A search without a match must answer as well: onScanFinished is what clears
    // m_scanInProgress, and until then further requests are only noted.
    emit scanFinished(false, QAudioDevice());
}

AudioManager *AudioManager::instance()
{
    // Built on the first call. The application object has to exist by then, because the
    // constructor ties shutdown to aboutToQuit only if it finds one.
    static AudioManager manager;
    return &manager;
}

AudioManager::AudioManager()
{
    // scanFinished crosses threads, so Qt has to copy its QAudioDevice argument into a queued
    // event, which needs a registered type.
    qRegisterMetaType<QAudioDevice>("QAudioDevice");
    m_scanThread = new QThread(this);
    // Without a parent, since Qt refuses to move an object that has one to another thread. That is
    // why stopScanThread deletes it by hand.
    m_scanWorker = new AudioDeviceScanWorker;
    m_scanWorker->moveToThread(m_scanThread);
    // The two objects live in different threads, so both connections are queued: the search runs
    // in m_scanThread and its result arrives in the manager's thread.
    connect(this, &AudioManager::requestAudioDeviceScan, m_scanWorker, &AudioDeviceScanWorker::scanFxOutputDevice);
    connect(m_scanWorker, &AudioDeviceScanWorker::scanFinished, this, &AudioManager::onScanFinished);
    m_scanThread->start();

    m_deviceWatcher = new QMediaDevices(this);
    connect(m_deviceWatcher, &QMediaDevices::audioOutputsChanged, this, &AudioManager::requestDeviceScan);
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kOutputPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &AudioManager::pollOutputs);

    // the manager outlives the application object: end its Qt Multimedia and thread parts first
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AudioManager::shutdown);

    requestDeviceScan();
}

AudioManager::~AudioManager()
{
    stopScanThread();
}

// The worker is deleted here, after its thread has ended, and not by a deferred delete inside
// that thread: at exit this object may already be half destroyed while the thread still runs
// the worker's destructor, which reads this object's connections.
void AudioManager::stopScanThread()
{
    // Both shutdown and the destructor come here; the null pointer makes the second call do
    // nothing.
    if (!m_scanThread)
        return;
    // quit only asks the event loop to end. wait blocks until a search under way has returned, and
    // only then may the worker be deleted.
    m_scanThread->quit();
    m_scanThread->wait();
    delete m_scanWorker;
    m_scanWorker = nullptr;
    delete m_scanThread;
    m_scanThread = nullptr;
}

void AudioManager::shutdown()
{
    if (m_shutDown)
        return;
    // Set before any signal goes out, so that a listener which calls playPreset or
    // requestDeviceScan in response gets nowhere.
    m_shutDown = true;
    // deleted at once, not later: no event loop is left to run a deferred delete (and the event
    // processing inside a player's teardown may run one, which must not meet these players)
    const QHash<int, PadPlayer *> players = std::exchange(m_players, {});
    m_pausedPositions.clear();
    for (auto it = players.cbegin(); it != players.cend(); ++it) {
        // Cut first, so that nothing the player emits while it is destroyed reaches the handlers
        // here. The two signals below tell the listeners in its place.
        it.value()->disconnect(this);
        emit playbackStateChanged(it.key(), false);
        emit playbackProgressChanged(it.key(), 0.0);
        delete it.value();
    }
    m_playPending = false;
    m_pollTimer->stop();
    stopScanThread();
    delete m_deviceWatcher;
    m_deviceWatcher = nullptr;
}

void AudioManager::requestDeviceScan()
{
    if (!m_scanWorker || !m_scanThread || m_shutDown)
        return;
    // Requests during a search are merged: three of them set the same flag and lead to one further
    // search, started by onScanFinished.
    if (m_scanInProgress) {
        m_rescanRequested = true;
        return;
    }
    m_scanInProgress = true;
    // The id known at the start is kept for onScanFinished, which compares it with the result. It
    // is empty if no output was known.
    m_scanStartDeviceId = m_fxDevice.id();
    emit requestAudioDeviceScan();
}

void AudioManager::onScanFinished(bool found, QAudioDevice device)
{
    if (m_shutDown)
        return;
    // With "A" known before, finding "A" again leaves playback running, while finding "B" or
    // nothing stops it, because the players were created for "A". With nothing known before, there
    // is nothing to stop.
    const QByteArray previous = m_scanStartDeviceId;
    m_scanInProgress = false;
    if (found) {
        m_fxDevice = device;
        if (!previous.isEmpty() && previous != device.id())
            stopAll();
    } else {
        m_fxDevice = QAudioDevice();
        if (!previous.isEmpty())
            stopAll();
    }

    // A noted request goes first. m_playPending stays set meanwhile, so the waiting preset is
    // dealt with when that next search ends.
    if (m_rescanRequested) {
        m_rescanRequested = false;
        requestDeviceScan();
    } else if (m_playPending) {
        // The wait ends here either way: if the search found no output, the request is dropped and
        // not kept for a later device.
        m_playPending = false;
        if (!m_fxDevice.id().isEmpty())
            startPlayback(m_pendingPreset);
    }
}

void AudioManager::playPreset(const Preset &preset)
{
    if (!preset.isLocal || m_shutDown)
        return;
    if (!m_scanInProgress && !m_fxDevice.id().isEmpty()) {
        startPlayback(preset);
        return;
    }
    // There is room for one waiting request. If presets 3 and 5 are asked for during a search,
    // only 5 starts afterwards.
    m_pendingPreset = preset;
    m_playPending = true;
    if (!m_scanInProgress)
        requestDeviceScan();
}

void AudioManager::startPlayback(const Preset &preset)
{
    if (preset.audioFilePath.isEmpty())
        return;
    const int id = preset.id;
    if (!QFileInfo::exists(preset.audioFilePath)) {
        qWarning() << "[AudioManager] preset" << id << "not played: its file is missing:" << preset.audioFilePath;
        // A player left from an earlier start is given up too, so that the id has no player when
        // playbackFailed goes out.
        if (PadPlayer *player = m_players.value(id)) {
            player->stop();
            releasePlayer(id, player);
        }
        emit playbackStateChanged(id, false);
        emit playbackProgressChanged(id, 0.0);
        emit playbackFailed(id, Failure::FileMissing);
        return;
    }
    for (auto it = m_players.cbegin(); it != m_players.cend(); ++it)
        qDebug() << "##########key:" << it.key() << " ,value: " << it.value();

    PadPlayer *player = m_players.value(id);
    if (!player) {
        player = new PadPlayer(preset.audioFilePath, m_fxDevice);
        // Inserted before play is called, because the handlers below compare the map's entry with
        // their own player and ignore a player that is no longer the current one.
        m_players.insert(id, player);
        qDebug() << "current playback device is " << m_fxDevice.description();
        player->setVolume(m_outputVolume);

        // A looping player is kept at the end of its media. One that plays once is released before
        // the signal, so a listener that asks isPresetPlaying gets false, and the next start
        // builds a new player.
        connect(player, &PadPlayer::endOfMedia, this, [this, id, player] {
            if (player->loops() != 1 || m_players.value(id) != player)
                return;
            releasePlayer(id, player);
            emit playbackStateChanged(id, false);
        });
        connect(player, &PadPlayer::playbackStateChanged, this, [this, id](PadPlayer::State state) {
            emit playbackStateChanged(id, state == PadPlayer::State::Playing);
        });
        connect(player, &PadPlayer::positionChanged, this, [this, id, player](qint64 position) {
            // A duration of 0 gives the ratio 0 and avoids a division by zero; 1500 of 6000 gives
            // 0.25.
            const qint64 duration = player->duration();
            emit playbackProgressChanged(id, duration > 0 ? double(position) / double(duration) : 0.0);
        });
        connect(player, &PadPlayer::decodeFailed, this, [this, id, player] {
            if (m_players.value(id) != player)
                return;
            releasePlayer(id, player);
            emit playbackStateChanged(id, false);
            emit playbackProgressChanged(id, 0.0);
            emit playbackFailed(id, Failure::Undecodable);
        });
        // the output went away under the stream: the search tells whether it is gone for good
        connect(player, &PadPlayer::outputFailed, this, &AudioManager::requestDeviceScan);
        updatePolling();
    }
    // Set on every start and not just for a new player, since a reused one may have been started
    // with the other loop setting.
    player->setLoops(preset.isLoop ? PadPlayer::kInfinite : 1);

    qDebug() << "current playing preset isContinue state: " << preset.isContinue;
    if (!preset.isContinue) {
        qDebug() << "重头开始播放！！！";
        if (player->playbackState() != PadPlayer::State::Stopped)
            player->stop();
        // A restart also forgets the saved pause position; otherwise a later start with isContinue
        // could jump back to it.
        m_pausedPositions.remove(id);
        player->setPosition(0);
        player->play();
        return;
    }

    const PadPlayer::State state = player->playbackState();
    if (state == PadPlayer::State::Playing) {
        qDebug() << "is playing!!!!";
        return;
    }
    qDebug() << (state == PadPlayer::State::Paused ? "继续从暂停位置播放..." : "从停止状态继续播放...(StoppedState)");
    // take removes the entry, so a saved position is used for one resume. Without an entry the
    // player goes on from wherever it stands.
    if (m_pausedPositions.contains(id)) {
        const qint64 position = m_pausedPositions.take(id);
        qDebug() << "resume(setPosition, from stopped) ->" << position;
        player->setPosition(position);
    }
    player->play(); // last: a failure it reports releases the player
}

void AudioManager::releasePlayer(int presetId, PadPlayer *player)
{
    // Both maps are cleared first, so from here on lookups by id find nothing. Dropping the
    // connections keeps signals sent before the deferred delete from reaching the handlers.
    m_players.remove(presetId);
    m_pausedPositions.remove(presetId);
    player->disconnect(this);
    player->deleteLater(); // this runs inside one of its signals
    updatePolling();
}

void AudioManager::pausePreset(int presetId)
{
    PadPlayer *player = m_players.value(presetId);
    if (!player)
        return;
    qDebug() << "current paused preset id is: " << presetId;
    player->pause();
    // Read after pause, so that the saved position is the one where playback halted. A second
    // pause overwrites the first.
    m_pausedPositions.insert(presetId, player->position());
}

bool AudioManager::isPresetPlaying(int presetId) const
{
    const PadPlayer *player = m_players.value(presetId);
    return player && player->playbackState() == PadPlayer::State::Playing;
}

double AudioManager::presetProgress(int presetId) const
{
    const PadPlayer *player = m_players.value(presetId);
    if (!player || player->duration() <= 0)
        return 0.0;
    return double(player->position()) / double(player->duration());
}

void AudioManager::stopAll()
{
    // The loop runs over a copy and m_players is already empty, so a listener that starts a preset
    // from one of the signals below neither disturbs the loop nor has its new player stopped.
    const QHash<int, PadPlayer *> players = m_players;
    m_players.clear();
    for (auto it = players.cbegin(); it != players.cend(); ++it) {
        PadPlayer *player = it.value();
        // Disconnected before stop, so that the stop is reported once per preset, by the signals
        // below.
        player->disconnect(this);
        if (player->playbackState() != PadPlayer::State::Stopped)
            player->stop();
        player->deleteLater();
        m_pausedPositions.remove(it.key());
        emit playbackStateChanged(it.key(), false);
        emit playbackProgressChanged(it.key(), 0.0);
    }
    updatePolling();
}

void AudioManager::setVolume(int)
{
    // the pad's level in the mixes is the mixer's business: the outputs stay at full scale
    m_volume = 100;
    m_outputVolume = 1.0f;
    for (PadPlayer *player : std::as_const(m_players))
        player->setVolume(m_outputVolume);
}

void AudioManager::updatePolling()
{
    if (m_players.isEmpty() || m_shutDown) {
        m_pollTimer->stop();
    } else if (!m_pollTimer->isActive()) {
        // The list to compare with is taken only when the timer starts. Taking it again while
        // polling runs could swallow a change that happened since the last tick.
        m_polledOutputs = outputIds();
        m_pollTimer->start();
    }
}

void AudioManager::pollOutputs()
{
    const QList<QByteArray> now = outputIds();
    if (now == m_polledOutputs)
        return;
    // Stored before the search is requested, so one change leads to one request and not to one per
    // tick.
    m_polledOutputs = now;
    requestDeviceScan();
}
