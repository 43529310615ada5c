// The sound pad's channel ("Fx 1/2"): found in the effects-return list, its volumes and mutes
// driven from the sound pad widget into the device, and its levels kept apart from the mixer's.
#include "audioworker.h"
#include "mixerfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace MixerTestEnv;

namespace {

// Ids 16 and 17 are what the device must report as the left and right halves of "Fx 1/2";
// channelIsFoundAndReported checks the same two numbers on the record.
const Node kFx1{kVirtualIn, 16};
const Node kFx2{kVirtualIn, 17};
// Not part of the sound pad. Its route into the Stream mix shows whether the mixer's own routes
// were cleared or kept.
const Node kIn1{kPhysicalIn, 0};

// The sound pad channel's gains into one mix: left node into the left column, right into the right.
QList<quint32> padGains(const SimulatedDevice &device, bool isStream)
{
    // Only the two straight crosspoints are read, left to left and right to left + 1. What the
    // nodes feed crosswise does not show in this list.
    const quint32 left = isStream ? kStreamLeft : kChatLeft;
    return {mixGain(device, kFx1, left), mixGain(device, kFx2, left + 1)};
}

QList<quint32> both(quint32 gain) { return {gain, gain}; }

} // namespace

// Most tests run one real manager against a simulated device: startWith prepares the store and
// connects, the test calls the manager's sound pad slots, and the result is read back as gains on
// the device and as records in the store. The Mixer member is shared, so cleanup stops it after
// each test and data row.
class TstSoundPadChannel : public QObject
{
    Q_OBJECT

    Mixer mixer;

    void startWith(const QList<AudioChannelInfo> &stored, int audioMode = 0)
    {
        // The order matters: old configuration goes first, then the records are stored, and only
        // then does the mixer start, so that the connect already finds them.
        removeConfiguration();
        QVERIFY(storeBeforeConnect(stored, audioMode));
        QVERIFY(mixer.start());
    }

private slots:
    void initTestCase() { QVERIFY(Mixer::setUp()); }
    void cleanup() { mixer.stop(); }

    void channelIsFoundAndReported()
    {
        AudioChannelInfo pad = channelRecord("Fx 1/2");
        pad.streamGain = 40;
        pad.chatMute = true;
        pad.isLink = true;
        startWith({pad});
        // The stored record supplies the gains and flags set above, while ids 16 and 17 must match
        // the nodes of the device.
        const AudioChannelInfo found = mixer.manager->soundPadChannel();
        QCOMPARE(found.channelName, QString("Fx 1/2"));
        QCOMPARE(found.leftChannelId, 16);
        QCOMPARE(found.rightChannelId, 17);
        QVERIFY(found.isVirtual);

        QSignalSpy info(mixer.manager.get(), &AudioChannelManage::soundPadChannelInfoUpdated);
        QSignalSpy fx(mixer.manager.get(), &AudioChannelManage::fxChannelsUpdated);
        // The spies are created after the start, so what the connect itself emitted is not
        // counted. Parsing the cached device list again has to produce one fresh report of each
        // kind.
        mixer.manager->reparseCachedDevicesJson();
        QTRY_COMPARE(fx.count(), 1);
        QCOMPARE(info.count(), 1);
        // The map is compared as a whole, so a missing or additional key fails too. chatGain 100
        // is the value of a fader the record above never touched.
        const QVariantMap expected{{"streamGain", 40}, {"chatGain", 100},  {"streamMute", false},
                                   {"chatMute", true}, {"allMute", false}, {"isLink", true}};
        QCOMPARE(info.at(0).at(0).toMap(), expected);
    }

    void volumesReachTheChannel_data()
    {
        QTest::addColumn<bool>("isStream");
        QTest::newRow("Stream volume") << true;
        QTest::newRow("Chat volume") << false;
    }
    void volumesReachTheChannel()
    {
        QFETCH(bool, isStream);
        startWith({});
        AudioChannelManage &manager = *mixer.manager;
        // One body serves both rows: the flag picks the slot, and padGains with the negated flag
        // then watches the mix that must not move.
        const auto set = [&](int value) {
            isStream ? manager.onSoundpadStreamVolumeChanged(value) : manager.onSoundpadChatVolumeChanged(value);
        };

        mixer.device->clearRequestLog();
        set(30);
        QCOMPARE(padGains(*mixer.device, isStream), both(percentToGain(30)));
        // The other mix stays at its initial 100 percent, so one fader never moves both.
        QCOMPARE(padGains(*mixer.device, !isStream), both(percentToGain(100)));
        const QList<CrosspointWrite> writes = crosspointWrites(*mixer.device);
        // Exactly two writes, one per node: a volume change sends neither cross crosspoints nor
        // the other mix again.
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes.at(0).inId, kFx1.id); // left first
        QCOMPARE(writes.at(1).inId, kFx2.id);
        const AudioChannelInfo stored = store()->channel("Fx 1/2");
        QCOMPARE(isStream ? stored.streamGain : stored.chatGain, 30);

