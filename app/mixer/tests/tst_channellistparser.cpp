// The channel list turned into strip lists and merged with the stored records (no device).
#include "channellistparser.h"
#include "channelnames.h"
#include "configmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using MixerTestEnv::names;

namespace {

// Gains default to 0 and every mute starts out false, so a non-zero gain or a set mute in a result
// has to come from a stored record or a parser rule, unless the test passed device gains itself.
QJsonObject channel(const QString &name, int id, bool isInput = true, bool isVirtual = true, int stream = 0,
                    int chat = 0)
{
    return {{"id", id},           {"isVirtual", isVirtual}, {"isInput", isInput},  {"toStreamGain", stream},
            {"toChatGain", chat}, {"outputGain", 0},        {"deviceName", name},  {"toStreamMute", false},
            {"toChatMute", false}, {"outputMute", false}};
}

QByteArray text(const QJsonArray &channels) { return QJsonDocument(channels).toJson(QJsonDocument::Compact); }

// The list of an N6 as the driver library reports it.
QJsonArray velmorixList()
{
    // An id alone does not identify a channel: id 0 occurs here as the physical "In 1/2", as the
    // virtual "Playback 1/2" and as the output "Stream Input". Only id, isVirtual and isInput
    // together are unique.
    QJsonArray list;
    const QList<std::tuple<QString, int, bool>> inputs = {
        {"In 1/2", 0, false},        {"In 1/2", 1, false},       {"OTG Input 1/2", 2, false},
        {"OTG Input 1/2", 3, false}, {"Playback 1/2", 0, true},  {"Playback 1/2", 1, true},
        {"Playback 3/4", 2, true},   {"Playback 3/4", 3, true},  {"Playback 5/6", 14, true},
        {"Playback 5/6", 15, true},  {"Fx 1/2", 16, true},       {"Fx 1/2", 17, true},
        {"Fx 3/4", 18, true},        {"Fx 3/4", 19, true},       {"Fx 5/6", 20, true},
        {"Fx 5/6", 21, true},        {"Loopback 1/2", 8, true},  {"Loopback 1/2", 9, true},
    };
    // Both gains are 100 here, not the helper's 0, so a test can tell that the device's value
    // reached the store.
    for (const auto &[name, id, isVirtual] : inputs)
        list.append(channel(name, id, true, isVirtual, 100, 100));
    // Outputs start again at id 0: 0 and 1 are the "Stream Input" pair, 2 and 3 the "Chat Input"
    // pair.
    for (int id = 0; id < 4; ++id)
        list.append(channel(id < 2 ? "Stream Input" : "Chat Input", id, false, true));
    return list;
}

// The record carries no channel name; the store files it under the key given to setChannel().
// Fields not set here keep the defaults of AudioChannelInfo.
AudioChannelInfo stored(int streamGain, int chatGain = 100)
{
    AudioChannelInfo info;
    info.streamGain = streamGain;
    info.chatGain = chatGain;
    return info;
}

// The pointer refers into the list passed in, so it is valid only while that list lives unchanged.
// It is null when no strip has the name; fullListGivesTheFourLists compares the name lists first,
// and a failed QCOMPARE leaves the test before the pointer is used.
const AudioChannelInfo *find(const QList<AudioChannelInfo> &list, const QString &name)
{
    for (const AudioChannelInfo &info : list)
        if (info.channelName == name)
            return &info;
    return nullptr;
}

// The routing objects sent for one channel id of one kind.
QList<QJsonObject> routed(const QJsonArray &routing, int id, bool isVirtual, bool isInput = true)
{
    // All three keys are compared because ids repeat between kinds. Callers check the size of the
    // result to catch a channel that was sent twice or not at all. A missing "id" reads as 0 and a
    // missing flag as false, so an incomplete object can match too.
    QList<QJsonObject> result;
    for (const QJsonValue value : routing) {
        const QJsonObject o = value.toObject();
        if (o.value("id").toInt() == id && o.value("isVirtual").toBool() == isVirtual
            && o.value("isInput").toBool() == isInput)
            result << o;
    }
    return result;
}

} // namespace

