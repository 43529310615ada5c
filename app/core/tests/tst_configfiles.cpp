/*
 * Checks the configuration store's loading and saving against real files. A test either writes
 * JSON by hand at the path the store gives for a model, loads it and reads the settings back, or
 * sets values, saves them and inspects the file. All tests work on the one shared store, so
 * settings would carry over from one to the next; before each test or data row a model without a
 * file is loaded to empty it. Blocker puts something unreadable at a path to show that the store
 * leaves it alone, and the last test reads a file while another thread keeps saving it.
 */
#include "configmanager.h"
#include "unreadablefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// Saves made by the second thread while the main thread reads; more of them give more chances to
// catch a partial file.
constexpr int kAtomicSaves = 60;
constexpr int kBigChannelCount = 300; // makes one save long enough to be caught half-way

ConfigManager *store() { return ConfigManager::instance(); }

// True only when every byte was taken. An empty array also succeeds (0 bytes written, size 0) and
// leaves an empty file, which the "empty file" rows need.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty array, so a caller that must
// tell them apart checks for existence itself.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Missing, cut-off or non-object content all come back as an empty object. The half-written-file
// test relies on this: a partial file shows up as 0 channels.
QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Goes round the store's own save, so a test can give the loader shapes and values of its own
// choosing.
bool writeModel(const QString &model, const QJsonObject &root)
{
    return writeFile(store()->configPath(model), QJsonDocument(root).toJson());
}

// Turns each plug-in into "name@path@index", for instance "first@/tmp/x/a.so@0", so that one
// comparison covers the order, the paths and the numbering.
QStringList describeVsts(const QList<VstInfo> &list)
{
    QStringList out;
    for (const VstInfo &v : list)
        out << QString("%1@%2@%3").arg(v.vstName, v.vstFilePath).arg(v.vstIndex);
    return out;
}

// A null or undefined index leaves the key out altogether, which is how the rows express a missing
// vstIndex.
QJsonObject vstObject(const QString &path, const QString &name, const QJsonValue &index = QJsonValue())
{
    QJsonObject o{{"vstFilePath", path}, {"vstName", name}};
    if (!index.isUndefined() && !index.isNull())
        o.insert("vstIndex", index);
    return o;
}

// Puts the NUL inside the string and not at its end: "/e" becomes four characters, '/', 'e', NUL
// and 'x'. QString keeps its length separately, so the part after the NUL survives.
QString withNul(const QString &s) { return s + QChar(u'\0') + "x"; }

// Something at a path that exists but is not a configuration file to read, also for root: the
// test kit's kinds, or a socket.
constexpr int kSocket = -1;

// Holds one of two things: a file of the test kit or a listening local socket. Whether m_file is
// set tells which, and each method chooses by that. It must stay alive while the store is being
// tested, since the server stops listening when it is destroyed.
class Blocker
{
public:
    Blocker(int kind, const QString &path)
    {
        if (kind == kSocket) {
            // Anything left at the path by an earlier row or run would make listen() fail because
            // the address is taken.
            QFile::remove(path);
            QLocalServer::removeServer(path);
            m_server.setSocketOptions(QLocalServer::UserAccessOption);
            m_server.listen(path);
            // listen() can fail, for example when the path is too long for a socket address. The
            // name then stays empty, ok() returns false and the test skips itself.
            m_socket = QFileInfo(path).exists() ? path : QString();
        } else {
            m_file.emplace(kind, path, ConfigManager::kMaxFileBytes, "{}");
        }
    }
    bool ok() const { return m_file ? m_file->ok() : !m_socket.isEmpty(); }
    // A socket that was moved aside leaves nothing at its path, so the existence check fails even
    // though the server still listens.
    bool intact() const { return m_file ? m_file->intact() : m_server.isListening() && QFileInfo::exists(m_socket); }
    void release()
    {
        if (m_file)
            m_file->release();
        // Closing the server also removes its socket file, which the caller checks for afterwards.
        // For the other kinds the server never listened and closing it does nothing.
        m_server.close();
    }

private:
    // Empty for the socket kind.
    std::optional<UnreadableFile> m_file;
    QLocalServer m_server;
    QString m_socket;
};

