/*
 * Pins down how a channel record converts to and from JSON and variant maps, including what absent
 * or wrongly typed input turns into. The comparisons go through a helper that turns a record into
 * a list of labelled strings, so a mismatch names the field. A fully filled record feeds the round
 * trips, while a second base record holds the values a reader falls back on, which are not the
 * constructor's. The data functions pair an input with its expected record, and the test of the
 * same name runs once per row. No state is shared between the tests.
 */
#include "audiochannelinfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QTest>

namespace {

// Every field spelled out, so a comparison shows which one differs.
QStringList describe(const AudioChannelInfo &c)
{
    // The booleans print as 0 or 1. The lists carry their size after the joined text, because an
    // empty list and a list holding one empty string both join to nothing: they become "#0" and
    // "#1". A field missing here would escape the comparisons below, so a new member of the record
    // needs its own entry.
    return {
        "channelName=" + c.channelName,
        "bindAliasName=" + c.bindAliasName,
        "leftAliasName=" + c.leftAliasName,
        "rightAliasName=" + c.rightAliasName,
        "recordingPath=" + c.recordingPath,
        "leftChannelId=" + QString::number(c.leftChannelId),
        "rightChannelId=" + QString::number(c.rightChannelId),
        "streamGain=" + QString::number(c.streamGain),
        "chatGain=" + QString::number(c.chatGain),
        "outputGain=" + QString::number(c.outputGain),
        "allMute=" + QString::number(c.allMute),
        "streamMute=" + QString::number(c.streamMute),
        "chatMute=" + QString::number(c.chatMute),
        "isSolo=" + QString::number(c.isSolo),
        "isVisible=" + QString::number(c.isVisible),
        "isLink=" + QString::number(c.isLink),
        "isBind=" + QString::number(c.isBind),
        "isInput=" + QString::number(c.isInput),
        "isVirtual=" + QString::number(c.isVirtual),
        "leftLevel=" + QString::number(c.leftLevel),
        "rightLevel=" + QString::number(c.rightLevel),
        "processInfoList=" + c.processInfoList.join('|') + "#" + QString::number(c.processInfoList.size()),
        "vstPlugsList=" + c.vstPlugsList.join('|') + "#" + QString::number(c.vstPlugsList.size()),
    };
}

// A record in which every field differs from its default.
AudioChannelInfo fullRecord()
{
    // The round trips rest on these values: a field left at its constructor value could be dropped
    // by a conversion and still compare equal. Hence the ids 0 and 1 against the default -1, and
    // isVisible false against the default true.
    AudioChannelInfo c;
    c.channelName = "In 1/2";
    c.bindAliasName = "Mic pair";
    c.leftAliasName = "Mic";
    c.rightAliasName = "Guitar";
    c.recordingPath = "/rec/in12.wav";
    c.leftChannelId = 0;
    c.rightChannelId = 1;
    c.streamGain = 42;
    c.chatGain = 0;
    c.outputGain = 7;
    c.allMute = true;
    c.streamMute = true;
    c.chatMute = true;
    c.isSolo = true;
    c.isVisible = false;
    c.isLink = true;
    c.isBind = true;
    c.isInput = true;
    c.isVirtual = true;
    c.leftLevel = 12.5;
    c.rightLevel = 99.75;
    c.processInfoList = {"Game", "Browser"};
    c.vstPlugsList = {"/vst/a.so", "/vst/b.so"};
    return c;
}

// What an empty JSON object or an empty map reads as: the gains are 0, not the constructor's 100.
AudioChannelInfo readDefaults()
{
    // The other fields keep their constructor values, so the ids stay -1 and the channel stays
    // visible.
    AudioChannelInfo c;
    c.streamGain = c.chatGain = c.outputGain = 0;
    return c;
}

// Text that does not parse gives an empty object, so a typo in a row's literal behaves like a row
// without keys.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

} // namespace

class TstAudioChannelInfo : public QObject
{
    Q_OBJECT
private slots:
    void defaultConstruction();
    void fromJson_data();
    void fromJson();
    void jsonRoundTripKeepsEveryField();
    void jsonUsesTheFileTypes();
    void fromMap_data();
    void fromMap();
    void mapRoundTripLosesOnlyRecordingPath();
    void listTypeIsRegisteredByName();
};

void TstAudioChannelInfo::defaultConstruction()
{
    const QStringList d = describe(AudioChannelInfo());
    QVERIFY(d.contains("leftChannelId=-1"));
    QVERIFY(d.contains("rightChannelId=-1"));
    QVERIFY(d.contains("streamGain=100"));
    QVERIFY(d.contains("chatGain=100"));
    QVERIFY(d.contains("outputGain=100"));
    QVERIFY(d.contains("isVisible=1"));
    // These are the flags that start cleared; isVisible is the exception and is checked above.
    for (const char *flag : {"allMute", "streamMute", "chatMute", "isSolo", "isLink", "isBind", "isInput", "isVirtual"})
        QVERIFY2(d.contains(QString(flag) + "=0"), flag);
}

