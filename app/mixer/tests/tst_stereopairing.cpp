// Binding the two hardware inputs (and their effects returns) into stereo pairs and back: the
// naming helpers, the list operations with the store, and the switch against a simulated N6.
#include "channellistmodel.h"
#include "mixerfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace MixerTestEnv;

namespace {

// Even ids are left halves and odd ids right halves, here and for the effects returns. The
// crosspoint check in bindAndUnbindWithADevice relies on this.
const Node kIn1{kPhysicalIn, 0};
const Node kIn2{kPhysicalIn, 1};
const Node kOtgInLeft{kPhysicalIn, 2};
const Node kFx3{kVirtualIn, 18};
const Node kFx4{kVirtualIn, 19};

// A single input keeps its only id in the left field; the right one stays as channelRecord leaves
// it.
AudioChannelInfo mono(const QString &name, int id)
{
    AudioChannelInfo info = channelRecord(name);
    info.leftChannelId = id;
    return info;
}

// Having two ids does not make a record bound. "OTG Input 1/2" is stereo by nature and carries
// bound = false, so unbinding must leave it whole.
AudioChannelInfo stereo(const QString &name, int left, int right, bool bound)
{
    AudioChannelInfo info = channelRecord(name);
    info.leftChannelId = left;
    info.rightChannelId = right;
    info.isBind = bound;
    return info;
}

void forget(const QStringList &names)
{
    // The list operations read and write the store directly, so records left by an earlier row
    // would change the outcome of the next one.
    for (const QString &name : names)
        store()->removeChannel(name);
}

// Gains of the bound "In 1/2" into one mix: left input to the left column, right to the right.
QList<quint32> pairGains(const SimulatedDevice &device, bool isStream)
{
    // Meaningful only while bound. In mono each input also feeds the opposite column, which this
    // list does not show.
    const quint32 left = isStream ? kStreamLeft : kChatLeft;
    return {mixGain(device, kIn1, left), mixGain(device, kIn2, left + 1)};
}

} // namespace

// The tests climb in three steps: name rules alone, then the static bind and unbind functions on
// hand-made lists with the store, then setStereoBindStatus on a running mixer, often with a
// ChannelListModel making the changes a user would make. The store and the Mixer member are shared
// between tests, so each test first removes the records or the whole configuration it depends on.
class TstStereoPairing : public QObject
{
    Q_OBJECT

    Mixer mixer;

    void startWith(const QList<AudioChannelInfo> &stored)
    {
        removeConfiguration();
        QVERIFY(storeBeforeConnect(stored));
        QVERIFY(mixer.start());
    }

private slots:
    void initTestCase() { QVERIFY(Mixer::setUp()); }
    // Runs after every test and data row, including the pure name and list tests that never
    // started the mixer.
    void cleanup() { mixer.stop(); }