// The kit's rows come first because a row can only be added once its column exists; the socket row
// then fills that same column with -1.
void addUnreadableRows()
{
    UnreadableFile::addRows();
    QTest::newRow("a socket") << kSocket;
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data supplies the rows
// of its namesake, and init() runs before each row.
class TstConfigFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void loadVsts_data();
    void loadVsts();
    void loadChannels();
    void loadValues_data();
    void loadValues();
    void loadVstOrder();
    void roundTrip();
    void saveSkipsPathsThatCannotBeKeys();
    void saveWithEmptyNameWritesTheLoadedModel();

    void failedLoadStartsEmpty_data();
    void failedLoadStartsEmpty();
    void unreadableFileIsNeverOverwritten_data() { addUnreadableRows(); }
    void unreadableFileIsNeverOverwritten();

    void loadGlobal_data();
    void loadGlobal();
    void globalRoundTrip();
    void unreadableGlobalFileIsKept_data() { addUnreadableRows(); }
    void unreadableGlobalFileIsKept();

    void readersNeverSeeAHalfWrittenFile();

private:
    // Lives as long as the test object, so the plug-in files stay on disk for every test; loading
    // drops plug-ins whose file is missing.
    QTemporaryDir m_plugins;
    QString m_a, m_b, m_c; // plug-in files that exist
};

void TstConfigFiles::initTestCase()
{
    QVERIFY(m_plugins.isValid());
    m_a = m_plugins.filePath("a.so");
    m_b = m_plugins.filePath("b.so");
    m_c = m_plugins.filePath("c.so");
    // The content does not matter, since these files only have to exist for the loader to keep
    // their entries.
    for (const QString &p : {m_a, m_b, m_c})
        QVERIFY(writeFile(p, "plug-in"));
}

void TstConfigFiles::init()
{
    // The counter gives each test and row a name of its own (Fresh1, Fresh2 and so on) that no
    // test here saves. A missing file counts as a successful load of an empty model, so this
    // doubles as the reset. The global settings are not covered by it; tests that compare them set
    // them first.
    static int next = 0;
    QVERIFY(store()->loadConfig(QString("Fresh%1").arg(++next)));
}

void TstConfigFiles::loadVsts_data()
{
    QTest::addColumn<QJsonValue>("vsts");
    QTest::addColumn<QStringList>("expected");

    // Duplicates go before sorting: "first" has index 4 and "second" has 1, so sorting first would
    // have kept "second". The survivor's 4 then becomes 0.
    QTest::newRow("a duplicate trimmed path keeps the first, renumbered 0")
        << QJsonValue(QJsonArray{vstObject("  " + m_a + " ", "first", 4), vstObject(m_a, "second", 1)})
        << QStringList{"first@" + m_a + "@0"};
    // Entries with equal indexes must keep the file's order; an unstable sort could swap two-a and
    // two-b.
    QTest::newRow("indexes 5, 2, 2 give the first 2, the second 2, then the 5")
        << QJsonValue(QJsonArray{vstObject(m_a, "five", 5), vstObject(m_b, "two-a", 2), vstObject(m_c, "two-b", 2)})
        << QStringList{"two-a@" + m_b + "@0", "two-b@" + m_c + "@1", "five@" + m_a + "@2"};
    QTest::newRow("a missing index reads as -1 and sorts first")
        << QJsonValue(QJsonArray{vstObject(m_a, "a", 0), vstObject(m_b, "b")})
        << QStringList{"b@" + m_b + "@0", "a@" + m_a + "@1"};
    // Three cases in one object: a's path is empty, so its trimmed member name is used; b has its
    // own path, so its member name is ignored; the 5 under c is no object and is dropped.
    QTest::newRow("the older object form uses the member name for an empty path")
        << QJsonValue(QJsonObject{{" " + m_a + " ", vstObject("", "a", 1)},
                                  {"ignored name", vstObject(m_b, "b", 0)},
                                  {m_c, 5}})
        << QStringList{"b@" + m_b + "@0", "a@" + m_a + "@1"};
    // Four of the five entries fall out for different reasons. The index 3 of the one left becomes
    // 0, so numbering follows the filtering.
    QTest::newRow("empty, NUL and missing-file paths and non-objects are dropped")
        << QJsonValue(QJsonArray{vstObject("   ", "blank", 0), vstObject(withNul(m_a), "nul", 0),
                                 vstObject("/no/such/plugin.so", "gone", 0), 7, vstObject(m_b, "b", 3)})
        << QStringList{"b@" + m_b + "@0"};
    QTest::newRow("a text instead of a list gives no plug-ins") << QJsonValue(m_a) << QStringList();
}