void TstAudioChannelInfo::fromJson_data()
{
    QTest::addColumn<QJsonObject>("object");
    QTest::addColumn<AudioChannelInfo>("expected");

    QTest::newRow("empty object: ids -1, gains 0, visible") << QJsonObject() << readDefaults();

    // The entry of the wrong type keeps its place in the list: ["Game", 5] reads as two entries,
    // described as "Game|#2", not as one.
    AudioChannelInfo mixed = readDefaults();
    mixed.processInfoList = {"Game", ""};
    QTest::newRow("a number in processInfoList reads as an empty string")
        << json(R"({"processInfoList": ["Game", 5]})") << mixed;

    // Neither a plain string nor an object is wrapped into a one-element list; both lists come out
    // empty.
    QTest::newRow("processInfoList as a string stays empty")
        << json(R"({"processInfoList": "Game", "vstPlugsList": {"a": 1}})") << readDefaults();

    // Nothing is converted between JSON types. The text "4" leaves the id at -1, true does not
    // become a gain of 1, and the number 0 does not hide the channel.
    QTest::newRow("wrong types read as the defaults")
        << json(R"({"channelName": 3, "leftChannelId": "4", "streamGain": true, "isVisible": 0,
                    "isSolo": "true", "leftLevel": "5"})")
        << readDefaults();

    // One gain being present does not affect the others: chatGain reads 80 while streamGain and
    // outputGain fall to 0.
    AudioChannelInfo partial = readDefaults();
    partial.channelName = "Fx 3/4";
    partial.chatGain = 80;
    partial.isVisible = false;
    partial.rightLevel = 33.5;
    QTest::newRow("present keys are taken, the rest default")
        << json(R"({"channelName": "Fx 3/4", "chatGain": 80, "isVisible": false, "rightLevel": 33.5})")
        << partial;
}

void TstAudioChannelInfo::fromJson()
{
    QFETCH(QJsonObject, object);
    QFETCH(AudioChannelInfo, expected);
    QCOMPARE(describe(audioChannelInfoFromJson(object)), describe(expected));
}

void TstAudioChannelInfo::jsonRoundTripKeepsEveryField()
{
    const AudioChannelInfo original = fullRecord();
    // through text, as the file carries it
    const QByteArray text = QJsonDocument(audioChannelInfoToJson(original)).toJson();
    // Numbers and lists have to survive being written as text, which comparing the in-memory
    // object alone would not show.
    QCOMPARE(describe(audioChannelInfoFromJson(QJsonDocument::fromJson(text).object())), describe(original));
}

void TstAudioChannelInfo::jsonUsesTheFileTypes()
{
    const QJsonObject o = audioChannelInfoToJson(fullRecord());
    // The total is the sum of the groups below: five strings, seven numbers, nine booleans and two
    // arrays. A key added to the JSON fails here until it joins a group.
    QCOMPARE(o.size(), 23);
    for (const char *k : {"channelName", "bindAliasName", "leftAliasName", "rightAliasName", "recordingPath"})
        QVERIFY2(o.value(k).isString(), k);
    for (const char *k : {"leftChannelId", "rightChannelId", "streamGain", "chatGain", "outputGain", "leftLevel", "rightLevel"})
        QVERIFY2(o.value(k).isDouble(), k);
    for (const char *k : {"allMute", "streamMute", "chatMute", "isSolo", "isVisible", "isLink", "isBind", "isInput", "isVirtual"})
        QVERIFY2(o.value(k).isBool(), k);
    QCOMPARE(o.value("processInfoList").toArray(), QJsonArray({"Game", "Browser"}));
    QCOMPARE(o.value("vstPlugsList").toArray(), QJsonArray({"/vst/a.so", "/vst/b.so"}));
}

void TstAudioChannelInfo::fromMap_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<AudioChannelInfo>("expected");

    QTest::newRow("empty map: ids -1, gains 0, visible") << QVariantMap() << readDefaults();
    QTest::newRow("recordingPath in a map is not read")
        << QVariantMap{{"recordingPath", "/rec/x.wav"}} << readDefaults();

    // JavaScript numbers may arrive as doubles and arrays as variant lists, so 4.0 has to read as
    // the id 4 and the list as strings.
    AudioChannelInfo fromQml = readDefaults();
    fromQml.leftChannelId = 4;
    fromQml.isVisible = false;
    fromQml.processInfoList = {"Game"};
    QTest::newRow("values as QML hands them over")
        << QVariantMap{{"leftChannelId", 4.0}, {"isVisible", false}, {"processInfoList", QVariantList{"Game"}}}
        << fromQml;
}

void TstAudioChannelInfo::fromMap()
{
    QFETCH(QVariantMap, map);
    QFETCH(AudioChannelInfo, expected);
    QCOMPARE(describe(audioChannelInfoFromMap(map)), describe(expected));
}

void TstAudioChannelInfo::mapRoundTripLosesOnlyRecordingPath()
{
    const AudioChannelInfo original = fullRecord();
    const QVariantMap map = audioChannelInfoToMap(original);
    // The path is missing already in the map, so the loss happens on writing as well as on
    // reading.
    QVERIFY(!map.contains("recordingPath"));
    QCOMPARE(map.value("vstPlugsList").typeId(), QMetaType::QVariantList);

    // With the path cleared in the expectation, a loss in some other field still fails the
    // comparison.
    AudioChannelInfo expected = original;
    expected.recordingPath.clear();
    QCOMPARE(describe(audioChannelInfoFromMap(map)), describe(expected));
}

void TstAudioChannelInfo::listTypeIsRegisteredByName()
{
    // A lookup by name finds the list type once it has been registered, so this call comes before
    // the comparison.
    registerAudioChannelInfoMetaType();
    QCOMPARE(QMetaType::fromName("QList<AudioChannelInfo>"), QMetaType::fromType<QList<AudioChannelInfo>>());
}

// Runs on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TstAudioChannelInfo)
#include "tst_audiochannelinfo.moc"
