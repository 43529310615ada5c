// The session list models of the virtual channels over one manager that runs the scripted
// session service; the service's news are emitted by the test through the manager's proxy, the
// commands are read from the scripted worker's record.
#include "sessionroutingfixture.h"

#include "audiochannelinfo.h"
#include "audiosessionmodel.h"
#include "configmanager.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace SessionRoutingFixture;

namespace {

// The three virtual channels of these cases. init() gives exactly these back an empty process
// list, so a case that ticks something under another name would leave its record to the next case.
const QString P12 = QStringLiteral("Playback 1/2");
const QString P34 = QStringLiteral("Playback 3/4");
const QString P56 = QStringLiteral("Playback 5/6");
// An output that is none of the virtual channels. init() makes it the default, so a session
// playing here is unticked in all three models unless its name is stored for one of them.
const QString Speakers = QStringLiteral("Speakers");

// Builds one entry of a service list. The name and the alias start out equal, so a case that must
// tell the two roles apart sets sessionAliasName afterwards, as rolesAndFlatList() does. A changed
// state between two lists is a change the model has to report.
AudioSession session(quint64 id, const QString &name, const QString &device, int state = 1, const QString &icon = QString())
{
    AudioSession s;
    s.sessionId = id;
    s.sessionName = s.sessionAliasName = name;
    s.curDeviceName = device;
    s.deviceType = true;
    s.audioSessionState = state;
    s.appIcon = icon;
    return s;
}

// One channel's model, made as the popup makes it, with a tester over every operation.
struct Channel
{
    // The channel name is set before the manager is connected, because connecting already fills
    // the rows and the ticks depend on the channel. Cases read the rows straight after
    // construction, without a wait.
    Channel(AudioSessionManager *manager, const QString &name)
    {
        model.setCurrenDevice(name);
        model.connectSessionManage(manager);
    }
    AudioSessionModel model;
    // Declared after the model on purpose: members are built in this order and destroyed in
    // reverse, so the tester's pointer stays valid for its whole life. It also exists before the
    // constructor's body runs, so the first fill is watched too. A broken model rule fails the
    // running case.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // Finds the first row whose session name matches exactly, case included. The lookup runs anew
    // on each call, so callers stay correct when rows are inserted or removed between two checks.
    int row(const QString &name) const
    {
        for (int i = 0; i < model.rowCount(); ++i)
            if (model.data(model.index(i), AudioSessionModel::sessionName).toString() == name)
                return i;
        // With -1 the model hands out an invalid index, so value() of an absent name yields an
        // invalid QVariant, which reads as false or as an empty string.
        return -1;
    }
    QVariant value(const QString &name, int role) const { return model.data(model.index(row(name)), role); }
    // Ticks or unticks the way a view does, through setData(). The result is the model's own
    // answer: false means that it refused the change.
    bool check(const QString &name, bool ticked) { return model.setData(model.index(row(name)), ticked, AudioSessionModel::isCheck); }
    // Lists the names in row order, so a comparison checks the order of the rows along with their
    // content.
    QStringList names() const
    {
        QStringList list;
        for (int i = 0; i < model.rowCount(); ++i)
            list << model.data(model.index(i), AudioSessionModel::sessionName).toString();
        return list;
    }
};

// Reads the channel's record from the configuration on each call. This is what a tick leaves
// behind, apart from what the model shows.
QStringList stored(const QString &channel)
{
    return ConfigManager::instance()->channel(channel).processInfoList;
}

} // namespace

class TstAudioSessionModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<AudioSessionManager> m_manager;
    // Borrowed from the manager, valid only as long as m_manager lives. Signals emitted on it take
    // the same way to the models as the service's own news.
    AudioSessionProxy *m_proxy = nullptr;

    // A list as the service sends it, applied by every model.
    void sendList(const QList<AudioSession> &list)
    {
        emit m_proxy->sessionsListUpdated(list);
        // The models hold a list back for updateCoalesceMs before applying it. With the 30 ms of
        // init() this waits 90 ms; the delay is read at the call, so the wait follows when a case
        // changes it.
        QTest::qWait(AudioSessionModel::updateCoalesceMs + 60);
    }
    // Delivers the service's answer to a routing request. The fixed true is the success flag; the
    // cases express a failure through hrOk, or through a current device that differs from the
    // target. The short wait runs the event loop, so that queued deliveries have arrived when the
    // caller reads the rows.
    void confirm(quint64 pid, const QString &name, const QString &target, const QString &current, bool toDefault,
                 bool hrOk, bool isShow)
    {
        emit m_proxy->processEndpointConfirmed(pid, name, target, current, true, toDefault, hrOk, isShow);
        QTest::qWait(50);
    }
    // Changes the default output that the manager knows. The first argument of the signal is the
    // input, the same each time; the second is what decides whether an untick is accepted.
    void setDefaultOutput(const QString &name)
    {
        emit m_proxy->defaultAudioDevicesUpdated(QStringLiteral("Mic"), name);
        QTest::qWait(50);
    }