void TstConfigFiles::loadVsts()
{
    QFETCH(QJsonValue, vsts);
    QFETCH(QStringList, expected);
    QVERIFY(writeModel("Vsts", {{"vsts", vsts}}));
    QVERIFY(store()->loadConfig("Vsts"));
    QCOMPARE(describeVsts(store()->vstList()), expected);
    // The list and the lookup by path must agree on the index after renumbering, not just the list
    // on its own.
    for (const VstInfo &v : store()->vstList())
        QCOMPARE(store()->vst(v.vstFilePath).vstIndex, v.vstIndex);
}

void TstConfigFiles::loadChannels()
{
    // Of the four members two survive. The key " In 1 " is trimmed while the channelName inside
    // stays as written; the blank key and the plain 3 are dropped; an empty object is still a
    // channel, with the default values checked below.
    const QJsonObject channels{
        {"   ", QJsonObject{{"channelName", "blank"}}},
        {" In 1 ", QJsonObject{{"channelName", "In 1 as recorded"}, {"streamGain", 5}}},
        {"Fx 1/2", 3},
        {"Playback 1/2", QJsonObject()},
    };
    QVERIFY(writeModel("Channels", {{"channels", channels}}));
    QVERIFY(store()->loadConfig("Channels"));

    QStringList keys = store()->channelKeys();
    // Sorted so that the comparison does not depend on the order in which the store hands out its
    // keys.
    keys.sort();
    QCOMPARE(keys, (QStringList{"In 1", "Playback 1/2"}));
    QCOMPARE(store()->channel("In 1").channelName, QString("In 1 as recorded"));
    QCOMPARE(store()->channel("In 1").streamGain, 5);
    QCOMPARE(store()->channel("Playback 1/2").streamGain, 0);
    QCOMPARE(store()->channel("Playback 1/2").leftChannelId, -1);
}

void TstConfigFiles::loadValues_data()
{
    QTest::addColumn<QJsonObject>("root");
    QTest::addColumn<int>("audioMode");
    QTest::addColumn<int>("headphone");
    QTest::addColumn<int>("otg");
    QTest::addColumn<QString>("solo");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");

    // Of the modes tried here only 1 and 3 are kept. The unknown 2 falls back to 0, and so does
    // the text "1", which is not converted to a number.
    QTest::newRow("audio mode 2 reads as 0") << QJsonObject{{"audioMode", 2}} << 0 << 0 << 0 << "" << "" << "";
    QTest::newRow("audio mode 3 stays 3") << QJsonObject{{"audioMode", 3}} << 3 << 0 << 0 << "" << "" << "";
    QTest::newRow("audio mode 1 stays 1") << QJsonObject{{"audioMode", 1}} << 1 << 0 << 0 << "" << "" << "";
    QTest::newRow("audio mode as text reads as 0") << QJsonObject{{"audioMode", "1"}} << 0 << 0 << 0 << "" << "" << "";
    QTest::newRow("every value present")
        << QJsonObject{{"audioMode", 1}, {"headphoneStatus", 2}, {"otgStatus", 1}, {"soloChannel", "In 1"},
                       {"defaultinput", "Mic"}, {"defaultoutput", "Speakers"}}
        << 1 << 2 << 1 << "In 1" << "Mic" << "Speakers";
    // Nothing is converted: "2" gives 0 and not 2, true gives 0 and not 1, and the number 5 gives
    // an empty text. The absent defaultoutput is empty as well.
    QTest::newRow("values of another type read as the defaults")
        << QJsonObject{{"headphoneStatus", "2"}, {"otgStatus", true}, {"soloChannel", 5}, {"defaultinput", QJsonArray()}}
        << 0 << 0 << 0 << "" << "" << "";
}

void TstConfigFiles::loadValues()
{
    QFETCH(QJsonObject, root);
    // Values that differ from the defaults, so that a row expecting 0 or an empty text fails if
    // loading leaves the old value in place.
    store()->setAudioMode(3);
    store()->setHeadphoneStatus(1);
    store()->setSoloChannel("before");
    QVERIFY(writeModel("Values", root));
    QVERIFY(store()->loadConfig("Values"));
    QTEST(store()->audioMode(), "audioMode");
    QTEST(store()->headphoneStatus(), "headphone");
    QTEST(store()->otgStatus(), "otg");
    QTEST(store()->soloChannel(), "solo");
    QTEST(store()->defaultInput(), "input");
    QTEST(store()->defaultOutput(), "output");
}