// Drives ChannelListParser with JSON built by the helpers above and checks both of its effects:
// the strip lists and routing it returns, and the records it leaves in the store. The store is a
// singleton shared by all tests, so a test puts its records and the bind flag in place before it
// calls parse().
class TstChannelListParser : public QObject
{
    Q_OBJECT

    ConfigManager *store = ConfigManager::instance();

private slots:
    // QtTest calls this before each test function and again before each data row. Records and the
    // bind flag would otherwise leak: heldBackChannelIsNotReusedByAnotherPair runs after
    // boundInputsStayOneStereoStrip and needs unbound inputs again.
    void init()
    {
        // a model without a file: an empty store
        QVERIFY(store->loadConfig(QStringLiteral("ParserTest")));
    }

    void monoName_data()
    {
        QTest::addColumn<QString>("pair");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("input pair") << "In 1/2" << "In 1" << "In 2";
        QTest::newRow("effects return pair") << "Fx 3/4" << "Fx 3" << "Fx 4";
        QTest::newRow("name with two words") << "OTG Input 1/2" << "OTG Input 1" << "OTG Input 2";
        // A name that cannot be split gives an empty string for both sides. QString compares null
        // and empty as equal, so either one passes.
        QTest::newRow("no slash") << "Stream Input" << "" << "";
        QTest::newRow("no blank") << "In1/2" << "" << "";
        // The part after the blank must yield exactly two numbers: "1/2/3" yields three and is
        // refused, while "1//2" in the next row still counts as two because the empty piece is
        // dropped.
        QTest::newRow("three parts") << "In 1/2/3" << "" << "";
        QTest::newRow("empty part dropped") << "In 1//2" << "In 1" << "In 2";
    }
    void monoName()
    {
        QFETCH(QString, pair);
        QFETCH(QString, left);
        QFETCH(QString, right);
        // The second argument picks the side: true for the left name, false for the right one.
        QCOMPARE(ChannelListParser::monoName(pair, true), left);
        QCOMPARE(ChannelListParser::monoName(pair, false), right);
    }

    void fullListGivesTheFourLists()
    {
        const auto r = ChannelListParser::parse(text(velmorixList()), store);
        // With no bind flag stored, "In 1/2" comes apart into two mono strips, while "OTG Input
        // 1/2" is physical as well but stays stereo. Among the effects only "Fx 3/4" is split.
        // "Loopback 1/2" is in the input but in none of the lists.
        QCOMPARE(names(r.hardware), QStringList({"In 1", "In 2", "OTG Input 1/2"}));
        QCOMPARE(names(r.virtualChannels), QStringList({"Playback 1/2", "Playback 3/4", "Playback 5/6"}));
        QCOMPARE(names(r.fx), QStringList({"Fx 1/2", "Fx 3", "Fx 4", "Fx 5/6"}));
        QCOMPARE(names(r.output), QStringList({"Stream Input", "Chat Input"}));
        const AudioChannelInfo *in2 = find(r.hardware, "In 2");
        // A mono strip keeps its single id in leftChannelId, even when it was the right half of
        // the pair; -1 in rightChannelId marks that there is no second channel.
        QCOMPARE(in2->leftChannelId, 1);
        QCOMPARE(in2->rightChannelId, -1);
        QCOMPARE(in2->leftAliasName, QStringLiteral("In 2"));
        QCOMPARE(find(r.hardware, "In 1")->leftAliasName, QStringLiteral("In 1"));
        QCOMPARE(find(r.fx, "Fx 5/6")->rightChannelId, 21);
        QCOMPARE(find(r.output, "Chat Input")->leftChannelId, 2);
        // nothing stored yet: every strip is stored with the device's values, nothing sent back
        QVERIFY(store->containsChannel("In 1"));
        QVERIFY(store->containsChannel("In 2"));
        QVERIFY(store->containsChannel("Playback 5/6"));
        QVERIFY(!store->containsChannel("Loopback 1/2"));
        QCOMPARE(store->channel("Playback 1/2").streamGain, 100);
    }