private slots:
    // One manager and one service serve all the cases, which saves a start per case. The price is
    // shared state: the session list, the default output, the configuration and the worker's
    // record must be put back by init().
    void initTestCase()
    {
        prepareEnvironment();
        // The delay is static and so holds for every model. Only
        // burstOfListsAppliesTheNewestOnce() works with the real value.
        AudioSessionModel::updateCoalesceMs = 30;
        m_manager = connectedManager();
        QVERIFY(m_manager);
        m_proxy = proxyOf(m_manager.get());
        QVERIFY(m_proxy);
    }

    // Puts the shared state back in an order that matters: first the stored ticks, then the empty
    // list and the default output, last the worker's record. With the ticks still stored, applying
    // a list could send routing commands for names of the case before.
    void init()
    {
        // the three virtual channels, nothing ticked; English texts
        ConfigManager *config = ConfigManager::instance();
        for (const QString &name : {P12, P34, P56}) {
            AudioChannelInfo info;
            info.channelName = name;
            config->setChannel(name, info);
            config->setChannelProcessInfoList(name, {});
        }
        // The toast texts depend on the language, and the data-driven cases leave it at Chinese.
        config->setLanguage(QStringLiteral("English"));
        AudioSessionModel::updateCoalesceMs = 30;
        // The manager keeps the last list and fills new models from it; without the empty one a
        // case would start with the sessions of its predecessor.
        sendList({});
        setDefaultOutput(Speakers);
        // Last, so that the record a case compares holds nothing caused by the steps above.
        clearWorkerCommands();
    }

    // Ends the manager, and with it the use of m_proxy, while the test run is still active.
    void cleanupTestCase()
    {
        m_manager.reset();
    }

    // Gives three lists 100 ms apart and expects a single reset that shows the third. The time of
    // the reset is counted from just before the first list, so the lower limit of 610 ms also
    // shows that the model did not apply A or B on its own in the meantime.
    void burstOfListsAppliesTheNewestOnce()
    {
        AudioSessionModel::updateCoalesceMs = AudioSessionModel::kUpdateCoalesceMs;
        AudioSessionModel model;
        // No manager is connected here: the lists go directly into updateSessions(), so no other
        // news can cause a reset and disturb the count.
        model.setCurrenDevice(P12);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<qint64> resets;
        QElapsedTimer clock;
        // Keeps the moment of each reset, so one list answers both questions: how many there were,
        // and when the first came.
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { resets << clock.elapsed(); });
        clock.start();
        model.updateSessions({session(1, QStringLiteral("A"), Speakers)});
        QTest::qWait(100);
        model.updateSessions({session(2, QStringLiteral("B"), Speakers)});
        QTest::qWait(100);
        model.updateSessions({session(3, QStringLiteral("C"), Speakers)});
        QTRY_COMPARE_WITH_TIMEOUT(resets.size(), 1, 3000);
        // a coarse timer may fire up to 5 % early
        QVERIFY2(resets.first() >= 610 && resets.first() < 840, qPrintable(QString::number(resets.first())));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), AudioSessionModel::sessionName).toString(), QStringLiteral("C"));
        // Were a timer running for each list, two more resets would follow the first about 100 ms
        // apart, well inside this wait.
        QTest::qWait(800);
        QCOMPARE(resets.size(), 1);
    }

    // List and default output are sent while no model exists, so the manager has to remember both.
    // The model made afterwards must show the rows at once, in the order of the list.
    void laterModelFillsItselfFromTheManager()
    {
        sendList({session(5, QStringLiteral("Game"), P12), session(6, QStringLiteral("Chat"), Speakers)});
        setDefaultOutput(P12);
        Channel channel(m_manager.get(), P12);
        QCOMPARE(channel.names(), (QStringList{QStringLiteral("Game"), QStringLiteral("Chat")}));
        // it plays in this channel already
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), true);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::deviceName).toString(), P12);
        QCOMPARE(channel.value(QStringLiteral("Chat"), AudioSessionModel::isCheck).toBool(), false);
        // the default output came from the manager: an untick there is refused
        QCOMPARE(channel.check(QStringLiteral("Game"), false), false);
        // The refused untick has not removed or added a row.
        QCOMPARE(channel.model.count(), 2);
    }

    // Checks what each role returns for one session, and that the model is a flat list: a row has
    // no children, and an index past the end or a role it does not know gives an invalid value.
    void rolesAndFlatList()
    {
        // An id wider than 32 bits: 0xAB lies above the lower half, and the lower half is 7.
        AudioSession s = session(0xAB'0000'0007ull, QStringLiteral("Game"), Speakers, 1, QStringLiteral("data:icon"));
        s.sessionAliasName = QStringLiteral("The Game");
        sendList({s});
        Channel channel(m_manager.get(), P12);
        const QModelIndex at = channel.model.index(0);
        // The role gives the lower 32 bits only, so 0xAB00000007 comes out as 7.
        QCOMPARE(channel.model.data(at, AudioSessionModel::sessionId), QVariant(qlonglong(7)));
        QCOMPARE(channel.model.data(at, AudioSessionModel::sessionAliasName).toString(), QStringLiteral("The Game"));
        QCOMPARE(channel.model.data(at, AudioSessionModel::appIcon).toString(), QStringLiteral("data:icon"));
        QCOMPARE(channel.model.data(at, AudioSessionModel::audioSessionState).toInt(), 1);
        QCOMPARE(channel.model.data(at, AudioSessionModel::firstIconChannelName).toString(), QString());
        QVERIFY(!channel.model.data(at, Qt::DisplayRole).isValid());
        // With one row, row 1 is already out of range, so index() returns an invalid index.
        QVERIFY(!channel.model.data(channel.model.index(1), AudioSessionModel::sessionName).isValid());
        QCOMPARE(channel.model.rowCount(at), 0);
        QCOMPARE(channel.model.roleNames().value(AudioSessionModel::curDeviceName), QByteArray("curDeviceName"));
        // Qt::UserRole is 256, so the roles begin right behind it. A role inserted before
        // firstIconChannelName would shift its 268 and fail here.
        QCOMPARE(int(AudioSessionModel::sessionId), 257);
        QCOMPARE(int(AudioSessionModel::firstIconChannelName), 268);
        // only isCheck is writable
        QCOMPARE(channel.model.setData(at, QStringLiteral("x"), AudioSessionModel::sessionAliasName), false);
    }

    // tick -> pending -> confirmed; failure shown while it plays elsewhere
    void roundTripOfARow()
    {
        // The session starts on the default output with nothing stored, so the tick below is the
        // first reason for any request.
        sendList({session(9, QStringLiteral("Game"), Speakers)});
        Channel channel(m_manager.get(), P12);
        QSignalSpy toasts(m_manager.get(), &AudioSessionManager::sendMessage);
        // The row changes inside setData(): ticked and pending are checked without a wait, long
        // before the service could have answered.
        QVERIFY(channel.check(QStringLiteral("Game"), true));
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), true);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isPending).toBool(), true);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isFailed).toBool(), false);
        QCOMPARE(stored(P12), QStringList{QStringLiteral("Game")});
        // The record is written by another process, hence the retry. The last number is 1 for a
        // request made by the user; requests the model repeats by itself carry 0.
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands(), QStringList{QStringLiteral("setProcessEndpoint 9 Playback 1/2 1")}, 5000);

        // Target and current device agree and hrOk is set: the row stops pending, takes over the
        // current device and reports success.
        confirm(9, QStringLiteral("Game"), P12, P12, false, true, true);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isPending).toBool(), false);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::curDeviceName).toString(), P12);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isFailed).toBool(), false);
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first(), (QList<QVariant>{QStringLiteral("success"), QStringLiteral("Set to take effect")}));

        // the application did not follow
        confirm(9, QStringLiteral("Game"), P12, Speakers, false, true, false);
        // hrOk alone is not enough: the target was Playback 1/2 but the session still plays on
        // Speakers, so the ticked row counts as failed.
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isFailed).toBool(), true);

        // untick: back to the default output
        clearWorkerCommands();
        // Accepted because the default output is Speakers and not this channel;
        // untickInTheDefaultOutputsChannelIsRefused() covers the opposite.
        QVERIFY(channel.check(QStringLiteral("Game"), false));
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::deviceName).toString(), Speakers);
        QCOMPARE(stored(P12), QStringList{});
        // A return to the default names no device: the command carries the process id and two
        // flags, the last again marking a request of the user.
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands(), QStringList{QStringLiteral("setProcessToDefaultEndpoint 9 1 1")}, 5000);
        // The target is empty for the same reason, so the model has to go by the toDefault flag
        // instead of comparing names.
        confirm(9, QStringLiteral("Game"), QString(), Speakers, true, true, true);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isFailed).toBool(), false);
        QTRY_COMPARE(toasts.size(), 2);
        QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("Canceled settings"));
    }

    // Four outcomes in two languages give eight rows. The type and text follow from three things:
    // whether the request was a return to the default, whether hrOk is set, and which output is
    // the default at that moment.
    void toasts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("defaultOutput");
        QTest::addColumn<QString>("confirmedDevice");
        QTest::addColumn<bool>("toDefault");
        QTest::addColumn<bool>("hrOk");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        const struct { const char *language; const char *failed; const char *set; const char *cancelFailed; const char *canceled; } texts[] = {
            {"English", "Setting failed", "Set to take effect", "Canceled failed", "Canceled settings"},
            {"Chinese", "设置失败", "设置生效", "取消失败", "已取消设置"},
        };
        for (const auto &t : texts) {
            const QString language = QString::fromUtf8(t.language);
            QTest::addRow("%s: move failed", t.language) << language << Speakers << Speakers << false << false << "error" << QString::fromUtf8(t.failed);
            QTest::addRow("%s: moved", t.language) << language << Speakers << P12 << false << true << "success" << QString::fromUtf8(t.set);
            // hrOk is true and still the toast is an error: the default output is Playback 1/2
            // itself, so going back to it leaves the application in the channel the user wanted it
            // out of.
            QTest::addRow("%s: back to the default that is this channel", t.language)
                << language << P12 << P12 << true << true << "error" << QString::fromUtf8(t.cancelFailed);
            QTest::addRow("%s: back to the default", t.language) << language << Speakers << Speakers << true << true << "success" << QString::fromUtf8(t.canceled);
        }
    }

    // Sends the same confirmation twice, once with isShow and once without, and expects exactly
    // one toast. The language and the default output are set before the model is made.
    void toasts()
    {
        QFETCH(QString, language);
        QFETCH(QString, defaultOutput);
        QFETCH(QString, confirmedDevice);
        QFETCH(bool, toDefault);
        QFETCH(bool, hrOk);
        QFETCH(QString, type);
        QFETCH(QString, text);
        ConfigManager::instance()->setLanguage(language);
        setDefaultOutput(defaultOutput);
        sendList({session(9, QStringLiteral("Game"), Speakers, 0)});
        Channel channel(m_manager.get(), P12);
        QSignalSpy toasts(m_manager.get(), &AudioSessionManager::sendMessage);
        // A request to the default has no target, so the name is left empty for those rows.
        confirm(9, QStringLiteral("Game"), toDefault ? QString() : P12, confirmedDevice, toDefault, hrOk, true);
        // without isShow nothing is shown
        confirm(9, QStringLiteral("Game"), toDefault ? QString() : P12, confirmedDevice, toDefault, hrOk, false);
        QTRY_COMPARE(toasts.size(), 1);
        // The retry above ends as soon as the first toast is there; a second one, wrongly caused
        // by the confirmation without isShow, gets this time to appear.
        QTest::qWait(50);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first(), (QList<QVariant>{type, text}));
    }

    void untickInTheDefaultOutputsChannelIsRefused_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("English") << "English" << "Already using system default output device";
        QTest::newRow("Chinese") << "Chinese" << "当前已使用系统默认输出设备";
    }

    // When the default output is this very channel, an untick could not move the application
    // anywhere. The model must keep the tick, the record and the routing, and tell the user why.
    void untickInTheDefaultOutputsChannelIsRefused()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        ConfigManager::instance()->setLanguage(language);
        ConfigManager::instance()->setChannelProcessInfoList(P12, {QStringLiteral("Game")});
        setDefaultOutput(P12);
        sendList({session(9, QStringLiteral("Game"), P12)});
        Channel channel(m_manager.get(), P12);
        QSignalSpy changed(&channel.model, &QAbstractItemModel::dataChanged);
        QSignalSpy toasts(m_manager.get(), &AudioSessionManager::sendMessage);
        QCOMPARE(channel.check(QStringLiteral("Game"), false), false);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), true);
        // The value has not changed, but a view may already have drawn the box empty; naming just
        // isCheck makes it read that role again.
        QCOMPARE(changed.size(), 1); // the view shows the tick again
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int>{AudioSessionModel::isCheck});
        QTRY_COMPARE(toasts.size(), 1);
        // The toast has the type success although setData() returned false: the application
        // already is where an untick would send it.
        QCOMPARE(toasts.first(), (QList<QVariant>{QStringLiteral("success"), text}));
        QCOMPARE(stored(P12), QStringList{QStringLiteral("Game")});
        // A missing command can only be shown by waiting: the record comes from another process
        // and could be late.
        QTest::qWait(100);
        QCOMPARE(workerCommands(), QStringList{});
    }

    // One application, one channel; the other channel's record is found without regard to case.
    void tickingTakesTheApplicationFromAnotherChannel_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::newRow("same case") << "Game";
        QTest::newRow("other case") << "GAME";
    }

    void tickingTakesTheApplicationFromAnotherChannel()
    {
        QFETCH(QString, storedName);
        // Chat stays behind in the same record, which shows that taking Game away removes one name
        // and does not empty the list.
        ConfigManager::instance()->setChannelProcessInfoList(P34, {storedName, QStringLiteral("Chat")});
        // the user ticked it there
        m_manager->setSessionSelection(QStringLiteral("Game"), P34);
        sendList({session(9, QStringLiteral("Game"), P34), session(10, QStringLiteral("Chat"), P34)});
        // Two models on one manager, as the tick in the first has to reach the second, which is
        // not called directly.
        Channel p12(m_manager.get(), P12);
        Channel p34(m_manager.get(), P34);
        QCOMPARE(p34.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), true);
        QVERIFY(p12.check(QStringLiteral("Game"), true));
        QTRY_COMPARE(p34.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), false);
        QCOMPARE(stored(P34), QStringList{QStringLiteral("Chat")});
        QCOMPARE(stored(P12), QStringList{QStringLiteral("Game")});
        QTest::qWait(100);
        // One command only. Clearing the tick in 3/4 must not also send the application to the
        // default output, since that request could undo the move to 1/2.
        QCOMPARE(workerCommands(), QStringList{QStringLiteral("setProcessEndpoint 9 Playback 1/2 1")});
        // a later list leaves it in the new channel only
        clearWorkerCommands();
        sendList({session(9, QStringLiteral("Game"), P12), session(10, QStringLiteral("Chat"), P34)});
        QCOMPARE(p12.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), true);
        QCOMPARE(p34.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), false);
        QCOMPARE(workerCommands(), QStringList{});
    }

    // The name is stored in two channels and in two spellings, neither equal to the session's. One
    // untick in 1/2 has to clear both records, or the next list would tick the application again.
    void untickRemovesTheNameWhateverItsCase()
    {
        ConfigManager::instance()->setChannelProcessInfoList(P12, {QStringLiteral("GAME")});
        ConfigManager::instance()->setChannelProcessInfoList(P34, {QStringLiteral("game")});
        sendList({session(9, QStringLiteral("Game"), P12)});
        Channel channel(m_manager.get(), P12);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), true);
        QVERIFY(channel.check(QStringLiteral("Game"), false));
        QCOMPARE(stored(P12), QStringList{});
        QCOMPARE(stored(P34), QStringList{});
        // back on the default output: the next list does not tick it again
        sendList({session(9, QStringLiteral("Game"), Speakers)});
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), false);
    }

    // An application that leaves and comes back is sent to its channel again, silently: by
    // the insertion, and by the update step once per name.
    void returningApplicationIsSentAgainSilently()
    {
        // The name is stored before the list arrives and the session plays elsewhere, so the model
        // itself has to ask for the move, without any tick by the user.
        ConfigManager::instance()->setChannelProcessInfoList(P12, {QStringLiteral("Game")});
        sendList({session(9, QStringLiteral("Game"), Speakers), session(10, QStringLiteral("Chat"), Speakers)});
        Channel channel(m_manager.get(), P12);
        QSignalSpy toasts(m_manager.get(), &AudioSessionManager::sendMessage);
        // Both spies start after the model is filled, so they count only the single rows that come
        // and go with later lists.
        QSignalSpy removed(&channel.model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&channel.model, &QAbstractItemModel::rowsInserted);
        // the full load sent it
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands(), QStringList{QStringLiteral("setProcessEndpoint 9 Playback 1/2 0")}, 5000);
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::isPending).toBool(), true);
        clearWorkerCommands();

        sendList({session(10, QStringLiteral("Chat"), Speakers)});
        QCOMPARE(removed.size(), 1);
        // Game returns under the new process id 11. The request must carry this id, as the routing
        // belongs to a process and the stored record only to a name.
        sendList({session(10, QStringLiteral("Chat"), Speakers), session(11, QStringLiteral("Game"), Speakers)});
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(channel.names(), (QStringList{QStringLiteral("Chat"), QStringLiteral("Game")}));
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands().size(), 2, 5000);
        // The two equal lines are intended: one comes from inserting the row, the other from the
        // update step that handles this name for the first time.
        QCOMPARE(workerCommands(), (QStringList{QStringLiteral("setProcessEndpoint 11 Playback 1/2 0"),
                                                QStringLiteral("setProcessEndpoint 11 Playback 1/2 0")}));
        clearWorkerCommands();

        // once more: the update step has re-sent this name already
        sendList({session(10, QStringLiteral("Chat"), Speakers)});
        sendList({session(10, QStringLiteral("Chat"), Speakers), session(12, QStringLiteral("Game"), Speakers)});
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands().size(), 1, 5000);
        // Leaves time for a second command, which would mean that the update step had sent the
        // name again.
        QTest::qWait(100);
        QCOMPARE(workerCommands(), QStringList{QStringLiteral("setProcessEndpoint 12 Playback 1/2 0")});
        QCOMPARE(toasts.size(), 0);
    }

    // Sends a list with the same two sessions and one difference in each: the device of Game, the
    // state of Chat. Every changed row must be reported once, with roles that fit its own change.
    void updateReportsTheChangedRoles()
    {
        sendList({session(9, QStringLiteral("Game"), Speakers), session(10, QStringLiteral("Chat"), Speakers)});
        Channel channel(m_manager.get(), P12);
        QSignalSpy changed(&channel.model, &QAbstractItemModel::dataChanged);
        sendList({session(9, QStringLiteral("Game"), P56), session(10, QStringLiteral("Chat"), Speakers, 0)});
        // One notification per row, in row order, so the first entry belongs to Game and the
        // second to Chat.
        QCOMPARE(changed.size(), 2);
        const QList<int> gameRoles = changed.at(0).at(2).value<QList<int>>();
        const QList<int> chatRoles = changed.at(1).at(2).value<QList<int>>();
        QVERIFY(gameRoles.contains(AudioSessionModel::curDeviceName));
        QVERIFY(!chatRoles.contains(AudioSessionModel::curDeviceName));
        QVERIFY(chatRoles.contains(AudioSessionModel::audioSessionState));
        QCOMPARE(channel.value(QStringLiteral("Game"), AudioSessionModel::curDeviceName).toString(), P56);
        // nothing changed: no notification
        changed.clear();
        sendList({session(9, QStringLiteral("Game"), P56), session(10, QStringLiteral("Chat"), Speakers, 0)});
        QCOMPARE(changed.size(), 0);
    }

    // A confirmation goes to all models, and each decides by the target its own row expects. The
    // row in 1/2 expects Playback 1/2, while the row in 3/4 expects nothing and takes any answer
    // for its session.
    void confirmationsReachEveryModel()
    {
        ConfigManager::instance()->setChannelProcessInfoList(P12, {QStringLiteral("Game")});
        sendList({session(9, QStringLiteral("Game"), P12)});
        Channel p12(m_manager.get(), P12);
        Channel p34(m_manager.get(), P34);
        // The spies listen to the models and not to the manager, whose signal would not tell which
        // of the two has reacted.
        QSignalSpy toasts12(&p12.model, &AudioSessionModel::sendMessage);
        QSignalSpy toasts34(&p34.model, &AudioSessionModel::sendMessage);
        // a move to this channel: both show it (the other model expects nothing)
        confirm(9, QStringLiteral("Game"), P12, P12, false, true, true);
        QCOMPARE(toasts12.size(), 1);
        QCOMPARE(toasts34.size(), 1);
        // a move to 3/4 reaching the 1/2 model whose row expects 1/2 is stale there
        confirm(9, QStringLiteral("Game"), P34, P34, false, true, true);
        // Still one toast: the answer names 3/4 as target, so the 1/2 model leaves its row and its
        // device untouched.
        QCOMPARE(toasts12.size(), 1);
        QCOMPARE(p12.value(QStringLiteral("Game"), AudioSessionModel::curDeviceName).toString(), P12);
        QCOMPARE(toasts34.size(), 2);
        QCOMPARE(p34.value(QStringLiteral("Game"), AudioSessionModel::curDeviceName).toString(), P34);
        // an unknown session: nothing
        confirm(77, QStringLiteral("Other"), P12, P12, false, true, true);
        QCOMPARE(toasts12.size(), 1);
    }

    // The icon of a channel is the first non-empty one in the list that carries the channel's
    // name. The signal may come only when that result differs from the one before.
    void firstIconFollowsTheIconList()
    {
        Channel channel(m_manager.get(), P12);
        QSignalSpy changed(&channel.model, &AudioSessionModel::firstIconUrlChanged);
        // For Playback 1/2 the first entry belongs to another channel and the second is empty, so
        // the third, icon-12, wins; icon-12b comes too late.
        const QList<AudioSessionProtocol::ActiveSessionIconInfo> icons{
            {P34, QStringLiteral("icon-34")}, {P12, QString()}, {P12, QStringLiteral("icon-12")}, {P12, QStringLiteral("icon-12b")}};
        emit m_proxy->activeSessionIconListUpdated(icons);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(channel.model.firstIconUrl(), QStringLiteral("icon-12"));
        emit m_proxy->activeSessionIconListUpdated(icons);
        QTest::qWait(50);
        QCOMPARE(changed.size(), 1);
        // No entry for this channel is a change as well: the icon becomes empty and is announced.
        emit m_proxy->activeSessionIconListUpdated({{P34, QStringLiteral("icon-34")}});
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(channel.model.firstIconUrl(), QString());
    }

    // The configuration file written at the end holds the ticks; the next run starts from them.
    void ticksOutliveTheRun()
    {
        ConfigManager *config = ConfigManager::instance();
        sendList({session(9, QStringLiteral("Game"), Speakers), session(10, QStringLiteral("Chat"), Speakers)});
        {
            // The inner block ends both models before the configuration is loaded again, so they
            // cannot react to the later steps or add commands of their own.
            Channel p12(m_manager.get(), P12);
            Channel p56(m_manager.get(), P56);
            QVERIFY(p12.check(QStringLiteral("Game"), true));
            QVERIFY(p56.check(QStringLiteral("Chat"), true));
        }
        // the ticks' own requests, before the next run's are awaited below
        QTRY_VERIFY_WITH_TIMEOUT(workerCommands().filter(QStringLiteral("setProcessEndpoint 9 ")).size() == 1
                                     && workerCommands().filter(QStringLiteral("setProcessEndpoint 10 ")).size() == 1,
                                 5000);
        QVERIFY(config->saveConfig(QStringLiteral("N6")));
        QFile file(ConfigManager::dataFolder() + QStringLiteral("/N6/KavroVelmorixConfig.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject channels = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("channels")).toObject();
        QCOMPARE(channels.value(P12).toObject().value(QStringLiteral("processInfoList")).toArray(), QJsonArray{QStringLiteral("Game")});
        QCOMPARE(channels.value(P56).toObject().value(QStringLiteral("processInfoList")).toArray(), QJsonArray{QStringLiteral("Chat")});

        // Clears the record in memory, so that the tick found below can only come from the file.
        config->setChannelProcessInfoList(P12, {});
        QVERIFY(config->loadConfig(QStringLiteral("N6")));
        clearWorkerCommands();
        // This model stands for the next run: it finds Game stored but playing on Speakers, shows
        // the tick and repeats the request with a final 0.
        Channel next(m_manager.get(), P12);
        QCOMPARE(next.value(QStringLiteral("Game"), AudioSessionModel::isCheck).toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(workerCommands(), QStringList{QStringLiteral("setProcessEndpoint 9 Playback 1/2 0")}, 5000);
    }
};

// Provides a main() with a QCoreApplication, enough for timers, signals and child processes
// without a display. The generated moc file is included below because the class with Q_OBJECT
// lives in this source file.
QTEST_GUILESS_MAIN(TstAudioSessionModel)
#include "tst_audiosessionmodel.moc"