void TstConfigFiles::loadVstOrder()
{
    // Unlike in the plug-in list, the last duplicate wins here: " /a " is trimmed and read with 2,
    // then "/a" with 7 replaces it. "/b" has no index and gets 0, and entries without a path are
    // dropped. "In 2" uses the form with paths as member names, where the text "x" reads as 0 and
    // the path with a NUL is dropped.
    const QJsonObject order{
        {" In 1 ", QJsonArray{QJsonObject{{"vstFilePath", " /a "}, {"vstIndex", 2}}, QJsonObject{{"vstFilePath", "/b"}},
                              QJsonObject{{"vstIndex", 3}}, 5, QJsonObject{{"vstFilePath", "/a"}, {"vstIndex", 7}}}},
        {"In 2", QJsonObject{{" /c ", 1}, {"/d", "x"}, {withNul("/e"), 2}}},
        {"Fx 3/4", QJsonArray{QJsonObject{{"vstIndex", 1}}, QJsonObject{{"vstFilePath", "  "}}}},
        {"   ", QJsonArray{QJsonObject{{"vstFilePath", "/a"}, {"vstIndex", 1}}}},
        {"Fx 5/6", 5},
    };
    QVERIFY(writeModel("Order", {{"vstIndex", order}}));
    QVERIFY(store()->loadConfig("Order"));

    QCOMPARE(store()->vstIndex("In 1"), (QHash<QString, int>{{"/a", 7}, {"/b", 0}}));
    QCOMPARE(store()->vstIndex("In 2"), (QHash<QString, int>{{"/c", 1}, {"/d", 0}}));
    // No entry of this channel has a usable path; the next one holds a number instead of a list.
    // Both look the same as a channel that was never stored.
    QVERIFY(store()->vstIndex("Fx 3/4").isEmpty());
    QVERIFY(store()->vstIndex("Fx 5/6").isEmpty());

    // An empty name saves to the model loaded last, here "Order".
    QVERIFY(store()->saveConfig(QString()));
    const QJsonObject saved = readObject(store()->configPath("Order")).value("vstIndex").toObject();
    QStringList names = saved.keys();
    // QJsonObject returns its keys sorted, so no sort is needed. Channels left without entries are
    // not written.
    QCOMPARE(names, (QStringList{"In 1", "In 2"}));
    // "In 2" was read from an object but is written as an array; toArray() on an object would give
    // size 0, so this also proves the change of form.
    QCOMPARE(saved.value("In 2").toArray().size(), 2);
}

