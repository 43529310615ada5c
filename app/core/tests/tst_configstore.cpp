/*
 * Exercises the ConfigManager singleton through its public calls: how channel and plug-in records
 * are stored, replaced, renumbered and converted to maps, which signals each operation sends, and
 * whether the data stays whole under several threads. The cases share one store in one process, so
 * init() loads an empty model before each of them and a case builds the records it needs itself.
 * The signal cases run prepare(), then attach a LockProbe, then run act(), so that setup signals
 * are not counted. The concurrency cases give each thread data with a relation that readers can
 * check, join the threads, and then look at the final state.
 */
#include "configmanager.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// How long a writer on another thread may take while a signal is being delivered; it only
// waits this long when the lock is (wrongly) still held.
constexpr auto kProbeWait = std::chrono::milliseconds(2000);
// How long the mixed writers and readers run against each other before they are told to stop.
constexpr auto kStressDuration = std::chrono::milliseconds(1500);
// Must stay even: loads alternate between two models starting at index 0, so the last index, 299,
// is odd and leaves model A loaded, which the final check of that case expects.
constexpr int kStressLoads = 300;

ConfigManager *store() { return ConfigManager::instance(); }

// Every case starts from empty per-model settings: a model that has no file.
void startEmptyModel()
{
    // The counter lives as long as the process, so each call asks for a new name (Empty1, Empty2
    // and so on) and never returns to a model an earlier case has used.
    static int next = 0;
    QVERIFY(store()->loadConfig(QString("Empty%1").arg(++next)));
}

// Builds a plug-in record whose id follows from the index: index 7 gives id 1007, and the default
// index -1 gives 999. An empty name falls back to the path.
VstInfo vstInfo(const QString &path, const QString &name = QString(), int index = -1, int state = 0)
{
    VstInfo v;
    v.vstId = 1000 + index;
    v.vstName = name.isEmpty() ? path : name;
    v.vstFilePath = path;
    v.vstIndex = index;
    v.vstState = state;
    return v;
}

// Joins path and stored index into one text, such as "/vst/a@0", so that a single comparison
// checks both the order of the list and the numbering inside the records.
QStringList pathsOf(const QList<VstInfo> &list)
{
    QStringList paths;
    for (const VstInfo &v : list)
        paths << v.vstFilePath + "@" + QString::number(v.vstIndex);
    return paths;
}

// Stream and chat gain get the same value on purpose: the concurrent readers treat a record whose
// two gains differ as one that was read half written.
AudioChannelInfo record(const QString &name, int gain)
{
    AudioChannelInfo c;
    c.channelName = name;
    c.streamGain = c.chatGain = gain;
    return c;
}

// Answers every signal of the store by calling back into it: once from another thread (a
// writer, which would wait while the emitting thread still holds the lock in any mode) and
// once on the emitting thread itself.
class LockProbe : public QObject
{
public:
    // Direct connections run probe() on the emitting thread, inside the emit itself. A queued
    // delivery would arrive after the emitter had moved on and would tell nothing about the lock.
    LockProbe()
    {
        connect(store(), &ConfigManager::changed, this, [this] { probe("changed"); }, Qt::DirectConnection);
        connect(store(), &ConfigManager::initVstList, this, [this] { probe("initVstList"); }, Qt::DirectConnection);
        connect(store(), &ConfigManager::globalConfigChanged, this, [this] { probe("globalConfigChanged"); },
                Qt::DirectConnection);
    }
    // A std::thread that is still joinable when destroyed terminates the process, so writers left
    // in m_pending are joined here even when a failed check leaves the test early.
    ~LockProbe() override { joinAll(); }

    // Waits for the writers that were blocked during a signal. It must be called after the
    // emitting call has returned, because only then can they get the lock. A second call finds the
    // list empty and does nothing.
    void joinAll()
    {
        for (std::thread &t : m_pending)
            t.join();
        m_pending.clear();
    }