    void pairBecomesOneStripWithTheStoredGains_data()
    {
        QTest::addColumn<int>("firstId");
        QTest::addColumn<int>("secondId");
        // The two rows swap the order in which the halves arrive. Id 0 must end up on the left in
        // both, so the sides cannot depend on arrival order.
        QTest::newRow("left first") << 0 << 1;
        QTest::newRow("right first") << 1 << 0;
    }
    void pairBecomesOneStripWithTheStoredGains()
    {
        QFETCH(int, firstId);
        QFETCH(int, secondId);
        store->setChannel("Playback 1/2", stored(40, 30));
        const auto r = ChannelListParser::parse(
            text({channel("Playback 1/2", firstId, true, true, 100, 100), channel("Playback 1/2", secondId)}), store);
        QCOMPARE(r.virtualChannels.size(), 1);
        QCOMPARE(r.virtualChannels[0].leftChannelId, 0);
        QCOMPARE(r.virtualChannels[0].rightChannelId, 1);
        QCOMPARE(r.virtualChannels[0].streamGain, 40);
        // One strip still means two routing objects, one per channel id, and both carry the gains
        // of the shared record.
        QCOMPARE(r.routing.size(), 2);
        for (const int id : {0, 1}) {
            const auto objects = routed(r.routing, id, true);
            QCOMPARE(objects.size(), 1);
            QCOMPARE(objects[0].value("toStreamGain").toInt(), 40);
            QCOMPARE(objects[0].value("toChatGain").toInt(), 30);
        }
    }

    void skippedChannels_data()
    {
        QTest::addColumn<QJsonValue>("element");
        QTest::newRow("Loopback") << QJsonValue(channel("Loopback 1/2", 8));
        // The lambda builds a complete channel and then removes only the id. The parser has to
        // notice the absence itself, since toInt() on a missing value gives 0, which is a real id.
        QTest::newRow("no id") << QJsonValue([] {
            QJsonObject o = channel("Playback 1/2", 0);
            o.remove("id");
            return o;
        }());
        QTest::newRow("empty name") << QJsonValue(channel("", 0));
        QTest::newRow("not an object") << QJsonValue(42);
    }
    void skippedChannels()
    {
        QFETCH(QJsonValue, element);
        // The unusable element comes first, so the test also shows that parsing goes on to the
        // next element instead of giving up.
        const auto r = ChannelListParser::parse(text({element, channel("Playback 3/4", 2)}), store);
        QCOMPARE(names(r.virtualChannels), QStringList({"Playback 3/4"}));
        // A skipped element must not leave a record behind either, because parse() stores the
        // strips it finds new.
        QCOMPARE(store->channelKeys(), QStringList({"Playback 3/4"}));
    }

    void unboundInputsAreTwoStripsWithTheirOwnRecords()
    {
        // The record under the pair name is a decoy: once the pair is split, the gain 99 must show
        // up neither in a strip nor in the routing.
        store->setChannel("In 1/2", stored(99));
        store->setChannel("In 1", stored(11));
        store->setChannel("In 2", stored(22));
        const auto r = ChannelListParser::parse(text({channel("In 1/2", 0, true, false), channel("In 1/2", 1, true, false)}),
                                                store);
        QCOMPARE(names(r.hardware), QStringList({"In 1", "In 2"}));
        QCOMPARE(r.hardware[0].streamGain, 11);
        QCOMPARE(r.hardware[1].streamGain, 22);
        QCOMPARE(r.hardware[1].leftChannelId, 1);
        QCOMPARE(r.hardware[1].rightChannelId, -1);
        // the left channel was held back until it had its mono name
        QCOMPARE(routed(r.routing, 0, false).size(), 1);
        QCOMPARE(routed(r.routing, 0, false)[0].value("toStreamGain").toInt(), 11);
        QCOMPARE(routed(r.routing, 1, false).size(), 1);
        QCOMPARE(routed(r.routing, 1, false)[0].value("toStreamGain").toInt(), 22);
    }