void TstConfigFiles::roundTrip()
{
    AudioChannelInfo in;
    in.channelName = "In 1/2";
    in.leftAliasName = "Mic";
    in.recordingPath = "/rec/in.wav";
    in.streamGain = 40;
    in.leftChannelId = 0;
    in.rightChannelId = 1;
    in.isBind = true;
    in.leftLevel = 33.5;
    in.processInfoList = {"Game"};
    in.vstPlugsList = {m_a};
    store()->setChannel("In 1/2", in);
    // This channel was never set as a whole. Setting its list alone creates it, and its name stays
    // empty, as checked after the reload.
    store()->setChannelProcessInfoList("Playback 1/2", {"Browser"});

    VstInfo a;
    // This is 2^53 + 1, which a double cannot hold: it would round to 9007199254740992. That is
    // why the file is expected to carry the id as text.
    a.vstId = 9007199254740993LL;
    a.vstName = "Gain";
    // The spaces are deliberate: the saved file and later lookups must use the trimmed path.
    a.vstFilePath = " " + m_a + " ";
    a.vstIndex = 0;
    a.vstState = -1;
    a.vstView = true;
    store()->setVst(a.vstFilePath, a);
    VstInfo b;
    b.vstName = "Offset";
    b.vstFilePath = m_b;
    b.vstIndex = 1;
    b.vstState = 1;
    store()->setVst(m_b, b);
    store()->setVstIndex("In 1/2", {{m_b, 0}, {m_a, 1}});
    store()->setAsioInfo({{"currentSampleRate", 48000}, {"isBind", true}, {"names", QVariantList{"In 1", "In 2"}}});
    store()->setHeadphoneStatus(2);
    store()->setOtgStatus(1);
    store()->setSoloChannel("In 1/2");
    store()->setDefaultInput("Mic");
    store()->setDefaultOutput("Speakers");
    store()->setAudioMode(3);
    QVERIFY(store()->saveConfig("RoundTrip"));

    // the file as the plug-in host reads it
    const QJsonObject root = readObject(store()->configPath("RoundTrip"));
    const QJsonArray vsts = root.value("vsts").toArray();
    QCOMPARE(vsts.size(), 2);
    QCOMPARE(vsts[0].toObject().value("vstId"), QJsonValue("9007199254740993"));
    QCOMPARE(vsts[0].toObject().value("vstFilePath"), QJsonValue(m_a));
    QCOMPARE(root.value("channels").toObject().value("In 1/2").toObject().value("vstPlugsList"), QJsonValue(QJsonArray{m_a}));

    // Loading a model without a file empties the store, so the values compared below can only come
    // from the saved file and not from memory.
    QVERIFY(store()->loadConfig("RoundTripOther"));
    QVERIFY(store()->channelKeys().isEmpty());
    QVERIFY(store()->loadConfig("RoundTrip"));

    const AudioChannelInfo back = store()->channel("In 1/2");
    QCOMPARE(back.leftAliasName, QString("Mic"));
    QCOMPARE(back.recordingPath, QString("/rec/in.wav"));
    QCOMPARE(back.streamGain, 40);
    QCOMPARE(back.rightChannelId, 1);
    QVERIFY(back.isBind);
    QCOMPARE(back.leftLevel, 33.5);
    QCOMPARE(back.processInfoList, QStringList{"Game"});
    QCOMPARE(back.vstPlugsList, QStringList{m_a});
    QCOMPARE(store()->channel("Playback 1/2").processInfoList, QStringList{"Browser"});
    QCOMPARE(store()->channel("Playback 1/2").channelName, QString());

    const QList<VstInfo> list = store()->vstList();
    QCOMPARE(describeVsts(list), (QStringList{"Gain@" + m_a + "@0", "Offset@" + m_b + "@1"}));
    QCOMPARE(list[0].vstId, a.vstId);
    QCOMPARE(list[0].vstState, -1);
    QVERIFY(list[0].vstView);
    QCOMPARE(list[1].vstId, 0);
    QCOMPARE(list[1].vstState, 1);
    QVERIFY(store()->containsVst(m_a));

    QCOMPARE(store()->vstIndex("In 1/2"), (QHash<QString, int>{{m_b, 0}, {m_a, 1}}));
    const QVariantMap asio = store()->asioInfo();
    // The rate was set as an int and comes back as a double, so code reading this map has to
    // convert the value and not test for an int.
    QCOMPARE(asio.value("currentSampleRate").typeId(), QMetaType::Double);
    QCOMPARE(asio.value("currentSampleRate").toDouble(), 48000.0);
    QCOMPARE(asio.value("isBind"), QVariant(true));
    QCOMPARE(asio.value("names").toList(), (QVariantList{"In 1", "In 2"}));
    QCOMPARE(store()->headphoneStatus(), 2);
    QCOMPARE(store()->otgStatus(), 1);
    QCOMPARE(store()->soloChannel(), QString("In 1/2"));
    QCOMPARE(store()->defaultInput(), QString("Mic"));
    QCOMPARE(store()->defaultOutput(), QString("Speakers"));
    QCOMPARE(store()->audioMode(), 3);
}

void TstConfigFiles::saveSkipsPathsThatCannotBeKeys()
{
    VstInfo v;
    // Only m_a and m_c may reach the file: the second path equals the first once trimmed, two are
    // blank, and one contains a NUL.
    for (const QString &path : {m_a, "  " + m_a, QString(), QString("   "), withNul(m_b), m_c}) {
        v.vstFilePath = path;
        v.vstName = path.trimmed();
        store()->setVst(path, v);
    }
    store()->setChannel("   ", AudioChannelInfo());
    store()->setChannel("In 1", AudioChannelInfo());
    // One entry has an unusable channel name; the next has a good name but only unusable paths.
    // Neither may leave a trace in the saved vstIndex.
    store()->setVstIndex(withNul("In 1"), {{m_a, 0}});
    store()->setVstIndex("In 2", {{withNul(m_a), 0}, {"  ", 1}});

    // Besides silencing the warnings, these lines require them: Qt Test fails the test if an
    // announced message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ConfigManager::saveConfig\\] duplicate vst path skipped: "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[ConfigManager::saveConfig\\] skip vst path with embedded null: "));
    QVERIFY(store()->saveConfig("Skips"));

    const QJsonObject root = readObject(store()->configPath("Skips"));
    QStringList written;
    for (const QJsonValue v : root.value("vsts").toArray())
        written << v.toObject().value("vstFilePath").toString();
    QCOMPARE(written, (QStringList{m_a, m_c}));
    QCOMPARE(root.value("channels").toObject().keys(), QStringList{"In 1"});
    // Checked separately because toObject() on a missing value is an empty object too, so the next
    // line alone would accept a file without the key.
    QVERIFY(root.value("vstIndex").isObject());
    QVERIFY(root.value("vstIndex").toObject().isEmpty());
}