    // Signal names in order of arrival, repeats included. The list is appended to on the emitting
    // thread.
    QStringList emitted;
    // Number of signals during which the other thread could not write within kProbeWait.
    int blocked = 0;

private:
    // The store calls made from here have to be silent setters or getters; one that emitted a
    // signal handled above would enter probe() again and add entries to the list.
    void probe(const char *signal)
    {
        emitted << signal;
        // the writer may outlive this call (when it is blocked), so it owns its promise
        auto written = std::make_shared<std::promise<void>>();
        // The future is taken before the thread starts, so the promise is touched by the writer
        // alone from then on.
        std::future<void> done = written->get_future();
        std::thread writer([written] {
            store()->setDefaultOutput("probe");
            written->set_value();
        });
        if (done.wait_for(kProbeWait) != std::future_status::ready) {
            ++blocked; // it finishes once the emitter lets go; calling back here would deadlock
            m_pending.push_back(std::move(writer));
            return;
        }
        writer.join();
        // Reached only after the other thread got its write through. One read and one write then
        // run on the emitting thread; writing back the current solo channel leaves the value as it
        // was.
        store()->channel("In 1/2");
        store()->setSoloChannel(store()->soloChannel());
    }

    // Writers that were still waiting when probe() gave up on them, kept until joinAll().
    std::vector<std::thread> m_pending;
};

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot of the same name without that ending.
class TstConfigStore : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void setChannelKeepsStoredLists();
    void listSettersCreateDefaultRecords_data();
    void listSettersCreateDefaultRecords();
    void removeChannel();
    void audioModeCodes_data();
    void audioModeCodes();

    void setVstAppendsAndReplaces();
    void vstOfUnknownPathIsDefault();
    void removeVstRenumbers();
    void moveVstRenumbers_data();
    void moveVstRenumbers();
    void vstIndexNamesAreTrimmed();

    void channelMapRoundTripDropsRecordingPath();
    void vstMapCarriesTheIdAsDecimalText();
    void setVstMapDefaults();

    void signalsAreEmittedWithoutTheLock_data();
    void signalsAreEmittedWithoutTheLock();

    void concurrentLoadsShowOneModelAtATime();
    void concurrentWritersKeepTheStoreConsistent();
    void asioMergesFromTwoThreadsLoseNoKey();

    void recordTypesAreRegisteredByName_data();
    void recordTypesAreRegisteredByName();

private:
    QTemporaryDir m_plugins; // plug-in files a loaded list may name
    QString plugin(const QString &name);
};

// Creates a small file on first use and returns its path; later calls with the same name reuse the
// file. The files vanish with the temporary folder when the test object is destroyed.
QString TstConfigStore::plugin(const QString &name)
{
    const QString path = m_plugins.filePath(name);
    QFile f(path);
    if (!f.exists() && f.open(QIODevice::WriteOnly))
        f.write("plug-in");
    return path;
}

// Qt Test calls this before each test function and again before each data row, so rows do not see
// the per-model records of the row before.
void TstConfigStore::init()
{
    startEmptyModel();
}

// Updating a strip through setChannel() changes its plain fields, but the application and plug-in
// lists already stored win over those in the new record. Only a first store takes the lists from
// the record; later changes go through the list setters.
void TstConfigStore::setChannelKeepsStoredLists()
{
    AudioChannelInfo first = record("Playback 1/2", 50);
    first.processInfoList = {"Game"};
    first.vstPlugsList = {"/vst/a.so"};
    store()->setChannel("Playback 1/2", first);
    QCOMPARE(store()->channel("Playback 1/2").processInfoList, QStringList{"Game"});

    // Both lists differ from the stored ones here, so a plain overwrite would show up as "Browser"
    // or "/vst/b.so" in the checks below.
    AudioChannelInfo update = record("Playback 1/2", 70);
    update.leftAliasName = "Music";
    update.isLink = true;
    update.processInfoList = {"Browser", "Chat"};
    update.vstPlugsList = {"/vst/b.so"};
    store()->setChannel("Playback 1/2", update);

    const AudioChannelInfo stored = store()->channel("Playback 1/2");
    QCOMPARE(stored.processInfoList, QStringList{"Game"});
    QCOMPARE(stored.vstPlugsList, QStringList{"/vst/a.so"});
    QCOMPARE(stored.streamGain, 70);
    QCOMPARE(stored.leftAliasName, QString("Music"));
    QVERIFY(stored.isLink);
}

void TstConfigStore::listSettersCreateDefaultRecords_data()
{
    QTest::addColumn<bool>("plugs");
    QTest::newRow("plug-in list") << true;
    QTest::newRow("application list") << false;
}