    void boundInputsStayOneStereoStrip()
    {
        // The bind flag is read from the store during parse(), so it has to be set before the
        // call.
        store->setAsioInfo({{"isBind", true}});
        store->setChannel("In 1/2", stored(33));
        const auto r = ChannelListParser::parse(text({channel("In 1/2", 0, true, false), channel("In 1/2", 1, true, false)}),
                                                store);
        QVERIFY(r.isBind);
        QCOMPARE(names(r.hardware), QStringList({"In 1/2"}));
        QCOMPARE(r.hardware[0].rightChannelId, 1);
        // Both ids get 33 from the one record of the pair, where the unbound case sends a separate
        // gain for each side.
        QCOMPARE(routed(r.routing, 0, false)[0].value("toStreamGain").toInt(), 33);
        QCOMPARE(routed(r.routing, 1, false)[0].value("toStreamGain").toInt(), 33);
    }

    // Only the held-back left channel of the same pair takes a renamed record.
    void heldBackChannelIsNotReusedByAnotherPair()
    {
        // Neither "In 1" nor "In 2" has a record, so nothing may be sent for them, and the 99 of
        // the pair name does not count. The only usable record, "Fx 3", belongs to virtual id 18;
        // if physical id 0 were still waiting when that pair is split, it could go out with gain
        // 7.
        store->setChannel("In 1/2", stored(99));
        store->setChannel("Fx 3", stored(7));
        const auto r = ChannelListParser::parse(text({channel("In 1/2", 0, true, false), channel("In 1/2", 1, true, false),
                                                      channel("Fx 3/4", 18), channel("Fx 3/4", 19)}),
                                                store);
        QVERIFY(routed(r.routing, 0, false).isEmpty());
        QCOMPARE(find(r.fx, "Fx 3")->streamGain, 7);
    }

    void writeBackMutes_data()
    {
        // The first five columns describe the channel and its record, the last three the mutes
        // expected in the JSON object. Values in a row must follow this order and match the column
        // types.
        QTest::addColumn<bool>("isInput");
        QTest::addColumn<bool>("isVisible");
        QTest::addColumn<bool>("allMute");
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<bool>("streamMute");
        QTest::addColumn<bool>("toStreamMute");
        QTest::addColumn<bool>("toChatMute");
        QTest::addColumn<bool>("outputMute");
        QTest::newRow("input keeps its own mutes") << true << true << false << QStringList() << true << true << false << false;
        // Hiding a strip silences it in both mixes although its own streamMute is false. All-mute
        // and a loaded plug-in list give the same result in the next two rows.
        QTest::newRow("hidden input muted in both mixes") << true << false << false << QStringList() << false << true << true << false;
        QTest::newRow("all-muted input") << true << true << true << QStringList() << false << true << true << false;
        QTest::newRow("input with a plug-in") << true << true << false << QStringList{"/p/gain.so"} << false << true << true << false;
        // For an output the record's streamMute lands in outputMute, and both mix mutes stay
        // false.
        QTest::newRow("virtual output mute goes to outputMute") << false << true << false << QStringList() << true << false << false << true;
    }
    void writeBackMutes()
    {
        QFETCH(bool, isInput);
        QFETCH(bool, isVisible);
        QFETCH(bool, allMute);
        QFETCH(QStringList, plugins);
        QFETCH(bool, streamMute);
        QFETCH(bool, toStreamMute);
        QFETCH(bool, toChatMute);
        QFETCH(bool, outputMute);
        QJsonObject object = channel("Fx 1/2", 16, isInput, true);
        AudioChannelInfo record = stored(55, 66);
        record.outputGain = 77;
        record.isVisible = isVisible;
        record.allMute = allMute;
        record.vstPlugsList = plugins;
        record.streamMute = streamMute;
        // The object is changed in place and starts with zero gains and no mutes, so what is
        // checked below was written by this call.
        ChannelListParser::writeBack(object, record);
        // The gains are expected in every row, muted or hidden: muting sets flags and does not
        // replace a gain by 0.
        QCOMPARE(object.value("toStreamGain").toInt(), 55);
        QCOMPARE(object.value("toChatGain").toInt(), 66);
        QCOMPARE(object.value("outputGain").toInt(), 77);
        QCOMPARE(object.value("toStreamMute").toBool(), toStreamMute);
        QCOMPARE(object.value("toChatMute").toBool(), toChatMute);
        QCOMPARE(object.value("outputMute").toBool(), outputMute);
    }