void TstConfigFiles::saveWithEmptyNameWritesTheLoadedModel()
{
    const QString path = store()->configPath("N6");
    // With the file gone, the channel found below can only have been written by this test's save.
    QFile::remove(path);
    // The store must remember the trimmed name, otherwise the save with an empty name would not
    // reach the path for "N6".
    QVERIFY(store()->loadConfig(" N6 "));
    store()->setChannel("In 1", AudioChannelInfo());
    QVERIFY(store()->saveConfig(QString()));
    QVERIFY(readObject(path).value("channels").toObject().contains("In 1"));

    store()->setChannel("In 2", AudioChannelInfo());
    QVERIFY(store()->saveConfig("  "));
    QVERIFY(readObject(path).value("channels").toObject().contains("In 2"));
}

void TstConfigFiles::failedLoadStartsEmpty_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<bool>("result");

    // No file is the normal state of a new model, so it counts as success, while an existing but
    // unusable file does not.
    QTest::newRow("a missing file") << QByteArray() << true;
    QTest::newRow("a file that is not JSON") << QByteArray("{ \"channels\": {") << false;
    QTest::newRow("a file whose top level is an array") << QByteArray("[1, 2]") << false;
    QTest::newRow("an empty file") << QByteArray("") << false;
}

void TstConfigFiles::failedLoadStartsEmpty()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, result);

    // the previous model's settings must not survive into the next one's file
    store()->setChannel("Old", AudioChannelInfo());
    store()->setVst(m_a, VstInfo());
    store()->setVstIndex("Old", {{m_a, 0}});
    store()->setAsioInfo({{"isBind", true}});
    store()->setAudioMode(1);
    store()->setSoloChannel("Old");
    // Saved and loaded again so that the old settings belong to a loaded model, as when a user
    // switches from one model to another.
    QVERIFY(store()->saveConfig("Previous"));
    QVERIFY(store()->loadConfig("Previous"));

    const QString path = store()->configPath("Broken");
    const QString aside = path + ConfigManager::kBadFileSuffix;
    QFile::remove(path);
    // An older copy is already there, so the test can tell a replaced copy from one left alone.
    QVERIFY(writeFile(aside, "an older bad file"));
    // Null means no file while QByteArray("") means an empty one; isNull() keeps them apart where
    // isEmpty() would not.
    if (!content.isNull())
        QVERIFY(writeFile(path, content));

    // Both signals go into one list because their order matters too; separate spies would only
    // count them.
    QStringList emitted;
    connect(store(), &ConfigManager::changed, this, [&] { emitted << "changed"; });
    connect(store(), &ConfigManager::initVstList, this, [&] { emitted << "initVstList"; });
    const bool loaded = store()->loadConfig("Broken");
    // The lambdas hold a reference to the local list, and the later save may emit signals too.
    // They are removed before the first check, since a failing check returns from the function at
    // once.
    disconnect(store(), nullptr, this, nullptr);

    QCOMPARE(loaded, result);
    QCOMPARE(emitted, (QStringList{"changed", "initVstList"}));
    QVERIFY(store()->channelKeys().isEmpty());
    QVERIFY(store()->vstList().isEmpty());
    QVERIFY(!store()->containsVst(m_a));
    QVERIFY(store()->vstIndex("Old").isEmpty());
    QVERIFY(store()->asioInfo().isEmpty());
    QCOMPARE(store()->audioMode(), 0);
    QCOMPARE(store()->soloChannel(), QString());

    // a broken file is kept aside, replacing the older copy
    QCOMPARE(readFile(aside), content.isNull() ? QByteArray("an older bad file") : content);

    // The model whose load failed is still the current one, so an empty name writes to its path
    // and not to "Previous".
    QVERIFY(store()->saveConfig(QString()));
    const QJsonObject saved = readObject(path);
    QVERIFY(saved.value("channels").isObject());
    QVERIFY(saved.value("channels").toObject().isEmpty());
    QVERIFY(saved.value("vsts").toArray().isEmpty());
}