// Setting a list on an unknown channel creates a record with default values. The channel name
// stays empty because the key is not copied into the record, the ids are -1 and the gains are 100.
void TstConfigStore::listSettersCreateDefaultRecords()
{
    QFETCH(bool, plugs);
    const QStringList list{"first", "second"};
    QVERIFY(!store()->containsChannel("Fx 5/6"));
    if (plugs)
        store()->setChannelVstPlugsList("Fx 5/6", list);
    else
        store()->setChannelProcessInfoList("Fx 5/6", list);

    QVERIFY(store()->containsChannel("Fx 5/6"));
    const AudioChannelInfo c = store()->channel("Fx 5/6");
    QCOMPARE(plugs ? c.vstPlugsList : c.processInfoList, list);
    QVERIFY((plugs ? c.processInfoList : c.vstPlugsList).isEmpty());
    QCOMPARE(c.channelName, QString());
    QCOMPARE(c.leftChannelId, -1);
    QCOMPARE(c.rightChannelId, -1);
    QCOMPARE(c.streamGain, 100);
    QCOMPARE(c.chatGain, 100);
    QCOMPARE(c.outputGain, 100);
    QVERIFY(c.isVisible);
}

// The stored gain of 10 differs from the default of 100, so the last check tells a default record
// from a leftover one. A second removal reports false.
void TstConfigStore::removeChannel()
{
    store()->setChannel("In 1", record("In 1", 10));
    QVERIFY(store()->removeChannel("In 1"));
    QVERIFY(!store()->containsChannel("In 1"));
    QVERIFY(!store()->removeChannel("In 1"));
    QCOMPARE(store()->channel("In 1").streamGain, 100);
}

// Codes 0, 1 and 3 are kept as given; 2, 4 and -1 are stored as 0.
void TstConfigStore::audioModeCodes_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("normal stays 0") << 0 << 0;
    QTest::newRow("DAW stays 1") << 1 << 1;
    QTest::newRow("older 2 becomes 0") << 2 << 0;
    QTest::newRow("mobile stays 3") << 3 << 3;
    QTest::newRow("unknown 4 becomes 0") << 4 << 0;
    QTest::newRow("negative becomes 0") << -1 << 0;
}

void TstConfigStore::audioModeCodes()
{
    QFETCH(int, given);
    QFETCH(int, stored);
    // Starts from a mode other than 0, so a row expecting 0 shows that the given code was
    // converted and not merely ignored.
    store()->setAudioMode(3);
    store()->setAudioMode(given);
    QCOMPARE(store()->audioMode(), stored);
}

void TstConfigStore::setVstAppendsAndReplaces()
{
    store()->setVst("/vst/a", vstInfo("/vst/a", "A", 7));
    QVERIFY(store()->containsVst("/vst/a"));
    QCOMPARE(store()->vst("/vst/a").vstIndex, 7); // appended as given, not renumbered

    store()->setVst("/vst/b", vstInfo("/vst/b", "B", 3));
    store()->setVst("/vst/a", vstInfo("/vst/a", "A2", 9, 1));
    // Replacing a record keeps its place: "/vst/a" stays first although "/vst/b" was added after
    // it, and it takes the new index 9 without renumbering.
    QCOMPARE(pathsOf(store()->vstList()), (QStringList{"/vst/a@9", "/vst/b@3"}));
    QCOMPARE(store()->vst("/vst/a").vstName, QString("A2"));
    QCOMPARE(store()->vst("/vst/a").vstState, 1);
}

void TstConfigStore::vstOfUnknownPathIsDefault()
{
    // The stored record has index 0 and state 1, both different from the defaults, so returning it
    // for the wrong path would be noticed.
    store()->setVst("/vst/a", vstInfo("/vst/a", "A", 0, 1));
    QVERIFY(!store()->containsVst("/vst/missing"));
    const VstInfo v = store()->vst("/vst/missing");
    QCOMPARE(v.vstId, 0);
    QVERIFY(v.vstName.isEmpty() && v.vstFilePath.isEmpty());
    QCOMPARE(v.vstIndex, -1);
    QCOMPARE(v.vstState, 0);
    QVERIFY(!v.vstView);
}

// Each record starts with index 5, so the expected 0 and 1 can only come from renumbering after
// the removal. The lookup by path must show the new index too, not just the list.
void TstConfigStore::removeVstRenumbers()
{
    for (const char *p : {"/vst/a", "/vst/b", "/vst/c"})
        store()->setVst(p, vstInfo(p, QString(), 5));
    // Created after the setup so that it counts only what the removals send: one signal for the
    // first, none for the second, which finds nothing.
    QSignalSpy changed(store(), &ConfigManager::changed);

    QVERIFY(store()->removeVst("/vst/b"));
    QCOMPARE(pathsOf(store()->vstList()), (QStringList{"/vst/a@0", "/vst/c@1"}));
    QVERIFY(!store()->containsVst("/vst/b"));
    QCOMPARE(store()->vst("/vst/c").vstIndex, 1);
    QCOMPARE(changed.count(), 1);

    QVERIFY(!store()->removeVst("/vst/b"));
    QCOMPARE(changed.count(), 1);
}

