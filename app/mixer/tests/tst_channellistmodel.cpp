// The channel list model against the mixer controller and a simulated N6: rows, loads,
// rounding, what reaches the store and the device, and the plug-in return channels.
#include "channellistmodel.h"
#include "mixerfixture.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace MixerTestEnv;

namespace {

// Node ids count from 0 within their type. The Fx channels here sit at their number plus 15 among
// the virtual inputs, so Fx 3 is 18 and Fx 6 is 21; each OTG half and each Fx channel has its own
// node.
const Node kIn1{kPhysicalIn, 0};
const Node kIn2{kPhysicalIn, 1};
const Node kOtgInLeft{kPhysicalIn, 2};
const Node kOtgInRight{kPhysicalIn, 3};
const Node kFx3{kVirtualIn, 18};
const Node kFx4{kVirtualIn, 19};
const Node kFx5{kVirtualIn, 20};
const Node kFx6{kVirtualIn, 21};

constexpr quint32 kAllColumns[] = {kStreamLeft, kStreamRight, kChatLeft, kChatRight};

// The mix columns a node feeds: both sides for the halves of an unbound "In 1/2" or "Fx 3/4"
// (and, as the device sees it, for every node of theirs while stereo is off), else its own side.
QList<quint32> columnsOf(Node node, bool isStream, bool bound)
{
    // The right column of a mix is taken as the left one plus 1, here and in both returns below.
    const quint32 left = isStream ? kStreamLeft : kChatLeft;
    const bool splitPair = (node.type == kPhysicalIn && node.id < 2) || (node.type == kVirtualIn
                                                                            && (node.id == 18 || node.id == 19));
    if (splitPair && !bound)
        return {left, left + 1};
    // The parity of the id picks the side: OTG right has id 3 and gives left + 1, Fx 5 has id 20
    // and gives left.
    return {left + node.id % 2};
}

// The node's gains into one mix, in every column it feeds.
QList<quint32> gainsInto(const SimulatedDevice &device, Node node, bool isStream, bool bound = false)
{
    // The order is that of columnsOf(), left before right, and the length is one or two.
    // Comparisons therefore need an expected list of the same length, which twice() builds.
    QList<quint32> gains;
    for (const quint32 column : columnsOf(node, isStream, bound))
        gains << mixGain(device, node, column);
    return gains;
}

// Despite its name the list has as many entries as the node has columns: two for an unbound In 1,
// one for a bound In 1 or for an OTG node. Passing isStream as true is enough for both mixes,
// because only the number of columns counts here.
QList<quint32> twice(quint32 gain, bool bound = false, Node node = kIn1)
{
    return QList<quint32>(columnsOf(node, true, bound).size(), gain);
}

// Names come out in row order, so comparing the result checks the order of the rows as well as
// which ones exist.
QStringList rowNames(const ChannelListModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.data(model.index(row), ChannelListModel::ChannelNameRole).toString();
    return names;
}

// Gives -1 for a name that has no row.
int rowOf(const ChannelListModel &model, const QString &name) { return int(rowNames(model).indexOf(name)); }

QVariant field(const ChannelListModel &model, const QString &name, int role)
{
    return model.data(model.index(rowOf(model, name)), role);
}

// A model with the item model tester watching every signal it sends.
struct CheckedModel
{
    // The tester is declared after the model it watches and is therefore destroyed first. Both sit
    // behind pointers, so the address given to the tester stays right when a CheckedModel is
    // returned from a helper.
    std::unique_ptr<ChannelListModel> model = std::make_unique<ChannelListModel>();
    // In this mode a broken model contract, such as a row count that does not match the insert
    // signals, is reported as a failure of the running test.
    std::unique_ptr<QAbstractItemModelTester> tester = std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);

    ChannelListModel *operator->() const { return model.get(); }
    ChannelListModel &operator*() const { return *model; }
};

// The cases of storeHoldsTheChangeBeforeTheDevice. A new value needs a data row, a line in the
// switch that performs it and, unless it shows in the Stream gain of In 2, a line in the probe.
enum class Operation {
    StreamFader,
    ChatFader,
    StreamMute,
    AllMute,
    Hide,
    OutputGain,
    OutputMute,
    ReturnChannelMute,
};

} // namespace

// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed before it and opened again after. QFETCH and addColumn need the types registered this
// way.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(MixerTestEnv::Node)

namespace {

// Each test runs against a mixer started on an empty configuration. Most build a model, act on it
// and then compare up to three places: the model's row, the record in the store and the gains in
// the simulated device.
class TstChannelListModel : public QObject
{
    Q_OBJECT

    Mixer mixer;

    CheckedModel hardwareModel()
    {
        // Connecting also loads the current rows at once, so the model is filled when it is
        // returned and no test has to wait for it.
        CheckedModel m;
        m->connectHardwareChannelsUpdated(mixer.manager.get());
        return m;
    }

    CheckedModel outputModel()
    {
        CheckedModel m;
        m->connectOutputChannelsUpdated(mixer.manager.get());
        return m;
    }

    void startWith(const QList<AudioChannelInfo> &stored)
    {
        // init() has already started a mixer on an empty configuration. The device and the manager
        // are dropped before the files are replaced, so that the new start reads the stored
        // records instead of state from the first one.
        mixer.device.reset();
        mixer.manager.reset();
        removeConfiguration();
        QVERIFY(storeBeforeConnect(stored));
        QVERIFY(mixer.start());
    }

private slots:
    void initTestCase() { QVERIFY(Mixer::setUp()); }

    void init()
    {
        // The configuration left by the previous test must be gone before the start, because the
        // manager takes its channels from what is stored.
        removeConfiguration();
        QVERIFY(mixer.start());
    }

    void cleanup() { mixer.stop(); }