void TstConfigFiles::unreadableFileIsNeverOverwritten()
{
    QFETCH(int, unreadable);
    store()->setChannel("Old", AudioChannelInfo());
    QVERIFY(store()->saveConfig("Previous"));
    QVERIFY(store()->loadConfig("Previous"));

    const QString path = store()->configPath("Unread");
    Blocker blocker(unreadable, path);
    if (!blocker.ok())
        QSKIP("cannot place the unreadable file here (path too long for a socket?)");

    // Even a refused load announces the plug-in list once and drops the previous model's channels.
    QSignalSpy initVstList(store(), &ConfigManager::initVstList);
    QVERIFY(!store()->loadConfig("Unread"));
    QCOMPARE(initVstList.count(), 1);
    QVERIFY(store()->channelKeys().isEmpty());

    // Both ways of naming the model must be refused, or the empty name would get past the
    // protection.
    QVERIFY(!store()->saveConfig(QString()));
    QVERIFY(!store()->saveConfig("Unread"));
    QVERIFY(blocker.intact()); // neither moved aside nor replaced
    QVERIFY(!QFileInfo::exists(path + ConfigManager::kBadFileSuffix));

    // once it can be read (here: gone), the model saves again
    blocker.release();
    QVERIFY(!QFileInfo::exists(path));
    // Nothing is at the path now, so this load succeeds as for a new model, and the save after it
    // may create the file.
    QVERIFY(store()->loadConfig("Unread"));
    QVERIFY(store()->saveConfig(QString()));
    QVERIFY(QFileInfo(path).isFile());
}

void TstConfigFiles::loadGlobal_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("movedAside");

    // Only the language falls back when there is no file; folder and visibility keep the values
    // set before. A file that exists but lacks those keys gives an empty folder and true instead.
    QTest::newRow("a missing file gives English and keeps the rest")
        << QByteArray() << true << "English" << "/before" << false << false;
    QTest::newRow("every key present")
        << QByteArray(R"({"language": "简体中文", "lastVstDirectory": "/vst", "soundpadVisible": true})")
        << true << "简体中文" << "/vst" << true << false;
    // A wrong type and a missing key differ for this setting: text gives false, absence gives
    // true.
    QTest::newRow("soundpadVisible as text reads as false")
        << QByteArray(R"({"soundpadVisible": "yes"})") << true << "English" << "" << false << false;
    QTest::newRow("no soundpadVisible reads as true") << QByteArray("{}") << true << "English" << "" << true << false;
    QTest::newRow("an empty language reads as English")
        << QByteArray(R"({"language": "", "lastVstDirectory": 5, "soundpadVisible": false})")
        << true << "English" << "" << false << false;
    QTest::newRow("not JSON is moved aside, defaults take its place")
        << QByteArray("{") << false << "English" << "" << true << true;
    QTest::newRow("an array is moved aside") << QByteArray("[]") << false << "English" << "" << true << true;
    QTest::newRow("an empty file is moved aside") << QByteArray("") << false << "English" << "" << true << true;
}

void TstConfigFiles::loadGlobal()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, result);
    QFETCH(bool, movedAside);
    // Chosen to differ from the defaults (English, empty folder, visible), so that each row shows
    // whether a value was reset or kept.
    store()->setLanguage("简体中文");
    store()->setLastVstDirectory("/before");
    store()->setSoundpadVisible(false);
    const QString path = store()->globalConfigPath();
    const QString aside = path + ".bad";
    QFile::remove(path);
    // Removed here as well as at the end, because a failed check in an earlier row returns before
    // its own cleanup.
    QFile::remove(aside);
    if (!content.isNull())
        QVERIFY(writeFile(path, content));

    QSignalSpy changed(store(), &ConfigManager::globalConfigChanged);
    QCOMPARE(store()->loadGlobalConfig(), result);
    // One notification for every row, including those where the load fails and defaults take over.
    QCOMPARE(changed.count(), 1);
    QTEST(store()->language(), "language");
    QTEST(store()->lastVstDirectory(), "folder");
    QTEST(store()->soundpadVisible(), "visible");
    QCOMPARE(QFileInfo::exists(aside), movedAside);
    if (movedAside) {
        QCOMPARE(readFile(aside), content);
        // the next save writes the defaults and keeps the copy
        QVERIFY(store()->saveGlobalConfig());
        QCOMPARE(readObject(path).value("language").toString(), QString("English"));
        QCOMPARE(readFile(aside), content);
    }
    QFile::remove(path);
    QFile::remove(aside);
}