// Positions are zero-based in a list of three, so 2 is the last valid one and 3 is already past
// the end. Rows that do nothing expect the original index 4 to survive, since a rejected move must
// not renumber.
void TstConfigStore::moveVstRenumbers_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("moved");

    QTest::newRow("first to last") << 0 << 2 << QStringList{"/vst/b@0", "/vst/c@1", "/vst/a@2"} << true;
    QTest::newRow("last to first") << 2 << 0 << QStringList{"/vst/c@0", "/vst/a@1", "/vst/b@2"} << true;
    QTest::newRow("same position does nothing") << 1 << 1 << QStringList{"/vst/a@4", "/vst/b@4", "/vst/c@4"} << false;
    QTest::newRow("destination past the end does nothing") << 0 << 3 << QStringList{"/vst/a@4", "/vst/b@4", "/vst/c@4"} << false;
    QTest::newRow("negative source does nothing") << -1 << 0 << QStringList{"/vst/a@4", "/vst/b@4", "/vst/c@4"} << false;
}

void TstConfigStore::moveVstRenumbers()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, expected);
    QFETCH(bool, moved);
    for (const char *p : {"/vst/a", "/vst/b", "/vst/c"})
        store()->setVst(p, vstInfo(p, QString(), 4));
    QSignalSpy changed(store(), &ConfigManager::changed);

    // For 0 to 2, "/vst/a" is taken out and put back at position 2 of the result, giving b, c, a
    // with indexes 0, 1, 2.
    store()->moveVst(from, to);
    QCOMPARE(pathsOf(store()->vstList()), expected);
    QCOMPARE(changed.count(), moved ? 1 : 0);
    if (moved) {
        // The list and the lookup by path must agree on the index after a move.
        for (const VstInfo &v : store()->vstList())
            QCOMPARE(store()->vst(v.vstFilePath).vstIndex, v.vstIndex);
    }
}

// Spaces, tabs and line ends around a channel name are ignored both when storing and when reading,
// so differently padded names reach the same order.
void TstConfigStore::vstIndexNamesAreTrimmed()
{
    const QHash<QString, int> order{{"/vst/a", 1}, {"/vst/b", 0}};
    store()->setVstIndex("  In 1  ", order);
    QCOMPARE(store()->vstIndex("In 1"), order);
    QCOMPARE(store()->vstIndex("\tIn 1\n"), order);

    // A name that is blank after trimming is not stored, and reading with such a name or an
    // unknown one gives an empty order.
    store()->setVstIndex("   ", order);
    QVERIFY(store()->vstIndex("   ").isEmpty());
    QVERIFY(store()->vstIndex(QString()).isEmpty());
    QVERIFY(store()->vstIndex("In 2").isEmpty());

    // Storing an empty order replaces the earlier one instead of being ignored.
    store()->setVstIndex("In 1", {});
    QVERIFY(store()->vstIndex("In 1").isEmpty());
}

// A record turned into a map and back keeps the fields checked here except the recording path,
// which comes back empty. The copy sits under the key "Copy" but keeps the channel name "In 1/2",
// because the name comes from the map and not from the key.
void TstConfigStore::channelMapRoundTripDropsRecordingPath()
{
    AudioChannelInfo c = record("In 1/2", 33);
    c.recordingPath = "/rec/in.wav";
    c.leftAliasName = "Mic";
    c.leftLevel = 12.5;
    c.isBind = true;
    c.processInfoList = {"Game"};
    store()->setChannel("In 1/2", c);

    store()->setChannelMap("Copy", store()->channelMap("In 1/2"));
    const AudioChannelInfo copy = store()->channel("Copy");
    QCOMPARE(copy.recordingPath, QString());
    QCOMPARE(copy.channelName, QString("In 1/2"));
    QCOMPARE(copy.leftAliasName, QString("Mic"));
    QCOMPARE(copy.streamGain, 33);
    QCOMPARE(copy.leftLevel, 12.5);
    QVERIFY(copy.isBind);
    QCOMPARE(copy.processInfoList, QStringList{"Game"});
}