    void monoNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("In 1/2") << "In 1/2" << "In 1" << "In 2";
        QTest::newRow("Fx 3/4") << "Fx 3/4" << "Fx 3" << "Fx 4";
        QTest::newRow("a name with blanks") << "OTG Input 1/2" << "OTG Input 1" << "OTG Input 2";
        // A name that does not split into exactly two numbers after a blank gives an empty string
        // for both sides, not the name itself.
        QTest::newRow("a mono name") << "In 1" << "" << "";
        QTest::newRow("no blank") << "In1/2" << "" << "";
        QTest::newRow("three parts") << "In 1/2/3" << "" << "";
    }
    void monoNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QCOMPARE(AudioChannelManage::stereoChannelName(name, true), left);
        QCOMPARE(AudioChannelManage::stereoChannelName(name, false), right);
    }

    void pairNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pair");
        // The odd number is always the left half: 3 and 4 both give "3/4", and 10 gives "9/10".
        // Blanks around the name are trimmed, and a name that is already a pair or has no number
        // comes back unchanged.
        QTest::newRow("In 1") << "In 1" << "In 1/2";
        QTest::newRow("In 2") << "In 2" << "In 1/2";
        QTest::newRow("Fx 3") << "Fx 3" << "Fx 3/4";
        QTest::newRow("Fx 4") << "Fx 4" << "Fx 3/4";
        QTest::newRow("blanks around") << " In 2 " << "In 1/2";
        QTest::newRow("two digits") << "Fx 10" << "Fx 9/10";
        QTest::newRow("a pair stays") << "Fx 1/2" << "Fx 1/2";
        QTest::newRow("OTG pair stays") << "OTG Input 1/2" << "OTG Input 1/2";
        QTest::newRow("no digit stays") << "Stream Input" << "Stream Input";
    }
    void pairNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, pair);
        QCOMPARE(AudioChannelManage::stereoPairName(name), pair);
    }

    void bindingMonoRecords_data()
    {
        QTest::addColumn<QList<AudioChannelInfo>>("stored");
        QTest::addColumn<QList<AudioChannelInfo>>("channels");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("leftAlias");
        QTest::addColumn<QString>("rightAlias");
        QTest::addColumn<int>("streamGain");
        // True when the settings must come from the stored pair, false when they must come from
        // the "In 1" record in the list.
        QTest::addColumn<bool>("storedPairKept");

        // A bystander: it must pass through the bind with its name and its place in the list.
        const AudioChannelInfo otg = stereo("OTG Input 1/2", 2, 3, false);
        QTest::newRow("no stored pair") << QList<AudioChannelInfo>{}
                                        << QList<AudioChannelInfo>{mono("In 1", 0), mono("In 2", 1), otg}
                                        << QStringList{"In 1/2", "OTG Input 1/2"} << "In 1" << "In 2" << 100 << false;
        // The pair takes the row of whichever half comes first, but the sides follow the names: id
        // 0 is left although "In 1" stands last.
        QTest::newRow("In 2 before In 1 keeps its row, left is still In 1")
            << QList<AudioChannelInfo>{} << QList<AudioChannelInfo>{otg, mono("In 2", 1), mono("In 1", 0)}
            << QStringList{"OTG Input 1/2", "In 1/2"} << "In 1" << "In 2" << 100 << false;
        // Used in two rows. Alias "Vocal" and gain 30 show that the pair was built from "In 1".
        AudioChannelInfo vocal = mono("In 1", 0);
        vocal.leftAliasName = "Vocal";
        vocal.streamGain = 30;
        QTest::newRow("In 1's own alias and gains") << QList<AudioChannelInfo>{}
                                                    << QList<AudioChannelInfo>{vocal, mono("In 2", 1)}
                                                    << QStringList{"In 1/2"} << "Vocal" << "In 2" << 30 << false;
        // Ids 7 and 8 are deliberately stale. The settings of this record are kept, but the bound
        // pair must get ids 0 and 1 from the halves in the list.
        AudioChannelInfo pair = stereo("In 1/2", 7, 8, true);
        pair.leftAliasName = "Mic L";
        pair.rightAliasName = "Mic R";
        pair.streamGain = 20;
        QTest::newRow("a pair set up while bound keeps its settings")
            << QList<AudioChannelInfo>{pair} << QList<AudioChannelInfo>{mono("In 1", 0), mono("In 2", 1)}
            << QStringList{"In 1/2"} << "Mic L" << "Mic R" << 20 << true;
        // what the first connect stores before it splits the pair: the device's defaults
        AudioChannelInfo unsplit = mono("In 1/2", 0);
        QTest::newRow("the unsplit pair of the first connect gives way to In 1")
            << QList<AudioChannelInfo>{unsplit} << QList<AudioChannelInfo>{vocal, mono("In 2", 1)}
            << QStringList{"In 1/2"} << "Vocal" << "In 2" << 30 << false;
    }
    void bindingMonoRecords()
    {
        QFETCH(QList<AudioChannelInfo>, stored);
        QFETCH(QList<AudioChannelInfo>, channels);
        QFETCH(QStringList, names);
        QFETCH(QString, leftAlias);
        QFETCH(QString, rightAlias);
        QFETCH(int, streamGain);
        QFETCH(bool, storedPairKept);
        forget({"In 1/2", "In 1", "In 2"});
        for (const AudioChannelInfo &info : stored) {
            // Each stored record is also hidden and given a plug-in. The halves in the list have
            // neither, so these two fields reveal which source the pair was built from.
            AudioChannelInfo withPlugins = info;
            withPlugins.isVisible = false;
            withPlugins.vstPlugsList = QStringList{"/plugins/eq.so"};
            store()->setChannel(info.channelName, withPlugins);
        }

        // The last two arguments are the numbers of the left and the right half, so one function
        // serves "In 1" with "In 2" as well as "Fx 3" with "Fx 4".
        const QList<AudioChannelInfo> bound = AudioChannelManage::bindStereoChannels(channels, "1", "2");
        QCOMPARE(MixerTestEnv::names(bound), names);
        // The name check above has already proved that the pair is in the list, so the result of
        // find can be dereferenced.
        const AudioChannelInfo pair = *find(bound, "In 1/2");
        QCOMPARE(pair.leftChannelId, 0);
        QCOMPARE(pair.rightChannelId, 1);
        QVERIFY(pair.isBind);
        QCOMPARE(pair.leftAliasName, leftAlias);
        QCOMPARE(pair.rightAliasName, rightAlias);
        QCOMPARE(pair.streamGain, streamGain);
        // a stored pair also keeps its visibility and plug-ins
        QCOMPARE(pair.isVisible, !storedPairKept);
        QCOMPARE(pair.vstPlugsList.isEmpty(), !storedPairKept);
        // Binding also writes to the store: the record there now has the fresh ids and the bind
        // flag, whatever it held before.
        const AudioChannelInfo kept = store()->channel("In 1/2");
        QCOMPARE(kept.leftChannelId, 0);
        QCOMPARE(kept.rightChannelId, 1);
        QVERIFY(kept.isBind);
        QCOMPARE(kept.leftAliasName, leftAlias);
    }

    void bindingEffectsReturns()
    {
        // With no stored pair, the new one has to be made from the two mono returns.
        forget({"Fx 3/4"});
        const QList<AudioChannelInfo> fx{stereo("Fx 1/2", 16, 17, false), mono("Fx 3", 18), mono("Fx 4", 19),
                                         stereo("Fx 5/6", 20, 21, false)};
        const QList<AudioChannelInfo> bound = AudioChannelManage::bindStereoChannels(fx, "3", "4");
        QCOMPARE(names(bound), QStringList({"Fx 1/2", "Fx 3/4", "Fx 5/6"}));
        // "Fx 1/2" has both ids but is not one of the halves asked for, so it keeps them and is
        // not marked as bound.
        QCOMPARE(bound.at(0).rightChannelId, 17);
        QVERIFY(!bound.at(0).isBind);
        QCOMPARE(bound.at(1).leftChannelId, 18);
        QCOMPARE(bound.at(1).rightChannelId, 19);

        // a third record of a pair that is already bound is dropped
        const QList<AudioChannelInfo> again =
            AudioChannelManage::bindStereoChannels({stereo("In 1/2", 0, 1, true), mono("In 2", 1)}, "1", "2");
        QCOMPARE(names(again), QStringList({"In 1/2"}));
    }

    void unbindingAPair()
    {
        forget({"In 1/2", "In 1", "In 2"});
        // Id 9 is stale on purpose. The alias and gain of this record must survive the split,
        // while the id must become the pair's right id, 1.
        AudioChannelInfo storedRight = mono("In 2", 9);
        storedRight.leftAliasName = "Guitar";
        storedRight.chatGain = 25;
        store()->setChannel("In 2", storedRight);
        AudioChannelInfo pair = stereo("In 1/2", 0, 1, true);
        pair.rightAliasName = "Keys";
        // A level is a momentary reading, not a setting. It is non-zero here so that the reset to
        // 0 in the split half can be seen.
        pair.leftLevel = 50;
        pair.streamGain = 45;

        // Each bound pair is replaced in place by its two halves, left first. "Fx 1/2" is not
        // bound and stays one row.
        const QList<AudioChannelInfo> split =
            AudioChannelManage::unbindStereoChannels({stereo("Fx 1/2", 16, 17, false), pair});
        QCOMPARE(names(split), QStringList({"Fx 1/2", "In 1", "In 2"}));
        const AudioChannelInfo &left = split.at(1);
        const AudioChannelInfo &right = split.at(2);
        // no stored "In 1": a copy of the pair, named for its side
        QCOMPARE(left.leftChannelId, 0);
        QCOMPARE(left.rightChannelId, -1);
        QCOMPARE(left.leftAliasName, QString("In 1"));
        QCOMPARE(left.rightAliasName, QString());
        QCOMPARE(left.streamGain, 45);
        QCOMPARE(left.leftLevel, 0.0);
        QVERIFY(!left.isBind);
        // the stored "In 2", with the pair's right id
        QCOMPARE(right.leftChannelId, 1);
        QCOMPARE(right.rightChannelId, -1);
        QCOMPARE(right.leftAliasName, QString("Guitar"));
        QCOMPARE(right.chatGain, 25);
        // Both halves are written back, including "In 1", which had no record before the split.
        QCOMPARE(store()->channel("In 1").leftChannelId, 0);
        QCOMPARE(store()->channel("In 2").leftChannelId, 1);

        // without a stored right half the pair's right alias names it
        forget({"In 2"});
        const QList<AudioChannelInfo> again = AudioChannelManage::unbindStereoChannels({pair});
        QCOMPARE(again.at(1).leftAliasName, QString("Keys"));
    }

    void bindAndUnbindWithADevice()
    {
        // the pair's (as set up while bound) and the halves' own records
        AudioChannelInfo pair = stereo("In 1/2", 0, 1, true);
        // The pair has 40 and 60, "In 1" has 30 and "In 2" has no record, so each gain read later
        // tells which record it came from.
        pair.streamGain = 40;
        pair.chatGain = 60;
        AudioChannelInfo in1 = channelRecord("In 1");
        in1.streamGain = 30;
        startWith({pair, in1});
        AudioChannelManage &manager = *mixer.manager;
        ChannelListModel model;
        // Checks the model's signals and indexes at every change and reports a violation as a test
        // failure, which covers the row changes of both switches.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.connectHardwareChannelsUpdated(&manager);
        QSignalSpy hardware(&manager, &AudioChannelManage::hardwareChannelsUpdated);
        QSignalSpy fx(&manager, &AudioChannelManage::fxChannelsUpdated);
        QSignalSpy bindLists(&manager, &AudioChannelManage::bindChannelsUpdated);

        // other values on the device than in the records, so the re-apply shows
        manager.setInputChannelGain(0, false, 10, true);
        manager.setInputChannelGain(kOtgInLeft.id, false, 10, true);
        mixer.device->clearRequestLog();

        // The results are checked without waiting: lists, store, model and device must all be up
        // to date when this call returns.
        manager.setStereoBindStatus(true);
        QCOMPARE(names(manager.hardwareChannels()), QStringList({"In 1/2", "OTG Input 1/2"}));
        QCOMPARE(names(manager.fxChannels()), QStringList({"Fx 1/2", "Fx 3/4", "Fx 5/6"}));
        // One switch gives one signal of each kind, so views are not rebuilt repeatedly for a
        // single click.
        QCOMPARE(hardware.count(), 1);
        QCOMPARE(fx.count(), 1);
        QCOMPARE(bindLists.count(), 1);
        QVERIFY(store()->asioInfo().value("isBind").toBool());
        QCOMPARE(store()->channel("In 1/2").rightChannelId, 1);
        QCOMPARE(names(bindLists.at(0).at(0).value<QList<AudioChannelInfo>>()), names(manager.hardwareChannels()));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.get("In 1/2").value("isBind").toBool(), true);

        // the pair plays in stereo with its stored values; every hardware id got its values again
        QCOMPARE(pairGains(*mixer.device, true), QList<quint32>({percentToGain(40), percentToGain(40)}));
        QCOMPARE(pairGains(*mixer.device, false), QList<quint32>({percentToGain(60), percentToGain(60)}));
        // A mono input feeds both columns. Once bound, "In 1" must be gone from the right column,
        // otherwise the left microphone would still be heard on both sides.
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamRight), 0u);
        // "OTG Input 1/2" is not part of the bind, yet its gain of 10 from above is replaced by
        // its own 100, because the switch drives the whole hardware list again.
        QCOMPARE(mixGain(*mixer.device, kOtgInLeft, kStreamLeft), percentToGain(100));
        // the effects returns get only the stereo switch's cross crosspoints (zero), no values
        for (const Node node : {kFx3, kFx4}) {
            for (const CrosspointWrite &w : writesOf(*mixer.device, node)) {
                // The output must have the opposite parity to the node. For "Fx 3", id 18, 18 % 2
                // is 0, so only odd, right-hand outputs may be written; for "Fx 4", id 19, only
                // even ones.
                QCOMPARE(w.outId % 2, 1 - node.id % 2);
                QCOMPARE(w.gain, 0u);
            }
        }

        manager.setStereoBindStatus(false);
        QCOMPARE(names(manager.hardwareChannels()), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(names(manager.fxChannels()), QStringList({"Fx 1/2", "Fx 3", "Fx 4", "Fx 5/6"}));
        QCOMPARE(bindLists.count(), 2);
        QVERIFY(!store()->asioInfo().value("isBind").toBool());
        QCOMPARE(model.rowCount(), 3);
        // "In 1" returns with its own 30, not the pair's 40, as nothing was changed on the pair
        // while it was bound.
        QCOMPARE(model.get("In 1").value("streamGain").toInt(), 30);
        // mono again: In 1 feeds both sides
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamLeft), percentToGain(30));
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamRight), percentToGain(30));
        // "In 2" has no stored record and plays at the default 100, here in the Chat mix.
        QCOMPARE(mixGain(*mixer.device, kIn2, kChatRight), percentToGain(100));
    }

    void silentInputsStaySilentAfterTheSwitch_data()
    {
        QTest::addColumn<AudioChannelInfo>("flags");
        QTest::addColumn<bool>("silent");
        // Visible, unmuted and without plug-ins by default. Each of the other rows changes one
        // property, so a failure points to a single cause.
        AudioChannelInfo plain;
        AudioChannelInfo hidden = plain;
        hidden.isVisible = false;
        AudioChannelInfo allMuted = plain;
        allMuted.allMute = true;
        AudioChannelInfo processed = plain;
        processed.vstPlugsList = QStringList{"/plugins/gain.so"};
        QTest::newRow("a plain input plays") << plain << false;
        QTest::newRow("a hidden input") << hidden << true;
        QTest::newRow("an all-muted input") << allMuted << true;
        QTest::newRow("an input with plug-ins") << processed << true;
    }
    void silentInputsStaySilentAfterTheSwitch()
    {
        QFETCH(AudioChannelInfo, flags);
        QFETCH(bool, silent);
        // the stored pair and the stored left half carry the same flags
        AudioChannelInfo pair = flags;
        // The flags carry no name, so the same set is stored under both names. The pair must be
        // marked as bound, or it would not count as set up by the user.
        pair.channelName = "In 1/2";
        pair.isBind = true;
        AudioChannelInfo in1 = flags;
        in1.channelName = "In 1";
        startWith({pair, in1});
        // The same two values are expected for both mixes, since hiding, all mute and a chain each
        // silence the raw input in Stream and in Chat alike.
        const QList<quint32> expected(2, silent ? 0u : percentToGain(100));

        // The switch writes all hardware values again, which is the moment a silent input could
        // become audible if only its fader were considered.
        mixer.manager->setStereoBindStatus(true);
        QCOMPARE(pairGains(*mixer.device, true), expected);
        QCOMPARE(pairGains(*mixer.device, false), expected);

        mixer.manager->setStereoBindStatus(false);
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamLeft), expected.at(0));
        // After the unbind, "In 1" is mono and would feed the right column too, so a crosswise
        // crosspoint is checked as well.
        QCOMPARE(mixGain(*mixer.device, kIn1, kChatRight), expected.at(0));
        // In 2 played before the bind, and nothing changed on the pair
        QCOMPARE(mixGain(*mixer.device, kIn2, kChatRight), percentToGain(100));
    }

    // What the user set on the halves (on a fresh home, so the pair was never bound) survives
    // the bind; no bind or unbind makes audible what was muted or hidden.
    void bindingKeepsTheHalvesSettings_data()
    {
        // The second row adds a half that is silent in both mixes, which the pair has to express
        // without becoming hidden itself.
        QTest::addColumn<bool>("in2Hidden");
        QTest::newRow("In 1's Stream muted at 50, renamed") << false;
        QTest::newRow("and In 2 hidden") << true;
    }
    void bindingKeepsTheHalvesSettings()
    {
        QFETCH(bool, in2Hidden);
        // No stored pair exists, so the bind must build it from the strips as they stand after the
        // changes below.
        startWith({});
        ChannelListModel model;
        model.connectHardwareChannelsUpdated(mixer.manager.get());
        model.updateStreamVolume("In 1", 50);
        // The first flag selects the mix, true for Stream and false for Chat; the second is the
        // new mute state.
        model.updateInputMuteState("In 1", true, true);
        model.updateAliasName("In 1", "Vocal Mic");
        if (in2Hidden)
            model.updateVisibleState("In 2", false);
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamLeft), 0u);
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamRight), 0u);
        // With "In 2" hidden, the pair must be silent in Chat too, although "In 1" is open there.
        const quint32 chat = in2Hidden ? 0u : percentToGain(100);

        mixer.manager->setStereoBindStatus(true);
        const QVariantMap pair = model.get("In 1/2");
        QCOMPARE(pair.value("leftAliasName").toString(), QString("Vocal Mic"));
        QCOMPARE(pair.value("streamGain").toInt(), 50);
        QVERIFY(pair.value("streamMute").toBool());
        // The pair is muted in a mix as soon as one half is silent there. Stream is muted because
        // of "In 1"; a hidden "In 2" adds the Chat mute, while the pair itself stays visible so
        // that its strip can still be used.
        QCOMPARE(pair.value("chatMute").toBool(), in2Hidden);
        QVERIFY(pair.value("isVisible").toBool());
        QCOMPARE(pairGains(*mixer.device, true), QList<quint32>({0u, 0u}));
        QCOMPARE(pairGains(*mixer.device, false), QList<quint32>({chat, chat}));

        mixer.manager->setStereoBindStatus(false);
        const QVariantMap in1 = model.get("In 1");
        QCOMPARE(in1.value("leftAliasName").toString(), QString("Vocal Mic"));
        // The fader was at 50 before the bind and was not moved on the pair, so it belongs to "In
        // 1" alone; "In 2" is back at 100 below.
        QCOMPARE(in1.value("streamGain").toInt(), 50);
        QVERIFY(in1.value("streamMute").toBool());
        QCOMPARE(model.get("In 2").value("isVisible").toBool(), !in2Hidden);
        // each input as before the bind: the pair's mutes came from one half and stay there
        const quint32 in2 = in2Hidden ? 0u : percentToGain(100);
        // Mono again, so both columns are checked. The pair's Stream mute must not stick to "In
        // 2", which never had it.
        for (const quint32 column : {kStreamLeft, kStreamRight}) {
            QCOMPARE(mixGain(*mixer.device, kIn1, column), 0u);
            QCOMPARE(mixGain(*mixer.device, kIn2, column), in2);
        }
        // This holds in both rows: even when the hidden "In 2" had muted the pair's Chat, "In 1"
        // gets its open Chat back.
        QCOMPARE(mixGain(*mixer.device, kIn1, kChatLeft), percentToGain(100));
        QCOMPARE(mixGain(*mixer.device, kIn2, kChatRight), in2);
    }

    // Link then Unlink: each input gets back what it had before the Link, with what the user
    // changed on the pair meanwhile applied to both.
    void unlinkGivesEachInputItsOwnState_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("whileBound");
        // Stream and Chat percent into the mix, 0 when silent: In 1, then In 2
        QTest::addColumn<QList<int>>("after");
        // The list reads In 1 Stream, In 1 Chat, In 2 Stream, In 2 Chat. While bound, the pair's
        // Stream is muted for both; afterwards only "In 1" keeps that, giving 0, 100, 100, 100.
        QTest::newRow("In 1's Stream muted, nothing changed") << "in1 stream muted" << "" << QList<int>{0, 100, 100, 100};
        QTest::newRow("In 2 hidden, nothing changed") << "in2 hidden" << "" << QList<int>{100, 100, 0, 0};
        QTest::newRow("In 2 all-muted, nothing changed") << "in2 all-muted" << "" << QList<int>{100, 100, 0, 0};
        // The Chat mute was set on the pair itself, so both inputs keep it, while the Stream mute
        // still goes back to "In 1" only: 0, 0, 100, 0.
        QTest::newRow("In 1's Stream muted, the pair's Chat muted")
            << "in1 stream muted" << "chat muted" << QList<int>{0, 0, 100, 0};
        // Unmuting the pair is a change as well and overrides the mute "In 1" brought along, so
        // all four values are 100.
        QTest::newRow("In 1's Stream muted, the pair's Stream unmuted")
            << "in1 stream muted" << "stream unmuted" << QList<int>{100, 100, 100, 100};
        // A fader move applies to both inputs but lifts no mute: Chat is 40 on each, and the
        // Stream of "In 1" stays at 0.
        QTest::newRow("In 1's Stream muted, the pair's Chat fader at 40")
            << "in1 stream muted" << "chat at 40" << QList<int>{0, 40, 100, 40};
        // "In 2" was hidden before and "In 1" becomes hidden with the pair, so nothing is left to
        // hear.
        QTest::newRow("In 2 hidden, the pair hidden") << "in2 hidden" << "hidden" << QList<int>{0, 0, 0, 0};
    }
    void unlinkGivesEachInputItsOwnState()
    {
        QFETCH(QString, before);
        QFETCH(QString, whileBound);
        QFETCH(QList<int>, after);
        startWith({});
        ChannelListModel model;
        model.connectHardwareChannelsUpdated(mixer.manager.get());
        if (before == "in1 stream muted")
            model.updateInputMuteState("In 1", true, true);
        else if (before == "in2 hidden")
            model.updateVisibleState("In 2", false);
        else if (before == "in2 all-muted")
            model.updateAllMuteState("In 2", true);

        // The state set above has to be remembered per input at this point, since the pair holds
        // only one set of mutes and faders for both.
        mixer.manager->setStereoBindStatus(true);
        if (whileBound == "chat muted")
            model.updateInputMuteState("In 1/2", false, true);
        else if (whileBound == "stream unmuted")
            model.updateInputMuteState("In 1/2", true, false);
        else if (whileBound == "chat at 40")
            model.updateChatVolume("In 1/2", 40);
        else if (whileBound == "hidden")
            model.updateVisibleState("In 1/2", false);
        mixer.manager->setStereoBindStatus(false);

        // In the table 0 stands for silent, whether by mute, all mute or hiding; the device then
        // shows gain 0 whatever the fader says.
        const auto gainOf = [](int percent) { return percent == 0 ? 0u : percentToGain(percent); };
        // mono again: each input feeds both sides of each mix
        for (const quint32 side : {0u, 1u}) {
            QCOMPARE(mixGain(*mixer.device, kIn1, kStreamLeft + side), gainOf(after.at(0)));
            QCOMPARE(mixGain(*mixer.device, kIn1, kChatLeft + side), gainOf(after.at(1)));
            QCOMPARE(mixGain(*mixer.device, kIn2, kStreamLeft + side), gainOf(after.at(2)));
            QCOMPARE(mixGain(*mixer.device, kIn2, kChatLeft + side), gainOf(after.at(3)));
        }
        // and the store holds it: a restart keeps each input as it plays
        const AudioChannelInfo in2 = store()->channel("In 2");
        // Hiding and all mute silence both mixes without setting the single mutes, so they are
        // combined with streamMute and chatMute before comparing. For "in2 hidden" both sides are
        // true although neither single mute need be set.
        const bool in2Silent = !in2.isVisible || in2.allMute;
        QCOMPARE(in2Silent || in2.streamMute, after.at(2) == 0);
        QCOMPARE(in2Silent || in2.chatMute, after.at(3) == 0);
    }

    // The switch re-drives every hardware input from what the strips hold now: changes made
    // through the model after the device connected, not the values of connect time.
    void switchUsesTheStripsCurrentState_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("stream");
        QTest::addColumn<int>("chat");
        // The expected percentages apply before the switch, while bound and after unbinding. 0
        // means that the raw input is silent.
        QTest::newRow("a fader moved after connect") << "fader" << 25 << 100;
        QTest::newRow("hidden after connect") << "hide" << 0 << 0;
        QTest::newRow("a chain turned on after connect") << "chain" << 0 << 0;
    }
    void switchUsesTheStripsCurrentState()
    {
        QFETCH(QString, change);
        QFETCH(int, stream);
        QFETCH(int, chat);
        startWith({});
        ChannelListModel model;
        model.connectHardwareChannelsUpdated(mixer.manager.get());
        const QString otg = "OTG Input 1/2";
        // The fader is moved in every row. In the hide and chain rows, a gain of 25 or 100 after
        // the switch would therefore expose a value written without regard to the strip's state.
        model.updateStreamVolume(otg, 25);
        if (change == "hide") {
            model.updateVisibleState(otg, false);
        } else if (change == "chain") {
            // The plug-in list is stored before the chain is turned on, so the record already
            // names the chain when the state changes.
            store()->setChannelVstPlugsList(otg, {"/plugins/gain.so"});
            mixer.manager->setChannelVstState(otg, true);
        }
        const Node otgRight{kPhysicalIn, 3};
        const QList<quint32> expected{percentToGain(stream), percentToGain(stream), percentToGain(chat),
                                      percentToGain(chat)};
        // Reads the device afresh at each call, in the order of the expected list: Stream left and
        // right, then Chat left and right.
        const auto otgGains = [&] {
            return QList<quint32>{mixGain(*mixer.device, kOtgInLeft, kStreamLeft),
                                  mixGain(*mixer.device, otgRight, kStreamRight),
                                  mixGain(*mixer.device, kOtgInLeft, kChatLeft),
                                  mixGain(*mixer.device, otgRight, kChatRight)};
        };
        // Taken before the switch, so that a later difference can only come from the switch and
        // not from the change itself.
        QCOMPARE(otgGains(), expected);

        // This strip does not belong to the bound pair, but its values are written again in both
        // directions and must come out the same each time.
        mixer.manager->setStereoBindStatus(true);
        QCOMPARE(otgGains(), expected);
        mixer.manager->setStereoBindStatus(false);
        QCOMPARE(otgGains(), expected);
    }

    // In 1 processed by a chain (raw input silent, its return carrying the strip's values):
    // the pair takes the chain over, so the microphone is heard once, through the return pair,
    // and the pair's faders move the return pair; unlinking gives In 1 its chain back.
    void linkKeepsTheInputsChain()
    {
        AudioChannelInfo in1 = channelRecord("In 1");
        // 30 and 70 differ from each other and from the default 100, so a mix-up of the mixes or
        // of the two inputs becomes visible.
        in1.streamGain = 30;
        in1.chatGain = 70;
        in1.vstPlugsList = QStringList{"/plugins/gain.so"};
        startWith({in1});
        ChannelListModel model;
        model.connectHardwareChannelsUpdated(mixer.manager.get());
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamLeft), 0u);
        // The return "Fx 3" carries the strip's fader for the processed sound. If the raw input
        // were open as well, the microphone would be heard twice.
        QCOMPARE(mixGain(*mixer.device, kFx3, kStreamLeft), percentToGain(30));
        // Checks all eight crosspoints of the two inputs, the crosswise ones included, since
        // either input leaking into any column would double the sound.
        const auto rawSilent = [&] {
            for (const Node node : {kIn1, kIn2}) {
                for (const quint32 column : {kStreamLeft, kStreamRight, kChatLeft, kChatRight})
                    QCOMPARE(mixGain(*mixer.device, node, column), 0u);
            }
        };
        // Bound, the processed sound comes back in stereo: "Fx 3" into the left column and "Fx 4"
        // into the right one.
        const auto returnPair = [&](bool isStream) {
            const quint32 left = isStream ? kStreamLeft : kChatLeft;
            return QList<quint32>{mixGain(*mixer.device, kFx3, left), mixGain(*mixer.device, kFx4, left + 1)};
        };

        mixer.manager->setStereoBindStatus(true);
        // The pair has no record of its own here, so it must take the chain from "In 1"; without
        // it the raw inputs would open.
        QCOMPARE(store()->channel("In 1/2").vstPlugsList, in1.vstPlugsList);
        rawSilent();
        QCOMPARE(returnPair(true), QList<quint32>(2, percentToGain(30)));
        QCOMPARE(returnPair(false), QList<quint32>(2, percentToGain(70)));

        // The fader now has to act on the returns. Moving the raw inputs instead would change
        // nothing audible in the chain and open the unprocessed sound.
        model.updateStreamVolume("In 1/2", 45);
        rawSilent();
        QCOMPARE(returnPair(true), QList<quint32>(2, percentToGain(45)));

        mixer.manager->setStereoBindStatus(false);
        QCOMPARE(store()->channel("In 1").vstPlugsList, in1.vstPlugsList);
        QCOMPARE(mixGain(*mixer.device, kIn1, kStreamLeft), 0u);
        QCOMPARE(mixGain(*mixer.device, kIn1, kChatRight), 0u);
        // 45 was set on the pair and replaces the old 30 of "In 1", while its Chat stays at its
        // own 70.
        QCOMPARE(mixGain(*mixer.device, kFx3, kStreamLeft), percentToGain(45));
        QCOMPARE(mixGain(*mixer.device, kFx3, kChatRight), percentToGain(70));
        // In 2 plays raw again, with the fader moved on the pair
        QCOMPARE(mixGain(*mixer.device, kIn2, kStreamRight), percentToGain(45));
        // The pair's Chat of 70 was inherited from "In 1" and never moved while bound, so "In 2"
        // goes back to its own 100 there.
        QCOMPARE(mixGain(*mixer.device, kIn2, kChatRight), percentToGain(100));
    }

    void withoutADeviceNothingChanges()
    {
        removeConfiguration();
        QVERIFY(mixer.start(false));
        QSignalSpy hardware(mixer.manager.get(), &AudioChannelManage::hardwareChannelsUpdated);
        QSignalSpy fx(mixer.manager.get(), &AudioChannelManage::fxChannelsUpdated);
        QSignalSpy bindLists(mixer.manager.get(), &AudioChannelManage::bindChannelsUpdated);
        // A copy taken before the call; comparing it afterwards shows that the bind flag was not
        // stored either, so a later connect does not find a switch that never took place.
        const QVariantMap asio = store()->asioInfo();
        mixer.manager->setStereoBindStatus(true);
        // The three counts are summed, so a single signal of any kind is enough to fail.
        QCOMPARE(hardware.count() + fx.count() + bindLists.count(), 0);
        QCOMPARE(store()->asioInfo(), asio);
        QVERIFY(mixer.manager->hardwareChannels().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstStereoPairing)
#include "tst_stereopairing.moc"