    void fullLoadTakesTheControllersRows()
    {
        // Alias, gain and link are changed on In 2 alone, so the checks can tell a stored record
        // from a default one.
        AudioChannelInfo in2 = channelRecord("In 2");
        in2.leftAliasName.clear();
        in2.streamGain = 30;
        in2.isLink = true;
        startWith({in2});

        CheckedModel m;
        // The spies have to exist before the connection is made, since the load and its signals
        // happen inside that call.
        QSignalSpy finished(m.model.get(), &ChannelListModel::finishedInit);
        QSignalSpy init(m.model.get(), &ChannelListModel::isInitChanged);
        m->connectHardwareChannelsUpdated(mixer.manager.get());

        QCOMPARE(rowNames(*m), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
        QVERIFY(m->isInit());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(init.count(), 1);
        QCOMPARE(m->count(), 3);

        // the stored record, with the ids the device reports
        QCOMPARE(field(*m, "In 2", ChannelListModel::StreamGainRole).toInt(), 30);
        QCOMPARE(field(*m, "In 2", ChannelListModel::IsLinkRole).toBool(), true);
        QCOMPARE(field(*m, "In 2", ChannelListModel::LeftChannelIdRole).toInt(), 1);
        // A right id of -1 marks a mono strip; the OTG pair below has a real id on both sides.
        QCOMPARE(field(*m, "In 2", ChannelListModel::RightChannelIdRole).toInt(), -1);
        // an empty alias shows the channel's name
        QCOMPARE(field(*m, "In 2", ChannelListModel::LeftAliasNameRole).toString(), QString("In 2"));
        QCOMPARE(field(*m, "OTG Input 1/2", ChannelListModel::LeftChannelIdRole).toInt(), 2);
        QCOMPARE(field(*m, "OTG Input 1/2", ChannelListModel::RightChannelIdRole).toInt(), 3);
        QCOMPARE(field(*m, "OTG Input 1/2", ChannelListModel::IsVirtualRole).toBool(), false);
        QCOMPARE(field(*m, "OTG Input 1/2", ChannelListModel::IsInputRole).toBool(), true);

        const QHash<int, QByteArray> roles = m->roleNames();
        QCOMPARE(roles.size(), 20);
        // The roles are numbered from Qt::UserRole + 1, which is 257, up to 276 for the twentieth.
        // A role inserted in the middle would shift the numbers after it and fail here.
        QCOMPARE(roles.value(257), QByteArray("channelName"));
        QCOMPARE(roles.value(266), QByteArray("allMute"));
        QCOMPARE(roles.value(276), QByteArray("rightLevel"));
        QVERIFY(!m->data(m->index(0), Qt::DisplayRole).isValid());
        // With three rows, row 3 is the first one past the end.
        QVERIFY(!m->data(m->index(3), ChannelListModel::ChannelNameRole).isValid());
    }

    void fullLoadRedirectsStripsWithActiveChains()
    {
        AudioChannelInfo in1 = channelRecord("In 1");
        in1.streamGain = 40;
        in1.chatGain = 60;
        // A plug-in in the stored list is enough to make the chain count as active at load; no
        // call to setChannelVstState() is made here.
        in1.vstPlugsList = QStringList{"/plugins/gain.so"};
        startWith({in1});
        CheckedModel m = hardwareModel();

        // the raw input is silent, the return channel carries the strip's gains
        QCOMPARE(gainsInto(*mixer.device, kIn1, true), twice(0));
        QCOMPARE(gainsInto(*mixer.device, kIn1, false), twice(0));
        QCOMPARE(gainsInto(*mixer.device, kFx3, true), twice(percentToGain(40)));
        QCOMPARE(gainsInto(*mixer.device, kFx3, false), twice(percentToGain(60)));
    }

    void roundingAndUnchangedValues_data()
    {
        QTest::addColumn<bool>("isStream");
        QTest::addColumn<int>("start");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("changes");
        // Values are rounded to the nearest whole number with halves going up, then held within 0
        // to 100. The last column says whether the rounded value differs from the start: 50.4
        // after 50 rounds to 50 and must cause no work, while 49.5 after 100 gives 50 and must.
        QTest::newRow("49.5 stores 50") << true << 100 << 49.5f << 50 << true;
        QTest::newRow("50.4 after 50 does nothing") << true << 50 << 50.4f << 50 << false;
        QTest::newRow("0.5 stores 1") << true << 100 << 0.5f << 1 << true;
        QTest::newRow("0.49 stores 0") << true << 100 << 0.49f << 0 << true;
        QTest::newRow("the same whole value does nothing") << true << 100 << 100.0f << 100 << false;
        QTest::newRow("a negative value stops at 0") << true << 50 << -3.7f << 0 << true;
        QTest::newRow("above 100 stops at 100") << true << 50 << 150.2f << 100 << true;
        QTest::newRow("Chat fader 49.5 stores 50") << false << 100 << 49.5f << 50 << true;
        QTest::newRow("Chat fader 49.6 after 50 does nothing") << false << 50 << 49.6f << 50 << false;
    }
    void roundingAndUnchangedValues()
    {
        QFETCH(bool, isStream);
        QFETCH(int, start);
        QFETCH(float, value);
        QFETCH(int, expected);
        QFETCH(bool, changes);
        CheckedModel m = hardwareModel();
        const auto move = [&](float v) {
            isStream ? m->updateStreamVolume("In 1", v) : m->updateChatVolume("In 1", v);
        };
        const int role = isStream ? ChannelListModel::StreamGainRole : ChannelListModel::ChatGainRole;
        // This brings the row to its starting value. The request log is cleared and the spies are
        // made afterwards, so only the second move is counted.
        move(start);
        QCOMPARE(field(*m, "In 1", role).toInt(), start);

        mixer.device->clearRequestLog();
        QSignalSpy stored(store(), &ConfigManager::changed);
        QSignalSpy changed(m.model.get(), &QAbstractItemModel::dataChanged);
        move(value);

        QCOMPARE(field(*m, "In 1", role).toInt(), expected);
        const AudioChannelInfo kept = store()->channel("In 1");
        QCOMPARE(isStream ? kept.streamGain : kept.chatGain, expected);
        QCOMPARE(gainsInto(*mixer.device, kIn1, isStream), twice(percentToGain(expected)));
        // The row, store and device values were compared above in both cases. An unchanged value
        // must in addition leave no trace: no store signal, no model signal and no write to the
        // device.
        if (!changes) {
            QCOMPARE(stored.count(), 0);
            QCOMPARE(changed.count(), 0);
            QVERIFY(writesOf(*mixer.device, kIn1).isEmpty());
            return;
        }
        QCOMPARE(stored.count(), 1);
        QCOMPARE(changed.count(), 1);
        // Argument 2 of dataChanged is the list of roles. Exactly one is expected, so views
        // refresh the moved fader and nothing else.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{role});
        QCOMPARE(writesOf(*mixer.device, kIn1).size(), 2); // the mono input feeds both sides
    }

    void storeHoldsTheChangeBeforeTheDevice_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<quint32>("changedTo");
        // The second column is the gain the probe must read once the operation is done: 0 for
        // mutes and hiding, the gain for 30 percent for the faders.
        QTest::newRow("Stream fader") << Operation::StreamFader << percentToGain(30);
        QTest::newRow("Chat fader") << Operation::ChatFader << percentToGain(30);
        QTest::newRow("Stream mute") << Operation::StreamMute << 0u;
        QTest::newRow("all mute") << Operation::AllMute << 0u;
        QTest::newRow("hiding") << Operation::Hide << 0u;
        QTest::newRow("output gain") << Operation::OutputGain << percentToGain(30);
        QTest::newRow("output mute") << Operation::OutputMute << 0u;
        QTest::newRow("mute of a strip with an active chain") << Operation::ReturnChannelMute << 0u;
    }
    void storeHoldsTheChangeBeforeTheDevice()
    {
        QFETCH(Operation, operation);
        QFETCH(quint32, changedTo);
        CheckedModel hardware = hardwareModel();
        CheckedModel outputs = outputModel();
        const SimulatedDevice &device = *mixer.device;
        // The chain must be on before the first probe, because it is the switch to Fx 4 that gives
        // that channel the gain the mute later takes away.
        if (operation == Operation::ReturnChannelMute)
            mixer.manager->setChannelVstState("In 2", true);

        // Reads the one gain in the device that the operation is going to change. For outputs a
        // missing reading becomes 1, so it cannot pass for the 0 of a mute.
        const auto probe = [&]() -> quint32 {
            switch (operation) {
            case Operation::ChatFader:
            case Operation::AllMute: return mixGain(device, kIn2, kChatLeft);
            case Operation::OutputGain: return device.nodeGain(kMixOut, kStreamLeft).value_or(1);
            case Operation::OutputMute: return device.nodeGain(kMixOut, kChatLeft).value_or(1);
            case Operation::ReturnChannelMute: return mixGain(device, kFx4, kStreamLeft);
            default: return mixGain(device, kIn2, kStreamLeft);
            }
        };
        const quint32 before = probe();
        // If both were equal, the samples taken below could not tell a device written too early
        // from one still untouched.
        QVERIFY(before != changedTo);

        QList<quint32> atStore;
        QObject guard;
        // The direct connection runs the lambda inside the store's signal, so each sample shows
        // the device at the very moment the store changed; a queued call would see it later.
        // Changes signalled from other threads are skipped, which keeps the list on one thread.
        // The guard is declared after the list and ends the connection before the list goes away.
        connect(store(), &ConfigManager::changed, &guard, [&] {
            if (QThread::currentThread() == thread())
                atStore << probe();
        }, Qt::DirectConnection);

        switch (operation) {
        case Operation::StreamFader: hardware->updateStreamVolume("In 2", 30); break;
        case Operation::ChatFader: hardware->updateChatVolume("In 2", 30); break;
        case Operation::StreamMute: hardware->updateInputMuteState("In 2", true, true); break;
        case Operation::AllMute: hardware->updateAllMuteState("In 2", true); break;
        case Operation::Hide: hardware->updateVisibleState("In 2", false); break;
        case Operation::OutputGain: outputs->updateOutputVolume("Stream Input", 30); break;
        case Operation::OutputMute: outputs->updateOutputMuteState("Chat Input", true); break;
        case Operation::ReturnChannelMute: hardware->updateInputMuteState("In 2", true, true); break;
        }

        QVERIFY(!atStore.isEmpty());
        // Every store change during the operation must have found the old gain still in the
        // device; the new one may appear only afterwards.
        QCOMPARE(atStore, QList<quint32>(atStore.size(), before));
        QCOMPARE(probe(), changedTo);
        if (operation == Operation::ReturnChannelMute) {
            // the return channel's record follows the strip's mute
            QVERIFY(store()->channel("Fx 4").streamMute);
            // The strip's record and the return channel's record each change once, and both
            // changes come before the device is written.
            QCOMPARE(atStore.size(), 2);
        }
    }