// The id is one more than 2 to the power 53, so a detour through a double would turn it into
// 9007199254740992. Text keeps each digit.
void TstConfigStore::vstMapCarriesTheIdAsDecimalText()
{
    VstInfo v = vstInfo("/vst/big", "Big", 2, -1);
    v.vstId = 9007199254740993LL; // not exact as a double
    v.vstView = true;
    store()->setVst("/vst/big", v);

    const QVariantMap map = store()->vstMap("/vst/big");
    QCOMPARE(map.value("vstId"), QVariant(QString("9007199254740993")));
    // Id, name, path, index, state and view: a field added to the map has to be counted here as
    // well.
    QCOMPARE(map.size(), 6);

    store()->setVstMap("/vst/copy", map);
    const VstInfo copy = store()->vst("/vst/copy");
    QCOMPARE(copy.vstId, v.vstId);
    QCOMPARE(copy.vstName, QString("Big"));
    QCOMPARE(copy.vstFilePath, QString("/vst/big")); // the record's own path, as given
    QCOMPARE(copy.vstIndex, 2);
    QCOMPARE(copy.vstState, -1);
    QVERIFY(copy.vstView);
}

// Keys absent from the map give default values, and an id that is not valid decimal text becomes
// 0. With "vstId" as the number 12 the id is 0, while the numeric index 3 in the same map is
// accepted.
void TstConfigStore::setVstMapDefaults()
{
    store()->setVstMap("/vst/empty", {});
    VstInfo v = store()->vst("/vst/empty");
    QCOMPARE(v.vstId, 0);
    QCOMPARE(v.vstIndex, -1);
    QCOMPARE(v.vstState, 0);
    QVERIFY(!v.vstView);

    store()->setVstMap("/vst/number-id", {{"vstId", 12}, {"vstIndex", 3}});
    v = store()->vst("/vst/number-id");
    QCOMPARE(v.vstId, 0); // the id is only read from its decimal text
    QCOMPARE(v.vstIndex, 3);

    // The text must be a number as a whole; the leading 12 of "12x" is not used.
    store()->setVstMap("/vst/text-id", {{"vstId", "12x"}});
    QCOMPARE(store()->vst("/vst/text-id").vstId, 0);
}

namespace {

// One store operation per row: what it needs first, then the call whose signals count.
void prepare(const QString &op)
{
    // The operation names are matched as text here, in act() and in the data rows, so renaming one
    // means changing it in each place that uses it.
    if (op == "removeChannel stored")
        store()->setChannel("In 1", AudioChannelInfo());
    if (op.startsWith("removeVst") || op.startsWith("moveVst")) {
        store()->setVst("/vst/a", vstInfo("/vst/a"));
        store()->setVst("/vst/b", vstInfo("/vst/b"));
    }
    // Writes the file that act() then loads, so that this row takes the path with an existing
    // file.
    if (op == "loadConfig of a file") {
        store()->setChannel("In 1", AudioChannelInfo());
        QVERIFY(store()->saveConfig("SignalModel"));
    }
}

// Runs exactly one named operation. A name without a branch fails the test, since otherwise a
// misspelled row expecting no signals would pass without doing anything.
void act(const QString &op)
{
    ConfigManager *s = store();
    if (op == "setChannel") s->setChannel("In 1", AudioChannelInfo());
    else if (op == "setChannel twice") { s->setChannel("In 1", AudioChannelInfo()); s->setChannel("In 1", AudioChannelInfo()); }
    else if (op == "setChannelVstPlugsList") s->setChannelVstPlugsList("In 1", {"/vst/a"});
    else if (op == "setChannelProcessInfoList") s->setChannelProcessInfoList("Playback 1/2", {"Game"});
    else if (op == "setChannelMap") s->setChannelMap("In 1", {});
    else if (op == "removeChannel stored") QVERIFY(s->removeChannel("In 1"));
    else if (op == "removeChannel unknown") QVERIFY(!s->removeChannel("nothing"));
    else if (op == "setVst") s->setVst("/vst/a", vstInfo("/vst/a"));
    else if (op == "setVstMap") s->setVstMap("/vst/a", {});
    else if (op == "removeVst stored") QVERIFY(s->removeVst("/vst/a"));
    else if (op == "removeVst unknown") QVERIFY(!s->removeVst("/vst/none"));
    else if (op == "moveVst") s->moveVst(0, 1);
    else if (op == "moveVst nowhere") s->moveVst(1, 1);
    else if (op == "setAsioInfo") s->setAsioInfo({{"isBind", true}});
    else if (op == "loadConfig of a missing file") QVERIFY(s->loadConfig("NoSuchModel"));
    else if (op == "loadConfig of a file") QVERIFY(s->loadConfig("SignalModel"));
    else if (op == "setLanguage") s->setLanguage("English");
    else if (op == "setSoundpadVisible") s->setSoundpadVisible(true);
    else if (op == "loadGlobalConfig") QVERIFY(s->loadGlobalConfig());
    else if (op == "saveConfig") QVERIFY(s->saveConfig("SignalModel"));
    else if (op == "plain setters") {
        // Eight setters share one row because none of them may emit; a single signal from any of
        // them breaks the empty expectation.
        s->setHeadphoneStatus(1);
        s->setOtgStatus(2);
        s->setSoloChannel("In 1");
        s->setDefaultInput("in");
        s->setDefaultOutput("out");
        s->setAudioMode(1);
        s->setVstIndex("In 1", {{"/vst/a", 0}});
        s->setLastVstDirectory("/vst");
    } else QFAIL(qPrintable("unknown operation " + op));
}

} // namespace