void TstConfigFiles::globalRoundTrip()
{
    QFile::remove(store()->globalConfigPath());
    QVERIFY(store()->loadGlobalConfig()); // found missing: this run may write it
    store()->setLanguage("简体中文");
    store()->setLastVstDirectory("/home/user/vst");
    store()->setSoundpadVisible(false);
    // Saving a model also writes the global file; no global save is called here, yet the file is
    // read next.
    QVERIFY(store()->saveConfig("GlobalModel"));

    const QJsonObject root = readObject(store()->globalConfigPath());
    QCOMPARE(root.keys(), (QStringList{"language", "lastVstDirectory", "soundpadVisible"}));
    QCOMPARE(root.value("soundpadVisible"), QJsonValue(false));

    // Overwritten in memory so that the reload has to bring the saved values back.
    store()->setLanguage("English");
    store()->setLastVstDirectory(QString());
    store()->setSoundpadVisible(true);
    QVERIFY(store()->loadGlobalConfig());
    QCOMPARE(store()->language(), QString("简体中文"));
    QCOMPARE(store()->lastVstDirectory(), QString("/home/user/vst"));
    QVERIFY(!store()->soundpadVisible());
}

void TstConfigFiles::unreadableGlobalFileIsKept()
{
    QFETCH(int, unreadable);
    const QString path = store()->globalConfigPath();
    Blocker blocker(unreadable, path);
    if (!blocker.ok())
        QSKIP("cannot place the unreadable file here (path too long for a socket?)");

    QSignalSpy changed(store(), &ConfigManager::globalConfigChanged);
    QVERIFY(!store()->loadGlobalConfig());
    // A file that cannot be read changes nothing and stays silent, unlike one with broken content,
    // which is replaced by defaults and announced.
    QCOMPARE(changed.count(), 0);

    // The result follows the model's file: the save succeeds although the global file is blocked
    // and must stay as it is.
    QVERIFY(store()->saveConfig("GlobalBlocked")); // the model's file is written
    QVERIFY(QFileInfo(store()->configPath("GlobalBlocked")).isFile());
    QVERIFY(blocker.intact());

    blocker.release();
    QVERIFY(store()->loadGlobalConfig());
    QVERIFY(store()->saveGlobalConfig());
    QVERIFY(QFileInfo(path).isFile());
}

void TstConfigFiles::readersNeverSeeAHalfWrittenFile()
{
    // 300 channels with 20 copies of their name each put 6000 list entries in the file, which
    // stretches every save.
    for (int i = 0; i < kBigChannelCount; ++i) {
        AudioChannelInfo c;
        c.channelName = QString("Channel %1").arg(i);
        c.processInfoList = QStringList(20, c.channelName);
        store()->setChannel(c.channelName, c);
    }
    // The first save is done before the thread starts, so even the first read finds a complete
    // file; a missing one would count as broken.
    QVERIFY(store()->saveConfig("Atomic"));
    const QString path = store()->configPath("Atomic");

    std::atomic<bool> done{false};
    std::thread saver([&] {
        for (int i = 0; i < kAtomicSaves; ++i)
            store()->saveConfig("Atomic");
        done = true;
    });
    int reads = 0, broken = 0;
    while (!done) {
        const QJsonObject root = readObject(path);
        ++reads;
        // A read that hits a partial file fails to parse, and the resulting 0 channels differ from
        // 300.
        if (root.value("channels").toObject().size() != kBigChannelCount)
            ++broken;
    }
    // Joined before any check: a failing check returns, and destroying a thread that is still
    // joinable ends the program.
    saver.join();
    // If the saver finished before the loop's first pass, nothing would have been read and broken
    // would be 0 without proving anything.
    QVERIFY(reads > 0);
    QCOMPARE(broken, 0);
}

QTEST_GUILESS_MAIN(TstConfigFiles)
#include "tst_configfiles.moc"
