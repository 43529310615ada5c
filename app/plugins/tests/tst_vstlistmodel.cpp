// The chain model bound to a real plug-in manager whose pool of three proxies runs the scripted
// fake host (copied under the host's name into this test's own folder): what each host hears,
// what the configuration keeps, and the rows.
#include "configmanager.h"
#include "proxytestkit.h"
#include "vsthostproxy.h"
#include "vstlistmodel.h"
#include "vstmanage.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace VstHostProtocol;

namespace {

VstInfo record(const QString &path, int state = 0, qint64 id = 1)
{
    VstInfo info;
    info.vstId = id;
    info.vstName = QFileInfo(path).completeBaseName();
    info.vstFilePath = path;
    info.vstState = state;
    return info;
}

QStringList paths(const VstListModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(QFileInfo(model.get(row).value("vstFilePath").toString()).completeBaseName());
    return list;
}

QList<int> states(const VstListModel &model)
{
    QList<int> list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.get(row).value("vstState").toInt());
    return list;
}

} // namespace

class TstVstListModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_record;
    std::unique_ptr<VstManage> m_manager;
    QString a, b, c;

    QString touch(const QString &name)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        return file.fileName();
    }

    VstHostProxy *host(const char *channel) { return m_manager->hostForChannel(QLatin1String(channel)); }

    // Messages of one type that the host of `proxy` received since `sinceMs`.
    QList<HostEvent> heard(VstHostProxy *proxy, quint32 type, qint64 sinceMs = 0)
    {
        QList<HostEvent> found;
        for (const HostEvent &e : received(m_record, type))
            if (e.pid == proxy->hostProcessId() && e.ms >= sinceMs)
                found.append(e);
        return found;
    }

    // The sets the host of `proxy` received since `sinceMs`.
    QList<QHash<QString, int>> setsHeard(VstHostProxy *proxy, qint64 sinceMs)
    {
        QList<QHash<QString, int>> sets;
        for (const HostEvent &e : heard(proxy, VstStateList, sinceMs))
            sets.append(VstStateListPayload::decode(e.payload).list);
        return sets;
    }

    // A model on the manager for a channel that the configuration knows, with rows A, B, C.
    std::unique_ptr<VstListModel> boundModel(const QString &channel, bool knownChannel = true)
    {
        if (knownChannel)
            ConfigManager::instance()->setChannel(channel, AudioChannelInfo());
        auto model = std::make_unique<VstListModel>();
        model->connectVstManage(m_manager.get());
        model->setCurrenDevice(channel, QStringLiteral("N6"));
        model->initVstList({record(a), record(b), record(c)});
        return model;
    }

    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_record = m_dir.filePath(QStringLiteral("hosts.txt"));
        qputenv("VELMORIX_FAKEHOST_RECORD", m_record.toUtf8());
        VstHostProxy::timing.connectAfterStartMs = 50;
        VstHostProxy::timing.restartStartDelayMs = 50;
        a = touch(QStringLiteral("A.dll"));
        b = touch(QStringLiteral("B.dll"));
        c = touch(QStringLiteral("C.dll"));
        m_manager = std::make_unique<VstManage>();
        m_manager->createHostPool();
        for (const char *channel : {"In 1/2", "In 2", "OTG Input 1/2"}) {
            VstHostProxy *proxy = host(channel);
            QVERIFY(proxy);
            QTRY_VERIFY_WITH_TIMEOUT(proxy->isHostReady(), 20000);
        }
    }

    void init()
    {
        VstListModel::timing = VstListModelTiming();
        ConfigManager *store = ConfigManager::instance();
        for (const VstInfo &info : store->vstList())
            store->removeVst(info.vstFilePath);
        for (const char *channel : {"In 1", "In 2", "In 1/2", "Unknown 1"}) {
            store->removeChannel(QLatin1String(channel));
            store->setVstIndex(QLatin1String(channel), {});
        }
        // the manager's own list empty again
        QSignalSpy inited(m_manager.get(), &VstManage::vstListInited);
        m_manager->initVstContainer();
        QVERIFY(inited.wait(5000));
        // no forced restart of an earlier case is near
        QTest::qWait(VstListModel::timing.forcedRestartGapMs + 50);
    }

    void cleanupTestCase() { m_manager.reset(); }

    // The style and output pair from the channel name, reaching the channel's host with the
    // name as input and channel and the device type.
    void styleAndOutputTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hostChannel");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("output");
        QTest::newRow("OTG input is stereo into Fx 5/6") << "OTG Input 1/2" << "OTG Input 1/2" << 2 << "Fx 5/6";
        QTest::newRow("In 1/2 is stereo into Fx 3/4") << "In 1/2" << "In 1/2" << 2 << "Fx 3/4";
        QTest::newRow("In 1 is the first mono input") << "In 1" << "In 1/2" << 0 << "Fx 3/4";
        QTest::newRow("In 2 is the second mono input") << "In 2" << "In 2" << 1 << "Fx 3/4";
        QTest::newRow("the OTG name in lower case is mono") << "otg input 1/2" << "OTG Input 1/2" << 0 << "Fx 3/4";
    }
    void styleAndOutputTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, hostChannel);
        QFETCH(int, style);
        QFETCH(QString, output);
        VstListModel model;
        model.connectVstManage(m_manager.get());
        const qint64 since = now();
        model.setCurrenDevice(name, QStringLiteral("N5"));
        QCOMPARE(model.channelStyle(), style);
        QCOMPARE(model.boundProxy(), host(hostChannel.toLatin1().constData()));
        AudioDevicesPayload expected;
        expected.inputDeviceName = name;
        expected.outputDeviceName = output;
        expected.channelStyle = style;
        expected.sampleRate = VstHostProxy::kSampleRate;
        expected.bufferSize = VstHostProxy::kBufferSize;
        expected.channelName = name;
        expected.deviceType = QStringLiteral("N5");
        QTRY_VERIFY(!heard(model.boundProxy(), SetAudioDevices, since).isEmpty());
        QCOMPARE(AudioDevicesPayload::decode(heard(model.boundProxy(), SetAudioDevices, since).last().payload), expected);
    }

    // An empty name unbinds the proxy, and nothing reaches the host the model had.
    void emptyNameUnbinds()
    {
        VstListModel::timing.refreshMs = 100;
        auto model = boundModel(QStringLiteral("In 1"));
        VstHostProxy *proxy = model->boundProxy();
        QVERIFY(proxy);
        QVERIFY(model->hostConnected());
        QTest::qWait(300); // the bound set's 170 ms settling
        QSignalSpy connection(model.get(), &VstListModel::hostConnectionChanged);
        const qint64 since = now();
        model->setCurrenDevice(QString(), QString());
        QCOMPARE(model->boundProxy(), nullptr);
        QCOMPARE(connection.count(), 1);
        QCOMPARE(connection.first().first().toBool(), false);
        QVERIFY(!model->hostConnected());
        QCOMPARE(model->channelStyle(), 0);
        // a switch, a refresh tick, an editor and a recording request: rows change, the host hears nothing
        QVERIFY(model->setData(model->index(0), 1, VstListModel::vstState));
        QTRY_VERIFY(model->isActive());
        QVERIFY(model->toggleVstView(1));
        model->startRecording();
        QTest::qWait(500);
        for (const HostEvent &e : hostEvents(m_record))
            QVERIFY2(!(e.kind == "recv" && e.pid == proxy->hostProcessId() && e.ms >= since && e.type != Heartbeat
                       && e.type != HeartbeatResponse),
                     qPrintable(QStringLiteral("type %1 reached the host").arg(e.type)));
    }

    // Switching on reaches the host at the refresh tick and through the proxy's settling, about
    // 2.2 s later; switching the last one off at the next tick, after which the timer stops.
    void switchesReachTheHostAtTheTick()
    {
        auto model = boundModel(QStringLiteral("In 1"));
        VstHostProxy *proxy = model->boundProxy();
        QTest::qWait(300); // the set handed over by setCurrenDevice has gone out
        QSignalSpy active(model.get(), &VstListModel::isActiveChanged);
        const qint64 switched = now();
        QVERIFY(model->setData(model->index(1), 1, VstListModel::vstState));
        QVERIFY(model->isRefreshTimerActive());
        QTRY_VERIFY_WITH_TIMEOUT(!setsHeard(proxy, switched).isEmpty(), 6000);
        const HostEvent sent = heard(proxy, VstStateList, switched).first();
        QCOMPARE(VstStateListPayload::decode(sent.payload).list, (QHash<QString, int>{{b, 1}}));
        const qint64 delay = sent.ms - switched;
        qInfo() << "switch on reached the host after" << delay << "ms";
        // coarse timers may fire up to 5 % early; a loaded machine runs late
        QVERIFY2(delay >= 1900, qPrintable(QString::number(delay)));
        QVERIFY2(delay < 5000, qPrintable(QString::number(delay)));
        QCOMPARE(active.count(), 1);
        QVERIFY(model->isActive());
        QCOMPARE(ConfigManager::instance()->channel("In 1").vstPlugsList, QStringList{b});

        const qint64 off = now();
        QVERIFY(model->setData(model->index(1), 0, VstListModel::vstState));
        QVERIFY(setsHeard(proxy, off).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!setsHeard(proxy, off).isEmpty(), 6000);
        QCOMPARE(setsHeard(proxy, off).first(), (QHash<QString, int>()));
        QVERIFY(!model->isRefreshTimerActive());
        QVERIFY(!model->isActive());
        QCOMPARE(active.count(), 2);
        QCOMPARE(ConfigManager::instance()->channel("In 1").vstPlugsList, QStringList());
    }

    // Two reports 500 ms apart, on one model or on two, restart one host once; after the gap
    // the next report restarts again. The named row is failed and stored.
    void crashReportsRestartOnce_data()
    {
        QTest::addColumn<bool>("twoModels");
        QTest::newRow("one model") << false;
        QTest::newRow("two models") << true;
    }
    void crashReportsRestartOnce()
    {
        QFETCH(bool, twoModels);
        auto first = boundModel(QStringLiteral("In 1"));
        auto second = boundModel(QStringLiteral("In 2"));
        VstHostProxy *in1 = first->boundProxy();
        VstHostProxy *in2 = second->boundProxy();
        QVERIFY(in1 != in2);
        QSignalSpy in1Starts(in1, &VstHostProxy::processStateChanged);
        QSignalSpy in2Starts(in2, &VstHostProxy::processStateChanged);
        QSignalSpy notified(first.get(), &VstListModel::hostCrashedNotify);
        QElapsedTimer apart;
        apart.start();
        emit in1->pluginError(a, QStringLiteral("threw"));
        QTest::qWait(500);
        if (twoModels)
            emit in2->hostCrashed(b, QStringLiteral("segfault"));
        else
            emit in1->hostCrashed(b, QStringLiteral("segfault"));
        if (apart.elapsed() >= VstListModel::timing.forcedRestartGapMs)
            QSKIP("the machine was too slow to report twice within the gap");
        QCOMPARE(notified.count(), twoModels ? 1 : 2);
        QCOMPARE(first->get(0).value("vstState").toInt(), -1);
        QCOMPARE(ConfigManager::instance()->vst(a).vstState, -1);
        QCOMPARE((twoModels ? second : first)->get(1).value("vstState").toInt(), -1);
        QTRY_VERIFY_WITH_TIMEOUT(in1->isHostReady(), 10000);
        QTest::qWait(1000);
        auto startsOf = [](const QSignalSpy &spy) {
            int n = 0;
            for (const QList<QVariant> &args : spy)
                n += args.first().toBool() ? 1 : 0;
            return n;
        };
        QCOMPARE(startsOf(in1Starts), 1);
        QCOMPARE(startsOf(in2Starts), 0);

        VstListModel::timing.forcedRestartGapMs = 100;
        QTest::qWait(150);
        emit in2->hostCrashed(QString(), QStringLiteral("again"));
        QTRY_COMPARE_WITH_TIMEOUT(startsOf(in2Starts), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(in2->isHostReady(), 10000);
    }

    // A report for a plug-in not listed yet marks it failed when it arrives, through addData
    // or through the first list.
    void reportBeforeTheRow()
    {
        VstListModel::timing.forcedRestartGapMs = 60000; // no restart in this case
        VstListModel late;
        late.connectVstManage(m_manager.get());
        late.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        late.initVstList({record(a)});
        emit late.boundProxy()->pluginError(b, QStringLiteral("failed to load"));
        QCOMPARE(late.rowCount(), 1);
        QSignalSpy changed(&late, &QAbstractItemModel::dataChanged);
        late.addData(record(b));
        QCOMPARE(states(late), (QList<int>{0, -1}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(ConfigManager::instance()->vst(b).vstState, -1);
        late.addData(record(b, 0, 9)); // a path already listed is ignored
        QCOMPARE(late.rowCount(), 2);
        QCOMPARE(late.get(1).value("vstId").toLongLong(), 1);

        VstListModel first;
        first.connectVstManage(m_manager.get());
        first.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        first.onHostCrashed(c, QStringLiteral("crashed"));
        first.initVstList({record(a), record(c)});
        QCOMPARE(states(first), (QList<int>{0, -1}));
    }

    // Indexes outside the rows do nothing.
    void outsideTheRows()
    {
        auto model = boundModel(QStringLiteral("In 1"));
        QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
        model->move(0, 3);
        model->move(-1, 0);
        model->move(1, 1);
        model->remove(3);
        model->remove(-1);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(paths(*model), (QStringList{"A", "B", "C"}));
        QVERIFY(model->get(3).isEmpty());
        QVERIFY(model->get(-1).isEmpty());
        QVERIFY(!model->toggleVstView(3));
        QVERIFY(!model->setData(model->index(3), 1, VstListModel::vstState));
        QVERIFY(!model->setData(model->index(0), 1, VstListModel::vstName));
        QCOMPARE(model->data(model->index(0), VstListModel::vstName + 10), QVariant());
        QCOMPARE(model->data(model->index(0), VstListModel::vstName).toString(), QStringLiteral("A"));
        QCOMPARE(model->roleNames().value(257), QByteArray("vstId"));
        QCOMPARE(model->roleNames().value(262), QByteArray("vstView"));
    }

    // Editors: asked for again, the open request goes out again; opening one clears the
    // others' flag without a close request.
    void editors()
    {
        auto model = boundModel(QStringLiteral("In 1"));
        VstHostProxy *proxy = model->boundProxy();
        const qint64 since = now();
        QVERIFY(model->toggleVstView(0));
        QTRY_COMPARE(heard(proxy, SetParentWindow, since).size(), 1);
        QVERIFY(model->toggleVstView(0));
        QTRY_COMPARE(heard(proxy, SetParentWindow, since).size(), 2);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(model->toggleVstView(2));
        QTRY_COMPARE(heard(proxy, SetParentWindow, since).size(), 3);
        const QList<HostEvent> requests = heard(proxy, SetParentWindow, since);
        QCOMPARE(ParentWindowPayload::decode(requests.at(0).payload).vstFilePath, a);
        QCOMPARE(ParentWindowPayload::decode(requests.at(1).payload).vstFilePath, a);
        QCOMPARE(ParentWindowPayload::decode(requests.at(2).payload).vstFilePath, c);
        QCOMPARE(model->get(0).value("vstView").toBool(), false);
        QCOMPARE(model->get(2).value("vstView").toBool(), true);
        QCOMPARE(ConfigManager::instance()->vst(a).vstView, false);
        QCOMPARE(ConfigManager::instance()->vst(c).vstView, true);
        QCOMPARE(changed.count(), 2); // row 0's flag, then row 2's
        QTest::qWait(300);
        QVERIFY(heard(proxy, CloseEditor, since).isEmpty());

        // closing through setData sends the close request for the open editor
        QVERIFY(model->setData(model->index(2), false, VstListModel::vstView));
        QTRY_COMPARE(heard(proxy, CloseEditor, since).size(), 1);
    }

    // The channel's stored order restores the rows; plug-ins it does not hold follow in their order.
    void restoreOrder_data()
    {
        QTest::addColumn<QList<int>>("positions"); // of A, B, C; -2 = not in the map
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("{A: 0, C: 1} on B, C, A") << QList<int>{0, -2, 1} << QStringList{"A", "C", "B"};
        QTest::newRow("negative values only") << QList<int>{-1, -5, -2} << QStringList{"B", "C", "A"};
        QTest::newRow("all held") << QList<int>{2, 0, 1} << QStringList{"B", "C", "A"};
        QTest::newRow("ties by row") << QList<int>{0, 0, -2} << QStringList{"B", "A", "C"};
    }
    void restoreOrder()
    {
        QFETCH(QList<int>, positions);
        QFETCH(QStringList, expected);
        QHash<QString, int> order;
        const QStringList files{a, b, c};
        for (int i = 0; i < 3; ++i)
            if (positions.at(i) != -2)
                order.insert(files.at(i), positions.at(i));
        ConfigManager::instance()->setVstIndex(QStringLiteral("In 1"), order);
        VstListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.connectVstManage(m_manager.get());
        model.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        model.initVstList({record(b), record(c), record(a)});
        QCOMPARE(paths(model), expected);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(model.get(row).value("vstIndex").toInt(), row);
        // the order restored is what the channel keeps now
        const QHash<QString, int> saved = ConfigManager::instance()->vstIndex(QStringLiteral("In 1"));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(QFileInfo(saved.key(row)).completeBaseName(), expected.at(row));
    }

    // Later lists update the rows in place.
    void laterLists_data()
    {
        QTest::addColumn<int>("stateBefore"); // of row B
        QTest::addColumn<int>("stateBrought"); // -2: B is dropped
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("stateAfter");
        QTest::newRow("dropped, removed") << 0 << -2 << QStringList{"A", "C"} << 0;
        QTest::newRow("brought with -1, failed") << 1 << -1 << QStringList{"A", "B", "C"} << -1;
        QTest::newRow("brought with 0, stays on") << 1 << 0 << QStringList{"A", "B", "C"} << 1;
        QTest::newRow("brought with 1, stays off") << 0 << 1 << QStringList{"A", "B", "C"} << 0;
        QTest::newRow("brought with 1, stays failed") << -1 << 1 << QStringList{"A", "B", "C"} << -1;
        QTest::newRow("brought with 0, stays failed") << -1 << 0 << QStringList{"A", "B", "C"} << -1;
    }
    void laterLists()
    {
        QFETCH(int, stateBefore);
        QFETCH(int, stateBrought);
        QFETCH(QStringList, rows);
        QFETCH(int, stateAfter);
        VstListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.initVstList({record(a), record(b, stateBefore), record(c)});
        QSignalSpy count(&model, &VstListModel::countChanged);
        QList<VstInfo> later{record(c), record(a)};
        if (stateBrought != -2)
            later.append(record(b, stateBrought));
        model.initVstList(later);
        QCOMPARE(paths(model), rows);
        QCOMPARE(count.count(), stateBrought == -2 ? 1 : 0);
        if (stateBrought != -2)
            QCOMPARE(model.get(1).value("vstState").toInt(), stateAfter);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.get(row).value("vstIndex").toInt(), row);

        // a new plug-in is appended, a changed name replaces the row
        VstInfo renamed = record(a, 0, 5);
        renamed.vstName = QStringLiteral("A2");
        model.initVstList(later + QList<VstInfo>{renamed, record(touch("D.dll"))});
        QCOMPARE(model.rowCount(), rows.size() + 1);
        QCOMPARE(model.get(0).value("vstName").toString(), QStringLiteral("A2"));
        QCOMPARE(model.get(0).value("vstId").toLongLong(), 5);
        QCOMPARE(model.get(model.rowCount() - 1).value("vstName").toString(), QStringLiteral("D"));
    }

    // A first list's rows with state 1 show as on, but nothing is active until a refresh or
    // setCurrenDevice applies the channel's stored list, which replaces them.
    void firstListStateOneShowsOnly()
    {
        ConfigManager::instance()->setChannel(QStringLiteral("In 1"), AudioChannelInfo());
        ConfigManager::instance()->setChannelVstPlugsList(QStringLiteral("In 1"), {c});
        VstListModel model;
        model.connectVstManage(m_manager.get());
        model.initVstList({record(a, 1), record(b), record(c)});
        QCOMPARE(states(model), (QList<int>{1, 0, 0}));
        QVERIFY(model.activeVsts().isEmpty());
        QVERIFY(!model.isActive());
        QVERIFY(!model.isRefreshTimerActive());

        VstHostProxy *proxy = host("In 1");
        const qint64 since = now();
        model.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        QCOMPARE(states(model), (QList<int>{0, 0, 1}));
        QCOMPARE(model.activeVsts(), (QHash<QString, int>{{c, 2}}));
        QVERIFY(model.isActive());
        QTRY_VERIFY(!setsHeard(proxy, since).isEmpty());
        QCOMPARE(setsHeard(proxy, since).last(), (QHash<QString, int>{{c, 2}}));
        QVERIFY(!setsHeard(proxy, since).last().contains(a));

        // applied again unchanged, the set is handed over all the same
        const qint64 again = now();
        model.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        QTRY_VERIFY(!setsHeard(proxy, again).isEmpty());
        QCOMPARE(setsHeard(proxy, again).last(), (QHash<QString, int>{{c, 2}}));
    }

    // The configuration follows switches, moves and removals; an unknown channel keeps its
    // order but not its active list.
    void configurationFollows()
    {
        VstListModel::timing.refreshMs = 100;
        ConfigManager *store = ConfigManager::instance();
        for (const QString &path : {a, b, c})
            store->setVst(path, record(path));
        auto model = boundModel(QStringLiteral("In 1"));
        QVERIFY(model->setData(model->index(0), 1, VstListModel::vstState));
        QVERIFY(model->setData(model->index(2), 1, VstListModel::vstState));
        const QStringList stored = store->channel("In 1").vstPlugsList;
        QCOMPARE(QSet<QString>(stored.begin(), stored.end()), (QSet<QString>{a, c}));
        QCOMPARE(store->vst(a).vstState, 1);
        QTRY_COMPARE(model->activeVsts(), (QHash<QString, int>{{a, 0}, {c, 2}}));

        // moving C to the top: the order now, the set's positions at the next tick
        const qint64 since = now();
        model->move(2, 0);
        QCOMPARE(paths(*model), (QStringList{"C", "A", "B"}));
        QCOMPARE(store->vstIndex("In 1"), (QHash<QString, int>{{c, 0}, {a, 1}, {b, 2}}));
        QCOMPARE(model->activeVsts(), (QHash<QString, int>{{a, 0}, {c, 2}}));
        QTRY_COMPARE(model->activeVsts(), (QHash<QString, int>{{c, 0}, {a, 1}}));
        QTRY_VERIFY(!setsHeard(model->boundProxy(), since).isEmpty());
        QCOMPARE(setsHeard(model->boundProxy(), since).last(), (QHash<QString, int>{{c, 0}, {a, 1}}));

        // moving down: the notification's destination is one past
        QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
        model->move(0, 1);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(4).toInt(), 2);
        QCOMPARE(paths(*model), (QStringList{"A", "C", "B"}));

        // removing an active plug-in: closed through the proxy, gone from the store and the set
        QSignalSpy managerRemoved(m_manager.get(), &VstManage::removeVst);
        model->remove(0);
        QCOMPARE(paths(*model), (QStringList{"C", "B"}));
        QVERIFY(!store->containsVst(a));
        QCOMPARE(store->channel("In 1").vstPlugsList, QStringList{c});
        QCOMPARE(store->vstIndex("In 1"), (QHash<QString, int>{{c, 0}, {b, 1}}));
        QCOMPARE(model->activeVsts(), (QHash<QString, int>{{c, 0}}));

        // a channel the configuration does not know: order kept, active list not
        auto unknown = boundModel(QStringLiteral("Unknown 1"), false);
        QVERIFY(unknown->setData(unknown->index(1), 1, VstListModel::vstState));
        QTRY_VERIFY(unknown->isActive());
        QVERIFY(!store->containsChannel(QStringLiteral("Unknown 1")));
        QCOMPARE(store->vstIndex("Unknown 1").size(), 3);

        // the stored record carries the last storing model's flags
        QVERIFY(unknown->toggleVstView(1));
        QCOMPARE(store->vst(b).vstView, true);
        QCOMPARE(store->vst(b).vstState, 1);
        QVERIFY(model->setData(model->index(1), 5, VstListModel::vstIndex));
        QCOMPARE(store->vst(b).vstIndex, 5);
        QCOMPARE(store->vst(b).vstState, 0);
        QCOMPARE(store->vst(b).vstView, false);
    }

    // The recorder values: stored and announced only when they differ (NaN always differs);
    // the waveform announced every time it comes from the host.
    void recorderValues()
    {
        auto model = boundModel(QStringLiteral("In 1"));
        VstHostProxy *proxy = model->boundProxy();
        QSignalSpy recording(model.get(), &VstListModel::isRecordingChanged);
        QSignalSpy progress(model.get(), &VstListModel::playProgressChanged);
        QSignalSpy waveform(model.get(), &VstListModel::waveformDataChanged);
        QSignalSpy duration(model.get(), &VstListModel::recordDurationChanged);
        emit proxy->recordingStateChanged(true);
        emit proxy->recordingStateChanged(true);
        QCOMPARE(recording.count(), 1);
        QVERIFY(model->isRecording());
        emit proxy->playProgressChanged(0.5);
        emit proxy->playProgressChanged(0.5);
        emit proxy->playProgressChanged(std::nan(""));
        emit proxy->playProgressChanged(std::nan(""));
        QCOMPARE(progress.count(), 3);
        emit proxy->waveformDataChanged({0.1});
        emit proxy->waveformDataChanged({0.1});
        QCOMPARE(waveform.count(), 2);
        model->setWaveformDataFromMain({0.1});
        QCOMPARE(waveform.count(), 2);
        model->setWaveformDataFromMain({0.2});
        QCOMPARE(waveform.count(), 3);
        emit proxy->recordDurationChanged(1000);
        model->setRecordDurationFromMain(1000);
        model->setRecordDurationFromMain(2000);
        QCOMPARE(duration.count(), 2);
        QCOMPARE(model->recordDuration(), 2000);

        // the commands reach the host
        const qint64 since = now();
        model->startRecording();
        model->stopRecording();
        model->startPlayback();
        model->stopPlayback();
        QTRY_VERIFY(!heard(proxy, StopPlayback, since).isEmpty());
        QCOMPARE(heard(proxy, StartRecording, since).size(), 1);
        QCOMPARE(heard(proxy, StopRecording, since).size(), 1);
        QCOMPARE(heard(proxy, StartPlayback, since).size(), 1);

        // values of a proxy no longer bound are not taken
        model->setCurrenDevice(QStringLiteral("In 2"), QStringLiteral("N6"));
        emit proxy->recordingStateChanged(false);
        QVERIFY(model->isRecording());
    }

    // A restarted host gets the whole set again; a removal in one model reaches the others
    // through the manager.
    void restartAndRemovalAcrossModels()
    {
        ConfigManager *store = ConfigManager::instance();
        for (const QString &path : {a, b, c})
            store->setVst(path, record(path));
        QSignalSpy inited(m_manager.get(), &VstManage::vstListInited);
        m_manager->initVstContainer();
        QVERIFY(inited.wait(5000));
        auto first = boundModel(QStringLiteral("In 1"));
        auto second = boundModel(QStringLiteral("In 2"));
        QVERIFY(first->setData(first->index(1), 1, VstListModel::vstState));
        QSignalSpy restarted(first.get(), &VstListModel::hostRestartedNotify);
        const qint64 since = now();
        emit first->boundProxy()->hostRestarted();
        QCOMPARE(restarted.count(), 1);
        QCOMPARE(first->activeVsts(), (QHash<QString, int>{{b, 1}}));
        QTRY_VERIFY(!setsHeard(first->boundProxy(), since).isEmpty());
        QCOMPARE(setsHeard(first->boundProxy(), since).last(), (QHash<QString, int>{{b, 1}}));

        QSignalSpy secondRemoved(second.get(), &QAbstractItemModel::rowsRemoved);
        first->remove(1);
        QCOMPARE(paths(*first), (QStringList{"A", "C"}));
        QCOMPARE(paths(*second), (QStringList{"A", "C"}));
        QCOMPARE(secondRemoved.count(), 1);
        QVERIFY(!store->containsVst(b));
        QCOMPARE(m_manager->vstList().size(), 2);
        QVERIFY(first->activeVsts().isEmpty());
        second->onRemoveVst(b); // gone already: nothing
        QCOMPARE(secondRemoved.count(), 1);
    }
};

QTEST_MAIN(TstVstListModel)
#include "tst_vstlistmodel.moc"