// Each row gives the exact signals in order. Loading a model must send changed before initVstList,
// and storing an identical record twice must send changed twice, so the store may not skip equal
// values.
void TstConfigStore::signalsAreEmittedWithoutTheLock_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("emitted");
    const QStringList changed{"changed"};
    const QStringList none;

    QTest::newRow("setChannel") << "setChannel" << changed;
    QTest::newRow("setChannel of the same record again emits again") << "setChannel twice" << QStringList{"changed", "changed"};
    QTest::newRow("setChannelVstPlugsList") << "setChannelVstPlugsList" << changed;
    QTest::newRow("setChannelProcessInfoList") << "setChannelProcessInfoList" << changed;
    QTest::newRow("setChannelMap") << "setChannelMap" << changed;
    QTest::newRow("removeChannel of a stored name") << "removeChannel stored" << changed;
    QTest::newRow("removeChannel of an unknown name is silent") << "removeChannel unknown" << none;
    QTest::newRow("setVst") << "setVst" << changed;
    QTest::newRow("setVstMap") << "setVstMap" << changed;
    QTest::newRow("removeVst of a stored path") << "removeVst stored" << changed;
    QTest::newRow("removeVst of an unknown path is silent") << "removeVst unknown" << none;
    QTest::newRow("moveVst") << "moveVst" << changed;
    QTest::newRow("moveVst to the same place is silent") << "moveVst nowhere" << none;
    QTest::newRow("setAsioInfo") << "setAsioInfo" << changed;
    QTest::newRow("loadConfig of a missing file") << "loadConfig of a missing file" << QStringList{"changed", "initVstList"};
    QTest::newRow("loadConfig of a file") << "loadConfig of a file" << QStringList{"changed", "initVstList"};
    QTest::newRow("setLanguage") << "setLanguage" << QStringList{"globalConfigChanged"};
    QTest::newRow("setSoundpadVisible") << "setSoundpadVisible" << QStringList{"globalConfigChanged"};
    QTest::newRow("loadGlobalConfig") << "loadGlobalConfig" << QStringList{"globalConfigChanged"};
    QTest::newRow("saveConfig is silent") << "saveConfig" << none;
    QTest::newRow("links, solo, defaults, mode, order and folder are silent") << "plain setters" << none;
}

// The probe is attached after prepare() so that setup signals stay out of the list, and late
// writers are joined before the results are compared.
void TstConfigStore::signalsAreEmittedWithoutTheLock()
{
    QFETCH(QString, op);
    QFETCH(QStringList, emitted);
    prepare(op);

    LockProbe probe;
    act(op);
    probe.joinAll();
    QCOMPARE(probe.emitted, emitted);
    QCOMPARE(probe.blocked, 0);
}