    void oneCallPerChannelIdLeftFirst()
    {
        CheckedModel m = hardwareModel();
        mixer.device->clearRequestLog();
        m->updateStreamVolume("OTG Input 1/2", 40);
        const QList<CrosspointWrite> writes = crosspointWrites(*mixer.device);
        // Each half of the OTG pair feeds only its own side, so two ids give two writes. The order
        // is part of the check: id 2 to the left column first, then id 3 to the right.
        QCOMPARE(writes.size(), 2);
        QCOMPARE(writes.at(0).inId, kOtgInLeft.id);
        QCOMPARE(writes.at(0).outId, kStreamLeft);
        QCOMPARE(writes.at(1).inId, kOtgInRight.id);
        QCOMPARE(writes.at(1).outId, kStreamRight);
        QCOMPARE(writes.at(1).gain, percentToGain(40));

        mixer.device->clearRequestLog();
        // The second argument selects the mix, false being Chat; the third is the mute.
        m->updateInputMuteState("In 2", false, true);
        QCOMPARE(writesOf(*mixer.device, kIn2).size(), 2); // one call, both sides of the mono input
        QCOMPARE(crosspointWrites(*mixer.device).size(), 2);
    }

    void identicalListChangesNothing()
    {
        CheckedModel m = hardwareModel();
        QSignalSpy changed(m.model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy updated(m.model.get(), &ChannelListModel::finishedUpdate);
        QSignalSpy inserted(m.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(m.model.get(), &QAbstractItemModel::rowsRemoved);
        // The list equals the rows already shown, so the comparison of records must end without a
        // signal. Views would otherwise rebuild strips each time the controller sends its list
        // again.
        m->initChannelList(mixer.manager->hardwareChannels());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(updated.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
    }

    void changedRecordReplacesOnlyItsRow()
    {
        CheckedModel m = hardwareModel();
        // A device value of -3000 shows as level 50. The level is set first because the replaced
        // record must not reset it.
        mixer.device->setLevel(false, kIn2.type, kIn2.id, -3000);
        QTRY_COMPARE(field(*m, "In 2", ChannelListModel::LeftLevelRole).toDouble(), 50.0);

        AudioChannelInfo in2 = store()->channel("In 2");
        in2.chatGain = 20;
        in2.bindAliasName = "Guitar";
        // The change goes to the store behind the model's back, so the row is still the old one
        // until the controller's list is passed in below.
        store()->setChannel("In 2", in2);
        QSignalSpy changed(m.model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy updated(m.model.get(), &ChannelListModel::finishedUpdate);
        QSignalSpy inserted(m.model.get(), &QAbstractItemModel::rowsInserted);
        m->initChannelList(mixer.manager->hardwareChannels());

        QCOMPARE(updated.count(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 1);
        const int row = rowOf(*m, "In 2");
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), row);
        // All 20 roles are reported, since the record is replaced as a whole and not field by
        // field.
        QCOMPARE(changed.at(0).at(2).value<QList<int>>().size(), 20);
        QCOMPARE(field(*m, "In 2", ChannelListModel::ChatGainRole).toInt(), 20);
        QCOMPARE(field(*m, "In 2", ChannelListModel::BindAliasNameRole).toString(), QString("Guitar"));
        // the live level stays
        QCOMPARE(field(*m, "In 2", ChannelListModel::LeftLevelRole).toDouble(), 50.0);
    }

    void pairReplacesItsMonoStrips()
    {
        CheckedModel m = hardwareModel();
        QList<AudioChannelInfo> list = mixer.manager->hardwareChannels();
        // The pair is made from the record of In 1 and takes over its left id 0; the right id 1 is
        // that of In 2. Both mono names are missing from the new list, so their rows must go.
        AudioChannelInfo pair = *find(list, "In 1");
        pair.channelName = "In 1/2";
        pair.rightChannelId = 1;
        pair.isBind = true;
        list = {pair, *find(list, "OTG Input 1/2")};

        QList<int> removedRows;
        connect(m.model.get(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [&](const QModelIndex &, int first, int last) {
                    // The two rows leave one at a time.
                    QCOMPARE(first, last);
                    removedRows << first;
                });
        QSignalSpy inserted(m.model.get(), &QAbstractItemModel::rowsInserted);
        m->initChannelList(list);

        // Row 1 goes before row 0. Going from the end keeps the numbers of the rows still to be
        // removed valid; the other way round, In 2 would have moved to row 0 after the first
        // removal.
        QCOMPARE(removedRows, QList<int>({1, 0}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 0);
        QCOMPARE(inserted.at(0).at(2).toInt(), 0);
        QCOMPARE(rowNames(*m), QStringList({"In 1/2", "OTG Input 1/2"}));
        QCOMPARE(field(*m, "In 1/2", ChannelListModel::RightChannelIdRole).toInt(), 1);
        // Lookup by name must find the OTG strip at its new row 1, down from row 2 before the pair
        // was formed.
        QCOMPARE(m->get("OTG Input 1/2").value("leftChannelId").toInt(), 2);
    }

    void emptyList_data()
    {
        QTest::addColumn<bool>("loadedBefore");
        QTest::newRow("after the first load removes every row") << true;
        QTest::newRow("as the first load gives an empty model") << false;
    }
    void emptyList()
    {
        QFETCH(bool, loadedBefore);
        CheckedModel m;
        if (loadedBefore)
            m->initChannelList(mixer.manager->hardwareChannels());
        QSignalSpy removed(m.model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy finished(m.model.get(), &ChannelListModel::finishedInit);
        // The expected message has to be announced before the call that prints it, and the test
        // fails if it does not come. Only a first load with an empty list prints it.
        if (!loadedBefore)
            QTest::ignoreMessage(QtDebugMsg, "initChannelList is NULL");
        m->initChannelList({});
        QCOMPARE(m->rowCount(), 0);
        QVERIFY(m->isInit());
        // After a load, the empty list is an update that removes rows and does not signal
        // finishedInit again. As the first load it completes initialisation with no rows at all.
        QCOMPARE(removed.count(), loadedBefore ? 1 : 0);
        QCOMPARE(finished.count(), loadedBefore ? 0 : 1);
        if (loadedBefore) {
            // A single signal covers rows 0 to 2, so the three strips leave together.
            QCOMPARE(removed.at(0).at(1).toInt(), 0);
            QCOMPARE(removed.at(0).at(2).toInt(), 2);
        }
    }

    void clearingIsInitRebuildsTheRows()
    {
        CheckedModel m = hardwareModel();
        QSignalSpy reset(m.model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(m.model.get(), &QAbstractItemModel::dataChanged);
        // a level report that arrives while the rows are rebuilt is dropped
        connect(m.model.get(), &QAbstractItemModel::modelAboutToBeReset, this,
                [&m] { m->onLevelUpdated("In 1", 40, 40); });
        // Clearing the flag makes the next list count as a first load: the rows are reset as a
        // whole instead of being compared, although the list is the same.
        m->setIsInit(false);
        m->initChannelList(mixer.manager->hardwareChannels());
        QCOMPARE(reset.count(), 1);
        // The handler above sends level 40 in the middle of the reset. A dataChanged at that point
        // would refer to rows that are being replaced, so neither the signal nor the level may
        // come through.
        QCOMPARE(changed.count(), 0);
        QVERIFY(m->isInit());
        QCOMPARE(rowNames(*m), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(field(*m, "In 1", ChannelListModel::LeftLevelRole).toDouble(), 0.0);
    }

    void newChannelsGoAheadOfTheRows()
    {
        CheckedModel m = hardwareModel();
        QList<AudioChannelInfo> list = mixer.manager->hardwareChannels();
        // The new records stand at the end of the list, yet their rows appear at the top in list
        // order, and the old rows move down by two.
        list << channelRecord("New A") << channelRecord("New B");
        m->initChannelList(list);
        QCOMPARE(rowNames(*m), QStringList({"New A", "New B", "In 1", "In 2", "OTG Input 1/2"}));
        // the index follows the moved rows
        m->updateLinkState("In 2", true);
        QCOMPARE(field(*m, "In 2", ChannelListModel::IsLinkRole).toBool(), true);
    }

    void levelsFollowTheDeviceAndTheReturnChannel()
    {
        CheckedModel m = hardwareModel();
        // The values used in this test fit a level of 100 + value / 60: -3000 gives 50, -1200
        // gives 80 and 0 gives 100. Three different levels show which node the meter is following.
        mixer.device->setLevel(false, kIn1.type, kIn1.id, -3000);
        mixer.device->setLevel(false, kFx3.type, kFx3.id, -1200);
        QTRY_COMPARE(field(*m, "In 1", ChannelListModel::LeftLevelRole).toDouble(), 50.0);

        mixer.manager->setChannelVstState("In 1", true);
        QTRY_COMPARE(field(*m, "In 1", ChannelListModel::LeftLevelRole).toDouble(), 80.0);
        // the raw input's own reports no longer reach the strip
        mixer.device->setLevel(false, kIn1.type, kIn1.id, 0);
        // The absence of a change cannot be polled for, because the level is already 80 and
        // QTRY_COMPARE would pass at once. The fixed wait gives a wrong report time to arrive.
        QTest::qWait(3 * 70);
        QCOMPARE(field(*m, "In 1", ChannelListModel::LeftLevelRole).toDouble(), 80.0);

        mixer.manager->setChannelVstState("In 1", false);
        // The raw input has stood at 0 since before the chain went off, so the meter must now pick
        // up that value and show 100.
        QTRY_COMPARE(field(*m, "In 1", ChannelListModel::LeftLevelRole).toDouble(), 100.0);
    }

    // Unplugged, the strips and the sound pad read silence once and their meters fall; no
    // level is left standing under the no-device mask.
    void metersFallWhenTheDeviceGoesAway()
    {
        CheckedModel hardware = hardwareModel();
        CheckedModel output = outputModel();
        CheckedModel playback;
        playback->connectVirtualChannelsUpdated(mixer.manager.get());
        // The sound pad has no row in the models here, so its level is taken from the manager's
        // signal; the level set on Fx 1 is the one that feeds it.
        QSignalSpy soundPad(mixer.manager.get(), &AudioChannelManage::soundPadLevelUpdated);
        const Node playback12{kVirtualIn, 0};
        const Node fx1{kVirtualIn, 16};
        mixer.device->setLevel(false, kIn1.type, kIn1.id, -3000);
        mixer.device->setLevel(false, playback12.type, playback12.id, -3000);
        mixer.device->setLevel(false, fx1.type, fx1.id, -3000);
        mixer.device->setLevel(true, kMixOut, kStreamLeft, -3000);
        // Collects the four meters in one list so they can be polled together. Before the first
        // sound pad report the last entry is -1, which matches neither the 50 nor the 0 waited
        // for.
        const auto levels = [&] {
            return QList<double>{field(*hardware, "In 1", ChannelListModel::LeftLevelRole).toDouble(),
                                 field(*playback, "Playback 1/2", ChannelListModel::LeftLevelRole).toDouble(),
                                 field(*output, "Stream Input", ChannelListModel::LeftLevelRole).toDouble(),
                                 soundPad.isEmpty() ? -1.0 : soundPad.last().at(0).toDouble()};
        };
        // All four have to stand at 50 before the unplug, or the zeros expected afterwards might
        // just be the initial state.
        QTRY_COMPARE(levels(), QList<double>(4, 50.0));

        mixer.device->unplug();
        // The unplug is noticed asynchronously; an empty device name shows that the manager has
        // handled it.
        QTRY_VERIFY(mixer.manager->currentDevice().isEmpty());
        QTRY_COMPARE(levels(), QList<double>(4, 0.0));
        // the rows stay for the device's return
        QCOMPARE(rowNames(*hardware), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
    }

    void levelUpdatesSignalOnlyWhatChanged()
    {
        CheckedModel m;
        // The model gets its rows directly and no controller, so no report from the device can add
        // to the count.
        m->initChannelList({channelRecord("In 1"), channelRecord("In 2")});
        QSignalSpy changed(m.model.get(), &QAbstractItemModel::dataChanged);

        // From 0/0 the first call changes only the left side and the second nothing. The third
        // changes both sides, and the last two name no row. That makes two signals from five
        // calls.
        m->onLevelUpdated("In 2", 10, 0);
        m->onLevelUpdated("In 2", 10, 0);
        m->onLevelUpdated("In 2", 20, 30);
        m->onLevelUpdated("Nowhere", 20, 30);
        m->onLevelUpdated("", 20, 30);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{ChannelListModel::LeftLevelRole});
        QCOMPARE(changed.at(1).at(2).value<QList<int>>(),
                 QList<int>({ChannelListModel::LeftLevelRole, ChannelListModel::RightLevelRole}));
        QCOMPARE(m->get("In 2").value("rightLevel").toDouble(), 30.0);
    }

    void pluginReturnRedirection_data()
    {
        QTest::addColumn<QString>("strip");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QList<Node>>("raw");
        QTest::addColumn<QList<Node>>("processed");
        // The last two columns list the strip's own nodes and the return nodes that replace them
        // while a chain runs. A bound pair uses the nodes of In 1 and In 2 together.
        QTest::newRow("In 1 to Fx 3") << "In 1" << false << QList<Node>{kIn1} << QList<Node>{kFx3};
        QTest::newRow("In 2 to Fx 4") << "In 2" << false << QList<Node>{kIn2} << QList<Node>{kFx4};
        QTest::newRow("OTG Input 1/2 to Fx 5/6")
            << "OTG Input 1/2" << false << QList<Node>{kOtgInLeft, kOtgInRight} << QList<Node>{kFx5, kFx6};
        QTest::newRow("bound In 1/2 to Fx 3/4") << "In 1/2" << true << QList<Node>{kIn1, kIn2}
                                                << QList<Node>{kFx3, kFx4};
    }
    void pluginReturnRedirection()
    {
        QFETCH(QString, strip);
        QFETCH(bool, bound);
        QFETCH(QList<Node>, raw);
        QFETCH(QList<Node>, processed);
        CheckedModel m = hardwareModel();
        // Binding must come first, because it is what puts the "In 1/2" row into the list checked
        // next.
        if (bound)
            mixer.manager->setStereoBindStatus(true);
        QVERIFY(rowOf(*m, strip) >= 0);
        const SimulatedDevice &device = *mixer.device;
        // Returns true when each node carries both percentages in the columns it feeds. It gives a
        // result rather than using QVERIFY inside, since the macro would return only from the
        // lambda and let the test run on.
        const auto expectGains = [&](const QList<Node> &nodes, int stream, int chat) {
            for (const Node node : nodes) {
                if (gainsInto(device, node, true, bound) != twice(percentToGain(stream), bound, node)
                    || gainsInto(device, node, false, bound) != twice(percentToGain(chat), bound, node))
                    return false;
            }
            return true;
        };

        // Stream and Chat get different values, so a gain that lands in the wrong mix is noticed.
        m->updateStreamVolume(strip, 40);
        m->updateChatVolume(strip, 60);
        QVERIFY(expectGains(raw, 40, 60));
        QVERIFY(expectGains(processed, 100, 100));

        // chain on: the raw input falls silent, the return channel carries the strip
        mixer.manager->setChannelVstState(strip, true);
        QVERIFY(expectGains(raw, 0, 0));
        QVERIFY(expectGains(processed, 40, 60));

        // While the chain runs, a fader writes to the return channel and leaves the raw input
        // silent. The value is still stored under the strip's own name.
        m->updateStreamVolume(strip, 70);
        QVERIFY(expectGains(processed, 70, 60));
        QVERIFY(expectGains(raw, 0, 0));
        QCOMPARE(store()->channel(strip).streamGain, 70);

        m->updateInputMuteState(strip, false, true);
        QVERIFY(expectGains(processed, 70, 0));
        // The Chat mute is lifted before the all-mute is set, so that clearing the all-mute below
        // must bring back both 70 and 60.
        m->updateInputMuteState(strip, false, false);
        m->updateAllMuteState(strip, true);
        QVERIFY(expectGains(processed, 0, 0));
        const QString returnName = ChannelListModel::pluginReturnChannelName(strip);
        // The return channel's own record has to carry the mute as well, not only the gains in the
        // device.
        QVERIFY(store()->channel(returnName).allMute);
        m->updateAllMuteState(strip, false);
        QVERIFY(expectGains(processed, 70, 60));
        QVERIFY(expectGains(raw, 0, 0));

        // chain off: the return channel back at unity and open, the strip's own gains again
        mixer.manager->setChannelVstState(strip, false);
        QVERIFY(expectGains(processed, 100, 100));
        // The 70 was set while the chain was on; it now has to reach the raw input, which last
        // carried 40.
        QVERIFY(expectGains(raw, 70, 60));
    }

    // After an unplug and replug the return channel of a strip with an active chain carries
    // the strip's values again, not the unity the reconnect routed it to.
    void replugReappliesTheReturnChannel()
    {
        CheckedModel m = hardwareModel();
        m->updateStreamVolume("In 1", 30);
        m->updateChatVolume("In 1", 70);
        mixer.manager->setChannelVstState("In 1", true);
        QCOMPARE(gainsInto(*mixer.device, kFx3, true), twice(percentToGain(30)));
        QCOMPARE(gainsInto(*mixer.device, kFx3, false), twice(percentToGain(70)));

        mixer.device->unplug();
        QTRY_VERIFY(mixer.manager->currentDevice().isEmpty());
        mixer.device->plug();
        QTRY_COMPARE(mixer.manager->currentDevice(), QString(kModel));
        // Redirection is restored some time after the device name returns, so the first gain is
        // polled. The checks that follow are plain ones and need the whole strip to be routed by
        // then.
        QTRY_COMPARE(gainsInto(*mixer.device, kFx3, true), twice(percentToGain(30)));
        QCOMPARE(gainsInto(*mixer.device, kFx3, false), twice(percentToGain(70)));
        QCOMPARE(gainsInto(*mixer.device, kIn1, true), twice(0));
        QCOMPARE(gainsInto(*mixer.device, kIn1, false), twice(0));
        QCOMPARE(field(*m, "In 1", ChannelListModel::StreamGainRole).toInt(), 30);
    }

    // What the user changes while the device is away is kept, reaches the device when it comes
    // back, and is what the next save writes.
    void changesWhileUnpluggedSurviveTheReplug()
    {
        CheckedModel m = hardwareModel();
        // Before the unplug the values are 40 and 60, while it is away 20 and 15. All four differ,
        // so an old value that comes back is recognised.
        m->updateStreamVolume("In 1", 40);
        mixer.manager->onSoundpadStreamVolumeChanged(60);
        mixer.device->unplug();
        // Reads the file on disk, not the store in memory. A missing file entry gives 0, which is
        // none of the values waited for.
        const auto savedStreamGain = [](const QString &channel) {
            return readModelFile(kModel).value("channels").toObject().value(channel).toObject().value("streamGain").toInt();
        };
        QTRY_COMPARE(savedStreamGain("In 1"), 40); // saved at the unplug
        QTRY_VERIFY(mixer.manager->currentDevice().isEmpty());

        // These changes come after the save at the unplug and exist only in memory until the next
        // one. Reloading the file on the replug would bring back 40 and 60.
        m->updateStreamVolume("In 1", 20);
        mixer.manager->onSoundpadStreamVolumeChanged(15);
        mixer.device->plug();
        QTRY_COMPARE(mixer.manager->currentDevice(), QString(kModel));
        QTRY_COMPARE(gainsInto(*mixer.device, kIn1, true), twice(percentToGain(20)));
        const Node fx1{kVirtualIn, 16};
        QTRY_COMPARE(mixGain(*mixer.device, fx1, kStreamLeft), percentToGain(15));
        QCOMPARE(store()->channel("In 1").streamGain, 20);
        QCOMPARE(field(*m, "In 1", ChannelListModel::StreamGainRole).toInt(), 20);
        QCOMPARE(mixer.manager->soundPadChannel().streamGain, 15);

        mixer.device->unplug();
        // The second unplug saves again and must write what was changed in between. The sound pad
        // is kept under the name "Fx 1/2".
        QTRY_COMPARE(savedStreamGain("In 1"), 20);
        QTRY_COMPARE(savedStreamGain("Fx 1/2"), 15);
    }

    void chainKeepsHiddenAndMutedStripsSilent_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("allMute");
        QTest::addColumn<bool>("streamMute");
        QTest::addColumn<bool>("streamSilent");
        QTest::addColumn<bool>("chatSilent");
        // The last two columns say which mixes must be silent. Hiding and all-mute silence both, a
        // mute towards Stream leaves Chat open, and the plain strip is the counter-check.
        QTest::newRow("a hidden strip") << false << false << false << true << true;
        QTest::newRow("an all-muted strip") << true << true << false << true << true;
        QTest::newRow("a strip muted towards Stream") << true << false << true << true << false;
        QTest::newRow("a plain strip") << true << false << false << false << false;
    }
    void chainKeepsHiddenAndMutedStripsSilent()
    {
        QFETCH(bool, visible);
        QFETCH(bool, allMute);
        QFETCH(bool, streamMute);
        QFETCH(bool, streamSilent);
        QFETCH(bool, chatSilent);
        CheckedModel m = hardwareModel();
        // The flags are set while the chain is off, so switching it on has to take them over from
        // the strip's record.
        m->updateVisibleState("In 1", visible);
        m->updateAllMuteState("In 1", allMute);
        m->updateInputMuteState("In 1", true, streamMute);
        const QList<quint32> open = twice(percentToGain(100));
        const QList<quint32> silent = twice(0);

        mixer.manager->setChannelVstState("In 1", true);
        QCOMPARE(gainsInto(*mixer.device, kFx3, true), streamSilent ? silent : open);
        QCOMPARE(gainsInto(*mixer.device, kFx3, false), chatSilent ? silent : open);
        // The raw input is silent in every row while the chain runs, also for the plain strip.
        QCOMPARE(gainsInto(*mixer.device, kIn1, true), silent);

        // With the chain off, the same flags decide the gains of the raw input, while Fx 3 goes
        // back to open even if the strip is hidden or muted.
        mixer.manager->setChannelVstState("In 1", false);
        QCOMPARE(gainsInto(*mixer.device, kIn1, true), streamSilent ? silent : open);
        QCOMPARE(gainsInto(*mixer.device, kIn1, false), chatSilent ? silent : open);
        QCOMPARE(gainsInto(*mixer.device, kFx3, true), open);
    }

    void visibilityActsOnTheReturnChannelWhileAChainRuns()
    {
        CheckedModel m = hardwareModel();
        mixer.manager->setChannelVstState("In 2", true);
        // This mute is made with the chain already on, so showing the strip again must not simply
        // open both mixes.
        m->updateInputMuteState("In 2", false, true);

        m->updateVisibleState("In 2", false);
        QCOMPARE(gainsInto(*mixer.device, kFx4, true), twice(0));
        QCOMPARE(gainsInto(*mixer.device, kFx4, false), twice(0));
        QCOMPARE(gainsInto(*mixer.device, kIn2, true), twice(0));

        // Showing the strip must open only the return channel. Opening the raw input too would put
        // the unprocessed sound into the mix beside the processed one.
        m->updateVisibleState("In 2", true);
        QCOMPARE(gainsInto(*mixer.device, kFx4, true), twice(percentToGain(100)));
        QCOMPARE(gainsInto(*mixer.device, kFx4, false), twice(0)); // its own Chat mute
        // raw and processed sound never play together
        QCOMPARE(gainsInto(*mixer.device, kIn2, true), twice(0));
        QCOMPARE(gainsInto(*mixer.device, kIn2, false), twice(0));
    }

    void hidingAndShowingAStrip()
    {
        CheckedModel m = hardwareModel();
        m->updateInputMuteState("In 2", false, true);
        QSignalSpy count(m.model.get(), &ChannelListModel::countChanged);
        QSignalSpy revision(m.model.get(), &ChannelListModel::visibleRevisionChanged);
        QSignalSpy updated(m.model.get(), &ChannelListModel::finishedUpdate);
        QSignalSpy changed(m.model.get(), &QAbstractItemModel::dataChanged);

        m->updateVisibleState("In 2", false);
        // count() covers visible strips only, 2 of the 3 rows here; the hidden row stays in the
        // model. The revision goes up by one with each change of visibility, to 1 now and 2 once
        // the strip is shown again.
        QCOMPARE(m->count(), 2);
        QCOMPARE(m->visibleRevision(), 1);
        QCOMPARE(count.count(), 1);
        QCOMPARE(revision.count(), 1);
        QCOMPARE(updated.count(), 1);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{ChannelListModel::IsVisibleRole});
        QVERIFY(!store()->channel("In 2").isVisible);
        QCOMPARE(gainsInto(*mixer.device, kIn2, true), twice(0));
        QCOMPARE(gainsInto(*mixer.device, kIn2, false), twice(0));
        // The end index is the row of the last visible strip, not a count: with In 2 hidden, OTG
        // in row 2 is still the last one. Hiding OTG with In 2 shown gives 1.
        QCOMPARE(m->getVisibleEndIndex(), 2);

        m->updateVisibleState("In 2", true);
        QCOMPARE(gainsInto(*mixer.device, kIn2, true), twice(percentToGain(100)));
        QCOMPARE(gainsInto(*mixer.device, kIn2, false), twice(0));
        QCOMPARE(m->visibleRevision(), 2);

        m->updateVisibleState("OTG Input 1/2", false);
        QCOMPARE(m->getVisibleEndIndex(), 1);
        m->updateVisibleState("In 1", false);
        m->updateVisibleState("In 2", false);
        // With nothing visible the result is 0, the same as when only row 0 is visible, so count()
        // is needed to tell the two apart.
        QCOMPARE(m->getVisibleEndIndex(), 0);
        QCOMPARE(m->count(), 0);
    }

    void outputRowsAndLinks()
    {
        CheckedModel m = outputModel();
        QCOMPARE(rowNames(*m), QStringList({"Stream Input", "Chat Input"}));
        m->updateOutputVolume("Chat Input", 35.5f);
        m->updateOutputMuteState("Chat Input", true);
        const QVariantMap chat = m->get("Chat Input");
        // 35.5 rounds up to 36, as with the input faders. The mute of an output row sits in the
        // streamMute field, also for Chat Input.
        QCOMPARE(chat.value("outputGain").toInt(), 36);
        QCOMPARE(chat.value("streamMute").toBool(), true);
        QCOMPARE(chat.size(), 19);
        // A node without a reading would give 1 and fail, so this passes only if a gain of 0 was
        // really set.
        QCOMPARE(mixer.device->nodeGain(kMixOut, kChatLeft).value_or(1), 0u);
        m->updateOutputMuteState("Chat Input", false);
        // The mute was read on the left side and the restored gain on the right, so both sides of
        // the output are covered.
        QCOMPARE(mixer.device->nodeGain(kMixOut, kChatRight).value_or(1), percentToGain(36));
        QVERIFY(m->get("Nowhere").isEmpty());
        QVERIFY(m->get("").isEmpty());

        QSignalSpy otg(m.model.get(), &ChannelListModel::otgStatusChanged);
        m->setOutputChannel(false, true, true);
        QCOMPARE(m->otgStatus(), 2);
        QCOMPARE(store()->otgStatus(), 2);
        QCOMPARE(otg.count(), 1);
        // the Chat mix (with Chat Input's own gains) reaches the OTG pair
        QCOMPARE(mixer.device->crosspointGain(kPhysicalIn, 0, 5, 2).value_or(1), percentToGain(100));

        // Repeating the same call leaves the status at 2 and sends no second signal, but the
        // routing is written to the device once more.
        mixer.device->clearRequestLog();
        m->setOutputChannel(false, true, true);
        QCOMPARE(otg.count(), 1);
        QVERIFY(!crosspointWrites(*mixer.device).isEmpty()); // the controller links again all the same

        m->setOutputChannel(false, true, false);
        QCOMPARE(m->otgStatus(), 0);
        QCOMPARE(m->headphoneStatus(), 0);
        QCOMPARE(mixer.device->crosspointGain(kPhysicalIn, 0, 5, 2).value_or(1), 0u);
    }

    void aliasAndLinkReachNoDevice()
    {
        CheckedModel m = hardwareModel();
        mixer.device->clearRequestLog();
        QSignalSpy changed(m.model.get(), &QAbstractItemModel::dataChanged);
        m->updateAliasName("In 1", "Vocals");
        // The repeated alias changes nothing, so three calls give two signals: one for the alias
        // and one for the link.
        m->updateAliasName("In 1", "Vocals");
        m->updateLinkState("In 1", true);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{ChannelListModel::LeftAliasNameRole});
        QCOMPARE(field(*m, "In 1", ChannelListModel::LeftAliasNameRole).toString(), QString("Vocals"));
        QCOMPARE(store()->channel("In 1").leftAliasName, QString("Vocals"));
        QVERIFY(store()->channel("In 1").isLink);
        // Alias and link are kept in the model and the store only, so the log must hold no write
        // for any channel.
        QVERIFY(crosspointWrites(*mixer.device).isEmpty());
    }

    void unknownNamesAndNoControllerChangeNothing()
    {
        CheckedModel bound = hardwareModel();
        QSignalSpy changed(bound.model.get(), &QAbstractItemModel::dataChanged);
        // Each expected warning is announced before its call. The unknown name must end in a
        // warning, and row 7 of three must be ignored.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Nowhere.*not found"));
        bound->updateStreamVolume("Nowhere", 10);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Invalid index for channel ID.*Nowhere"));
        mixer.manager->setChannelVstState("Nowhere", true);
        bound->remove(7);
        QCOMPARE(bound->rowCount(), 3);
        QCOMPARE(changed.count(), 0);

        // without a controller only the view's own state changes
        CheckedModel unbound;
        unbound->initChannelList(mixer.manager->hardwareChannels());
        mixer.device->clearRequestLog();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("In 1"));
        unbound->updateStreamVolume("In 1", 10);
        QCOMPARE(unbound->get("In 1").value("streamGain").toInt(), 100);
        unbound->updateVisibleState("In 1", false);
        QVERIFY(!store()->channel("In 1").isVisible);
        QVERIFY(crosspointWrites(*mixer.device).isEmpty());

        QSignalSpy count(unbound.model.get(), &ChannelListModel::countChanged);
        unbound->remove(0);
        QCOMPARE(rowNames(*unbound), QStringList({"In 2", "OTG Input 1/2"}));
        QCOMPARE(count.count(), 1);
        // Removing row 0 moves In 2 up into its place, and the lookup by name must already point
        // to the new row.
        QCOMPARE(unbound->get("In 2").value("channelName").toString(), QString("In 2"));
    }

    void pluginReturnNames_data()
    {
        QTest::addColumn<QString>("strip");
        QTest::addColumn<QString>("returnChannel");
        // The names match the nodes used above: Fx 3 and 4 for the two mono inputs, the same two
        // as a pair for the bound strip, and Fx 5/6 for the OTG pair. A change here also moves the
        // redirection tested in pluginReturnRedirection.
        QTest::newRow("OTG input") << "OTG Input 1/2" << "Fx 5/6";
        QTest::newRow("bound input pair") << "In 1/2" << "Fx 3/4";
        QTest::newRow("input 1") << "In 1" << "Fx 3";
        QTest::newRow("input 2") << "In 2" << "Fx 4";
        QTest::newRow("a playback channel") << "Playback 1/2" << "";
    }
    void pluginReturnNames()
    {
        QFETCH(QString, strip);
        QFETCH(QString, returnChannel);
        QCOMPARE(ChannelListModel::pluginReturnChannelName(strip), returnChannel);
    }
};

} // namespace

// The guiless main creates a QCoreApplication, which gives the queued signals and QTRY macros
// their event loop without needing a display.
QTEST_GUILESS_MAIN(TstChannelListModel)
#include "tst_channellistmodel.moc"