        // the same value again reaches nobody
        mixer.device->clearRequestLog();
        set(30);
        QVERIFY(crosspointWrites(*mixer.device).isEmpty());
    }

    void mutesReachTheChannel()
    {
        startWith({});
        AudioChannelManage &manager = *mixer.manager;
        // 60 differs from the default 100, so the unmute below proves that the fader value comes
        // back and not just some open gain.
        manager.onSoundpadStreamVolumeChanged(60);

        manager.onSoundpadStreamMuteStatusChanged(true);
        // A mute writes gain 0 to the device but leaves the stored fader alone, which is why 60
        // can return later.
        QCOMPARE(padGains(*mixer.device, true), both(0));
        QCOMPARE(padGains(*mixer.device, false), both(percentToGain(100)));
        QVERIFY(store()->channel("Fx 1/2").streamMute);
        manager.onSoundpadStreamMuteStatusChanged(false);
        QCOMPARE(padGains(*mixer.device, true), both(percentToGain(60)));

        // all mute on then off with Chat muted: Chat stays muted, Stream opens again
        manager.onSoundpadChatMuteStatusChanged(true);
        // All mute lies over the two single mutes and does not overwrite them. After it is lifted,
        // Stream returns to 60 and Chat stays at 0 because its own mute is still set.
        manager.onSoundpadAllMuteStatusChanged(true);
        QCOMPARE(padGains(*mixer.device, true), both(0));
        QCOMPARE(padGains(*mixer.device, false), both(0));
        QVERIFY(store()->channel("Fx 1/2").allMute);
        manager.onSoundpadAllMuteStatusChanged(false);
        QCOMPARE(padGains(*mixer.device, true), both(percentToGain(60)));
        QCOMPARE(padGains(*mixer.device, false), both(0));

        // under all mute the Stream toggle still acts as given
        manager.onSoundpadAllMuteStatusChanged(true);
        // The Stream mute is off at this point, so it is turned on first to make the second call a
        // real change. That call opens Stream at 60 although allMute stays true.
        manager.onSoundpadStreamMuteStatusChanged(true);
        manager.onSoundpadStreamMuteStatusChanged(false);
        QCOMPARE(padGains(*mixer.device, true), both(percentToGain(60)));
        QCOMPARE(mixer.manager->soundPadChannel().allMute, true);
    }

    void changesBeforeAnyDeviceAreIgnored()
    {
        removeConfiguration();
        // Started with no device, so the manager has no sound pad channel yet and answers with an
        // empty name and the default gain of 100.
        QVERIFY(mixer.start(false));
        mixer.manager->onSoundpadStreamVolumeChanged(30);
        mixer.manager->onSoundpadAllMuteStatusChanged(true);
        QVERIFY(mixer.manager->soundPadChannel().channelName.isEmpty());
        QCOMPARE(mixer.manager->soundPadChannel().streamGain, 100);

        // The earlier changes must be dropped, not kept for later: once the device arrives, the
        // fader is at 100 and all mute is off.
        QVERIFY(mixer.plugAndWait());
        QCOMPARE(mixer.manager->soundPadChannel().streamGain, 100);
        QCOMPARE(mixer.manager->soundPadChannel().allMute, false);
        QCOMPARE(padGains(*mixer.device, true), both(percentToGain(100)));
    }

    void levelsAreSplit()
    {
        startWith({});
        AudioChannelManage &manager = *mixer.manager;
        QSignalSpy pad(&manager, &AudioChannelManage::soundPadLevelUpdated);
        QSignalSpy fx(&manager, &AudioChannelManage::fxLevelUpdated);
        // no event loop runs between these calls, so the worker's own reports stay queued
        manager.onLevelUpdated("Fx 1/2", 10, 20);
        manager.onLevelUpdated("Fx 3/4", 30, 40);
        manager.onLevelUpdated("Fx 5/6", 50, 60);
        // "Fx 1/2" goes out on the pad's signal, which carries just the two levels. The other two
        // pairs use the effects signal, which names its channel first.
        QCOMPARE(pad.count(), 1);
        QCOMPARE(pad.at(0), QVariantList({10.0, 20.0}));
        QCOMPARE(fx.count(), 2);
        QCOMPARE(fx.at(0), QVariantList({"Fx 3/4", 30.0, 40.0}));
        QCOMPARE(fx.at(1).at(0).toString(), QString("Fx 5/6"));

        // the device's own report of the channel
        mixer.device->setLevel(false, kFx1.type, kFx1.id, -3000);
        // The report comes through the worker, hence the waiting check. Only the left node got a
        // level, so -3000 reads as 50 on the left and the right stays 0. The last entry is
        // compared because other reports may arrive before it.
        QTRY_VERIFY(!pad.isEmpty() && pad.last() == QVariantList({50.0, 0.0}));
        for (const QVariantList &report : std::as_const(fx))
            QVERIFY(report.at(0).toString() != QLatin1String("Fx 1/2"));
    }

    void outsideTheMixerOnlyTheSoundPadStaysRouted_data()
    {
        QTest::addColumn<int>("audioMode");
        QTest::addColumn<bool>("routeCleared");
        // The second column tells whether the input's route into the Stream mix is expected to
        // disappear in that mode.
        QTest::newRow("normal mode keeps the route") << 0 << false;
        QTest::newRow("DAW mode clears it") << 1 << true;
        QTest::newRow("mobile mode clears it") << 3 << true;
    }
    void outsideTheMixerOnlyTheSoundPadStaysRouted()
    {
        QFETCH(int, audioMode);
        QFETCH(bool, routeCleared);
        AudioChannelInfo pad = channelRecord("Fx 1/2");
        pad.streamGain = 40;
        pad.chatGain = 70;
        pad.chatMute = true;
        startWith({pad}, audioMode);

        // the sound pad's own state is on the device in every mode
        QCOMPARE(padGains(*mixer.device, true), both(percentToGain(40)));
        // Chat is 0 because of the stored mute, not because of the mode; its fader of 70 appears
        // once the mute is lifted below.
        QCOMPARE(padGains(*mixer.device, false), both(0));
        if (routeCleared) {
            // The clearing may finish after start has returned, so it is waited for. Only then is
            // the pad checked again, to show that the clearing passed it by.
            QTRY_COMPARE(mixGain(*mixer.device, kIn1, kStreamLeft), 0u);
            QCOMPARE(padGains(*mixer.device, true), both(percentToGain(40)));
            mixer.manager->onSoundpadChatMuteStatusChanged(false);
            // The pad can still be operated in these modes: lifting the mute brings the stored 70
            // to the device.
            QCOMPARE(padGains(*mixer.device, false), both(percentToGain(70)));
        } else {
            // That nothing happens cannot be waited for with a condition, so three level poll
            // periods pass before the route is checked for its unchanged 100 percent.
            QTest::qWait(3 * AudioWorker::kLevelPollIntervalMs);
            QCOMPARE(mixGain(*mixer.device, kIn1, kStreamLeft), percentToGain(100));
        }
    }

    void soundPadChannelRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isSoundPad");
        // The match is exact and case-sensitive: other effects pairs, a mono half and an input
        // with the same numbers are all refused.
        QTest::newRow("Fx 1/2") << "Fx 1/2" << true;
        QTest::newRow("Fx 3/4") << "Fx 3/4" << false;
        QTest::newRow("Fx 5/6") << "Fx 5/6" << false;
        QTest::newRow("Fx 3 alone") << "Fx 3" << false;
        QTest::newRow("In 1/2") << "In 1/2" << false;
        QTest::newRow("lower case fx 1/2") << "fx 1/2" << false;
    }
    void soundPadChannelRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, isSoundPad);
        QCOMPARE(AudioChannelManage::isSoundPadChannel(name), isSoundPad);
    }
};

// Runs with a core application and no GUI, which still supplies the event loop that the waiting
// checks need.
QTEST_GUILESS_MAIN(TstSoundPadChannel)
#include "tst_soundpadchannel.moc"