// Two threads read while a third keeps switching models. The three reads in a pass are separate
// calls and a load may fall between them, so each result is checked on its own to belong to A or
// B; that they come from the same model is not required.
void TstConfigStore::concurrentLoadsShowOneModelAtATime()
{
    // two models whose files differ in every per-model member
    const QString a1 = plugin("a1.so"), a2 = plugin("a2.so"), b1 = plugin("b1.so");
    store()->setChannel("a1", record("a1", 1));
    store()->setChannel("a2", record("a2", 1));
    store()->setVst(a1, vstInfo(a1, "a1", 0));
    store()->setVst(a2, vstInfo(a2, "a2", 1));
    store()->setAsioInfo({{"model", "A"}});
    store()->setSoloChannel("a1");
    QVERIFY(store()->saveConfig("StressA"));
    // Clears model A's records first; without this, StressB would be saved with the channels and
    // plug-ins of both.
    startEmptyModel();
    for (const char *name : {"b1", "b2", "b3"})
        store()->setChannel(name, record(name, 2));
    store()->setVst(b1, vstInfo(b1, "b1", 0));
    store()->setAsioInfo({{"model", "B"}});
    store()->setSoloChannel("b1");
    QVERIFY(store()->saveConfig("StressB"));

    const QStringList keysA{"a1", "a2"}, keysB{"b1", "b2", "b3"};
    std::atomic<bool> stop{false};
    std::atomic<int> mixtures{0};
    std::atomic<int> reads{0};
    auto reader = [&] {
        while (!stop) {
            // Sorted because the comparison is about which keys are present, not their order.
            QStringList keys = store()->channelKeys();
            keys.sort();
            const QList<VstInfo> vsts = store()->vstList();
            const QString model = store()->asioInfo().value("model").toString();
            const bool okKeys = keys == keysA || keys == keysB;
            const bool okVsts = vsts.size() == 2 || vsts.size() == 1;
            const bool okAsio = model == "A" || model == "B";
            if (!okKeys || !okVsts || !okAsio)
                ++mixtures;
            ++reads;
        }
    };
    // The readers may start before the first load: the store still holds the contents just saved
    // as StressB, which already pass the checks.
    std::thread r1(reader), r2(reader);
    std::thread loader([&] {
        for (int i = 0; i < kStressLoads; ++i)
            store()->loadConfig(i % 2 ? "StressA" : "StressB");
        stop = true;
    });
    loader.join();
    r1.join();
    r2.join();

    QCOMPARE(mixtures.load(), 0);
    // Without a completed read, zero mixtures would prove nothing.
    QVERIFY(reads.load() > 0);
    QCOMPARE(store()->channelKeys().size(), 2); // the last load was model A
}

// Each writer keeps a relation that a reader can test at any moment: plug-in indexes match
// positions, the set of paths never changes, both gains are equal, and the two ASIO keys hold the
// same number. Any partial write seen from outside counts as a fault.
void TstConfigStore::concurrentWritersKeepTheStoreConsistent()
{
    QStringList paths;
    // setVst() stores the index as given, so 0 to 5 are set here to make the numbering right
    // before the first move happens.
    for (int i = 0; i < 6; ++i) {
        paths << plugin(QString("p%1.so").arg(i));
        store()->setVst(paths.last(), vstInfo(paths.last(), QString(), i));
    }
    QSet<QString> pathSet(paths.begin(), paths.end());

    std::atomic<bool> stop{false};
    std::atomic<int> faults{0};
    std::atomic<int> saves{0};
    std::vector<std::thread> threads;

    threads.emplace_back([&] { // reorders the chain
        auto *rng = QRandomGenerator::global();
        while (!stop)
            store()->moveVst(rng->bounded(6), rng->bounded(6));
    });
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] { // strips and their routed applications
            for (int k = 0; !stop; ++k) {
                // Each writer cycles through 16 names of its own, so the two never write the same
                // strip and at most 32 strips exist.
                const QString name = QString("w%1-%2").arg(w).arg(k % 16);
                store()->setChannel(name, record(name, k % 100));
                store()->setChannelProcessInfoList(name, {name});
            }
        });
    }
    threads.emplace_back([&] { // the ASIO map, replaced whole
        // Both keys change in one call; two separate calls would let a reader see different values
        // legitimately.
        for (int n = 0; !stop; ++n)
            store()->setAsioInfo({{"a", n}, {"b", n}});
    });
    threads.emplace_back([&] { // saves while everything changes
        while (!stop) {
            if (store()->saveConfig("StressC"))
                ++saves;
        }
    });
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!stop) {
                const QList<VstInfo> list = store()->vstList();
                // Comparing sets finds a plug-in that was lost or doubled during a move, whatever
                // the current order is.
                QSet<QString> seen;
                for (int i = 0; i < list.size(); ++i) {
                    if (list[i].vstIndex != i)
                        ++faults;
                    seen.insert(list[i].vstFilePath);
                }
                if (seen != pathSet)
                    ++faults;
                for (const QString &p : paths) {
                    if (store()->vst(p).vstFilePath != p)
                        ++faults;
                }
                // One copy of the map serves both lookups, since fetching it twice could span two
                // writes. Before the first write both values are invalid and compare equal.
                const QVariantMap asio = store()->asioInfo();
                if (asio.value("a") != asio.value("b"))
                    ++faults;
                // No thread here removes channels, so a listed key must still exist when it is
                // looked up; a default record would fail on its empty name. The application list
                // is not checked, because a new strip has none until the writer's second call.
                for (const QString &name : store()->channelKeys()) {
                    const AudioChannelInfo c = store()->channel(name);
                    if (c.streamGain != c.chatGain || c.channelName != name)
                        ++faults;
                }
            }
        });
    }

    std::this_thread::sleep_for(kStressDuration);
    // The flag is tested at the top of each loop, so a strip writer finishes its pair of calls
    // before it ends and each strip has its application list.
    stop = true;
    for (std::thread &t : threads)
        t.join();

    QCOMPARE(faults.load(), 0);
    QVERIFY(saves.load() > 0);

    // the file of the last save holds the whole chain
    QVERIFY(store()->saveConfig("StressC"));
    // Reading the file back replaces the records in memory, so the checks below see what was
    // saved. The plug-in files created by plugin() exist on disk for the loaded list to name.
    QVERIFY(store()->loadConfig("StressC"));
    QCOMPARE(store()->vstList().size(), paths.size());
    for (const QString &name : store()->channelKeys())
        QCOMPARE(store()->channel(name).processInfoList, QStringList{name});
}