    void storedPluginMutesTheSoundPadChannel()
    {
        AudioChannelInfo fx = stored(50);
        store->setChannel("Fx 1/2", fx);
        // The same rule as in writeBackMutes, but here the plug-in list comes out of the store and
        // passes through a whole parse(), and the mutes must reach both halves of the pair.
        store->setChannelVstPlugsList("Fx 1/2", {"/p/gain.so"});
        const auto r = ChannelListParser::parse(text({channel("Fx 1/2", 16), channel("Fx 1/2", 17)}), store);
        QCOMPARE(routed(r.routing, 16, true).size(), 1);
        for (const int id : {16, 17}) {
            QVERIFY(routed(r.routing, id, true)[0].value("toStreamMute").toBool());
            QVERIFY(routed(r.routing, id, true)[0].value("toChatMute").toBool());
        }
    }

    void mergeTakesTheUserSettingsOnly()
    {
        // Each saved value differs from what the device reports, so every check shows which side
        // won. Name, id 2 instead of 7, direction and level must not come from the record; alias,
        // gain 12 and visibility must.
        AudioChannelInfo saved;
        saved.channelName = "Old name";
        saved.leftAliasName = "Guitar";
        saved.leftChannelId = 7;
        saved.isInput = false;
        saved.streamGain = 12;
        saved.isSolo = false;
        saved.leftLevel = 80;
        saved.isVisible = false;
        store->setChannel("OTG Input 1/2", saved);
        // The record itself says isSolo false, so the true expected below can only come from this
        // call.
        store->setSoloChannel("OTG Input 1/2");
        const auto r = ChannelListParser::parse(text({channel("OTG Input 1/2", 2, true, false)}), store);
        const AudioChannelInfo &otg = r.hardware.at(0);
        QCOMPARE(otg.channelName, QStringLiteral("OTG Input 1/2"));
        QCOMPARE(otg.leftAliasName, QStringLiteral("Guitar"));
        QCOMPARE(otg.leftChannelId, 2);
        QVERIFY(otg.isInput);
        QCOMPARE(otg.streamGain, 12);
        QVERIFY(otg.isSolo);
        QVERIFY(!otg.isVisible);
        QCOMPARE(otg.leftLevel, 0.0);
    }

    void textAroundTheList_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // A \x escape takes in all hex digits that follow it. It ends after 02 here only because
        // "g" is not one; text starting with a to f would change the byte.
        QTest::newRow("garbage before and after") << QByteArray("\x02garbage:") << QByteArray(" trailing\x7f");
        // The explicit length makes the 40 zero bytes part of the data, as when a fixed-size
        // buffer is passed on whole.
        QTest::newRow("zeros after the text") << QByteArray() << QByteArray(40, '\0');
        QTest::newRow("array inside an object") << QByteArray("{\"a\":") << QByteArray("}");
    }
    void textAroundTheList()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const auto r = ChannelListParser::parse(before + text({channel("Playback 1/2", 0)}) + after, store);
        QCOMPARE(names(r.virtualChannels), QStringList({"Playback 1/2"}));
    }

    void unreadableTextGivesEmptyLists_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("warning");
        // This is valid JSON, so it fails at the later check for an array and gives a different
        // warning from the two rows below, which fail in the JSON parser.
        QTest::newRow("no brackets") << QByteArray("{\"id\":0}") << "Root is not an array";
        QTest::newRow("broken array") << QByteArray("[{\"id\":0,]") << "JSON parse error:";
        QTest::newRow("empty buffer") << QByteArray(4096, '\0') << "JSON parse error:";
    }
    void unreadableTextGivesEmptyLists()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, warning);
        // The expectation must be registered before parse(), and the test fails if the warning
        // never comes. Only the start of the message is matched, so the detail after "JSON parse
        // error:" may vary.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + QRegularExpression::escape(warning)));
        const auto r = ChannelListParser::parse(input, store);
        QVERIFY(r.hardware.isEmpty() && r.virtualChannels.isEmpty() && r.output.isEmpty() && r.fx.isEmpty());
        QVERIFY(r.routing.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstChannelListParser)
#include "tst_channellistparser.moc"