// The mixer's worker stores the device's ASIO keys while the GUI thread stores the user's
// (the stereo flag, aliases): neither write may undo the other.
void TstConfigStore::asioMergesFromTwoThreadsLoseNoKey()
{
    // Even, so the last round is an increment: round 19999 stores 19999 and round 20000 adds 1,
    // giving exactly kRounds.
    constexpr int kRounds = 20000;
    // Replaces the whole map. Neither thread touches "kept", so its survival shows that merging
    // leaves other keys alone.
    store()->setAsioInfo({{"kept", true}});
    std::atomic<int> ready{0};
    auto writer = [&ready](const QString &name) {
        return std::thread([name, &ready] {
            ++ready;
            // Spins until both threads have arrived, so that their rounds overlap instead of one
            // finishing before the other starts.
            while (ready.load() < 2) {
            }
            for (int n = 1; n <= kRounds; ++n) {
                if (n % 2)
                    store()->mergeAsioInfo({{name, n}});
                else
                    store()->updateAsioInfo([&](QVariantMap &map) {
                        // Reads and writes the value inside the callback, on the map the store
                        // passes in. Working on a copy from asioInfo() and storing it back would
                        // leave a gap in which the other thread's key could be overwritten.
                        map.insert(name, map.value(name).toInt() + 1);
                        return true;
                    });
            }
        });
    };
    std::thread device = writer("device");
    std::thread user = writer("user");
    device.join();
    user.join();

    const QVariantMap asio = store()->asioInfo();
    QCOMPARE(asio.value("device").toInt(), kRounds);
    QCOMPARE(asio.value("user").toInt(), kRounds);
    QCOMPARE(asio.value("kept").toBool(), true);
}

// Names are spelled as the type system looks them up, including the template brackets for the
// lists.
void TstConfigStore::recordTypesAreRegisteredByName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QMetaType>("type");
    QTest::newRow("VstInfo") << QByteArray("VstInfo") << QMetaType::fromType<VstInfo>();
    QTest::newRow("list of VstInfo") << QByteArray("QList<VstInfo>") << QMetaType::fromType<QList<VstInfo>>();
    QTest::newRow("list of AudioChannelInfo")
        << QByteArray("QList<AudioChannelInfo>") << QMetaType::fromType<QList<AudioChannelInfo>>();
}

void TstConfigStore::recordTypesAreRegisteredByName()
{
    // the store registers both records when it is made, before any signal carries them
    QFETCH(QByteArray, name);
    QFETCH(QMetaType, type);
    // fromName() gives an invalid type for a name nobody registered, so the comparison fails if a
    // registration is dropped.
    QCOMPARE(QMetaType::fromName(name), type);
}

// Runs the tests with a core application and no GUI. The moc include after it is needed because
// the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstConfigStore)
#include "tst_configstore.moc"
