// The sound pad's presets: the first start's file, the load rules for damaged and partial files
// (each damaged file kept aside), the built-in repair, look-ups and updates, slots past a short
// list, the atomic save and the pad volume setting.
#include "appdatafolder.h"
#include "soundpadmodel.h"
#include "soundpadsettings.h"
#include "unreadablefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using SoundPad::Preset;

namespace {

// Makes the folder first, because init() has removed it. The file is flushed and closed when the
// helper returns, so a model built on the next line reads the whole content. A failed QVERIFY here
// marks the test as failed but leaves only this helper; the caller goes on.
void writeFile(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(SoundPadModel::presetFilePath()).absolutePath());
    QFile file(SoundPadModel::presetFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A file that cannot be opened and an empty file both give an empty array. The default path is
// worked out afresh at each call.
QByteArray readFile(const QString &path = SoundPadModel::presetFilePath())
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that is not JSON, or whose top level is not an array, gives an empty array, so a bad save
// shows up as a wrong size in the caller.
QJsonArray savedArray()
{
    return QJsonDocument::fromJson(readFile()).array();
}

// The inode tells a replaced file from one rewritten in place: writing into a file keeps its
// number, renaming a new file over it brings another. 0 means that stat failed.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// The model reads its preset file while it is constructed, so the tests first put the file in
// place with writeFile(), then build a model on the stack, and compare both its lists and the file
// on disk. A file changed later needs a new model to be seen.
class TstSoundPadModel : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void firstStartWritesTheDefaults();
    void damagedFiles_data();
    void damagedFiles();
    void unreadableFileIsLeftAlone();
    void refusedFilesAreLeftAlone_data() { UnreadableFile::addRows(); }
    void refusedFilesAreLeftAlone();
    void entries_data();
    void entries();
    void emptyArrayGivesNoPresets();
    void builtInMarksAreRepairedInMemory();
    void lookUpsActOnTheFirst();
    void slotsPastTheListGetFreeIds();
    void updateSavesAtomicallyAndSignals();
    void iconsByColour_data();
    void iconsByColour();
    void volumeSetting();
};

// Qt Test runs this before each test function and again before each data row, so every row begins
// with no preset file and no stored volume. A test that builds a model without writing a file
// therefore gets a first start.
void TstSoundPadModel::init()
{
    QDir(AppDataFolder::path()).removeRecursively();
    QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication).clear();
}

void TstSoundPadModel::firstStartWritesTheDefaults()
{
    QVERIFY(!QFile::exists(SoundPadModel::presetFilePath()));
    SoundPadModel model;
    QCOMPARE(SoundPadModel::presetFilePath(),
             AppDataFolder::path() + QStringLiteral("/sounds/config/preset.json"));
    const QByteArray text = readFile();
    const QJsonArray array = QJsonDocument::fromJson(text).array();
    QCOMPARE(array.size(), 64);
    for (int i = 0; i < 64; ++i)
        QCOMPARE(array[i].toObject().value("id").toInt(), i);
    // indented, keys in alphabetical order
    QVERIFY(text.startsWith("[\n    {\n        \"audioFilePath\": "));
    // QJsonObject sorts its keys itself, so this line proves which keys exist; the order in the
    // file is seen only by the text check above.
    const QStringList keys = array[0].toObject().keys();
    QCOMPARE(keys, (QStringList{"audioFilePath", "color", "id", "isBuiltIn", "isContinue", "isLocal", "isLoop", "name"}));
    const QJsonObject first = array[0].toObject();
    QCOMPARE(first.value("name").toString(), QStringLiteral("Applause"));
    QCOMPARE(first.value("audioFilePath").toString(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/sounds/default/Applause.mp3"));
    QCOMPARE(first.value("color").toArray(), (QJsonArray{255, 169, 89}));
    QCOMPARE(first.value("isBuiltIn").toBool(), true);
    // The last part of the path, the file name alone, since the folder depends on where the test
    // program lies.
    QCOMPARE(array[5].toObject().value("audioFilePath").toString().section('/', -1), QStringLiteral("Heavy.wav"));
    QCOMPARE(array[7].toObject().value("color").toArray(), (QJsonArray{0, 255, 242}));
    const QJsonObject empty = array[8].toObject();
    QCOMPARE(empty.value("color").toArray(), (QJsonArray{0, 0, 0}));
    QCOMPARE(empty.value("name").toString(), QString());
    QCOMPARE(empty.value("isLocal").toBool(), true);
    QCOMPARE(model.localPresets().size(), 64);
    // In memory an empty slot has an invalid colour, whose components read as 0; that is how it
    // comes to stand as [0, 0, 0] in the file.
    QVERIFY(!model.localPresets()[8].color.isValid());
    QVERIFY(QFileInfo(SoundPadModel::importedSoundsFolder()).isDir());
}

void TstSoundPadModel::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("[{\"id\": 1,");
    // This one parses without an error, so only the check of the top-level type can find it
    // damaged.
    QTest::newRow("an object, not an array") << QByteArray("{\"id\": 1}");
    QTest::newRow("empty file") << QByteArray();
}

void TstSoundPadModel::damagedFiles()
{
    QFETCH(QByteArray, content);
    // each damaged start keeps its file under a name of its own, and says so in the log
    const QString path = SoundPadModel::presetFilePath();
    // The copies of earlier passes stay in place, so the second start finds ".bad" taken and moves
    // on to ".bad.1", the third to ".bad.2".
    const QStringList kept = {path + ".bad", path + ".bad.1", path + ".bad.2"};
    for (const QString &copy : kept) {
        // Overwrites the 64 defaults that the previous pass's model saved.
        writeFile(content);
        // Has to come before the model, which logs while it is constructed. A message that never
        // arrives fails the test. The path is escaped because its dots would otherwise match any
        // character.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("damaged presets file kept as \"%1\"")
                                                    .arg(QRegularExpression::escape(copy))));
        SoundPadModel model;
        QCOMPARE(model.keptDamagedCopy(), copy);
        QCOMPARE(model.localPresets().size(), 64);
        QCOMPARE(savedArray().size(), 64);
    }
    // Compared only after the last pass, so that a later start which overwrote an earlier copy
    // would be noticed.
    for (const QString &copy : kept)
        QCOMPARE(readFile(copy), content);

    SoundPadModel intact; // a good file: nothing to tell
    QCOMPARE(intact.keptDamagedCopy(), QString());
}

void TstSoundPadModel::unreadableFileIsLeftAlone()
{
    // a folder where the file should be: it cannot be read, so it cannot be kept aside either
    QDir().mkpath(SoundPadModel::presetFilePath());
    SoundPadModel model;
    QCOMPARE(model.localPresets().size(), 64);
    QVERIFY(QFileInfo(SoundPadModel::presetFilePath()).isDir());
    QVERIFY(!QFile::exists(SoundPadModel::presetFilePath() + QStringLiteral(".bad")));
    QVERIFY(!model.savePresets());
}

// Preset and settings files that must not be read give the defaults at once, and neither is
// replaced, kept aside or written.
void TstSoundPadModel::refusedFilesAreLeftAlone()
{
    QFETCH(int, unreadable);
    QDir().mkpath(QFileInfo(SoundPadModel::presetFilePath()).absolutePath());
    QDir().mkpath(QFileInfo(SoundPadSettings::filePath()).absolutePath());
    // If this content were read it would give no presets at all, so the 64 below can only be the
    // defaults. In the same way the settings file would give a volume of 70.
    UnreadableFile presets(unreadable, SoundPadModel::presetFilePath(), SoundPadModel::kMaxPresetFileBytes, "[]");
    UnreadableFile settings(unreadable, SoundPadSettings::filePath(), SoundPadSettings::kMaxFileBytes,
                            "[ui]\nvolume=70\n");
    QVERIFY(presets.ok() && settings.ok());

    SoundPadModel model;
    QCOMPARE(model.localPresets().size(), 64);
    QCOMPARE(model.volume(), SoundPadModel::kDefaultVolume);
    // The change of volume must not reach the settings file either; settings.intact() checks that
    // below.
    model.setVolume(20);
    QVERIFY(!model.savePresets());
    QVERIFY(presets.intact());
    QVERIFY(settings.intact());
    QVERIFY(!QFile::exists(SoundPadModel::presetFilePath() + QStringLiteral(".bad")));
}

void TstSoundPadModel::entries_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("local");
    QTest::addColumn<int>("id");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("name");
    QTest::newRow("complete") << QByteArray(R"({"id":3,"name":"Bell","color":[1,2,3],"isLocal":true,"audioFilePath":"/a.wav","isLoop":true})")
                              << 1 << 3 << QColor(1, 2, 3) << QStringLiteral("Bell");
    QTest::newRow("without isLocal: device list") << QByteArray(R"({"id":4,"name":"Hidden"})") << 0 << 4 << QColor() << QStringLiteral("Hidden");
    QTest::newRow("two colour components") << QByteArray(R"({"id":5,"color":[1,2],"isLocal":true})") << 1 << 5 << QColor() << QString();
    QTest::newRow("four colour components") << QByteArray(R"({"id":5,"color":[1,2,3,4],"isLocal":true})") << 1 << 5 << QColor() << QString();
    // 300 is cut to 255, -5 is raised to 0, and the text "x" counts as 0. The colour stays valid
    // because there are exactly three components.
    QTest::newRow("components clamped") << QByteArray(R"({"id":6,"color":[300,-5,"x"],"isLocal":true})") << 1 << 6 << QColor(255, 0, 0) << QString();
    // A value of the wrong kind falls back alone: 2.5 is no whole number and gives id 0, the
    // number 7 is no text and gives an empty name, while the entry itself is kept.
    QTest::newRow("id not whole") << QByteArray(R"({"id":2.5,"isLocal":true,"name":7})") << 1 << 0 << QColor() << QString();
    // Still counts as one preset, with default values; lacking isLocal, it lands in the device
    // list.
    QTest::newRow("element not an object") << QByteArray("12") << 0 << 0 << QColor() << QString();
}

void TstSoundPadModel::entries()
{
    QFETCH(QByteArray, entry);
    QFETCH(int, local);
    QFETCH(int, id);
    QFETCH(QColor, color);
    QFETCH(QString, name);
    writeFile("[" + entry + "]");
    SoundPadModel model;
    QCOMPARE(model.localPresets().size(), local);
    QCOMPARE(model.devicePresets().size(), 1 - local);
    // A failed size check above leaves the test, so the chosen list has its one element here.
    const Preset preset = local ? model.localPresets()[0] : model.devicePresets()[0];
    QCOMPARE(preset.id, id);
    QCOMPARE(preset.name, name);
    QCOMPARE(preset.color, color);
    QCOMPARE(preset.isLocal, bool(local));
    // nothing was written back at start
    QCOMPARE(readFile(), "[" + entry + "]");
}

// An empty array is a valid file, not a damaged one: the defaults do not come back and the file
// keeps its bytes. A look-up that finds nothing returns a preset with id -1.
void TstSoundPadModel::emptyArrayGivesNoPresets()
{
    writeFile("[]");
    SoundPadModel model;
    QVERIFY(model.localPresets().isEmpty());
    QCOMPARE(readFile(), QByteArray("[]"));
    QCOMPARE(model.selectPreset(0, true).id, -1);
}

void TstSoundPadModel::builtInMarksAreRepairedInMemory()
{
    // The mark needs a shipped sound's exact file name directly in a "default" folder, after
    // either kind of slash. So id 2 fails on its lower case, id 3 on its folder and id 4 on the
    // extra ".bak". The doubled backslashes are JSON escapes, as the raw string leaves them alone.
    const QByteArray content = R"([
        {"id":0,"isLocal":true,"audioFilePath":"/x/sounds/default/Heavy.wav"},
        {"id":1,"isLocal":true,"audioFilePath":"C:\\app\\sounds\\default/Laughter.mp3"},
        {"id":2,"isLocal":true,"audioFilePath":"/x/sounds/default/heavy.wav"},
        {"id":3,"isLocal":true,"audioFilePath":"/x/sounds/imported/Heavy.wav"},
        {"id":4,"isLocal":true,"audioFilePath":"/x/default/Applause.mp3.bak"},
        {"id":5,"isLocal":true,"isBuiltIn":false,"audioFilePath":"/x/sounds/default/Heavy.wav"}])";
    writeFile(content);
    SoundPadModel model;
    QList<bool> builtIn;
    for (const Preset &preset : model.localPresets())
        builtIn << preset.isBuiltIn;
    // the last is marked as the user's (a renamed built-in sound): it stays so
    QCOMPARE(builtIn, (QList<bool>{true, true, false, false, false, false}));
    QCOMPARE(readFile(), content);
    // The repaired marks reach the disk only with a save.
    model.savePresets();
    QCOMPARE(savedArray()[0].toObject().value("isBuiltIn").toBool(), true);
}

void TstSoundPadModel::lookUpsActOnTheFirst()
{
    writeFile(R"([{"id":9,"name":"a","isLocal":true,"audioFilePath":"/a.wav"},
                  {"id":9,"name":"b","isLocal":true,"audioFilePath":"/b.wav"},
                  {"id":10,"name":"empty","isLocal":true}])");
    SoundPadModel model;
    QSignalSpy changes(&model, &SoundPadModel::presetChanged);
    QCOMPARE(model.selectPreset(9, true).name, QStringLiteral("a"));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0), (QVariantList{9, true}));
    QCOMPARE(model.selectPreset(10, true).name, QStringLiteral("empty")); // no sound: no signal
    // Id 9 exists only in the local list, and the flag picks the list searched, so the device list
    // yields nothing.
    QCOMPARE(model.selectPreset(9, false).id, -1);
    QCOMPARE(changes.size(), 1);

    model.renamePreset(9, QStringLiteral("renamed"));
    QCOMPARE(model.localPresets()[0].name, QStringLiteral("renamed"));
    QCOMPARE(model.localPresets()[1].name, QStringLiteral("b"));
    model.renamePreset(77, QStringLiteral("nobody"));
    // Still the one signal from the first selection: neither the rename nor the unknown id 77
    // added another.
    QCOMPARE(changes.size(), 1);
}

void TstSoundPadModel::slotsPastTheListGetFreeIds()
{
    writeFile(R"([{"id":2,"name":"two","isLocal":true},{"id":0,"name":"device"}])");
    SoundPadModel model;
    // One call fills every slot up to the one asked for. The list starts with id 2 in slot 0; slot
    // 1 gets id 1, slot 2 finds 2 taken and gets 3, and slot 3 then finds 3 taken and gets 4.
    QCOMPARE(model.presetForSlot(3).id, 4);
    QList<int> ids;
    for (const Preset &preset : model.localPresets())
        ids << preset.id;
    QCOMPARE(ids, (QList<int>{2, 1, 3, 4})); // the slot number unless a preset has it
    QCOMPARE(model.localPresets()[1].audioFilePath, QString());
    QCOMPARE(model.presetForSlot(0).name, QStringLiteral("two"));
    // Slots count from 0, so kSlotCount is the first number out of range. It gives id -1 and adds
    // nothing, as the unchanged size shows.
    QCOMPARE(model.presetForSlot(SoundPadModel::kSlotCount).id, -1);
    QCOMPARE(model.localPresets().size(), 4);
}

void TstSoundPadModel::updateSavesAtomicallyAndSignals()
{
    SoundPadModel model;
    QSignalSpy changes(&model, &SoundPadModel::presetChanged);
    // Read after the model is built, since its first start creates the file, and before the update
    // that replaces it.
    const ino_t before = inodeOf(SoundPadModel::presetFilePath());
    Preset preset = model.localPresets()[12];
    preset.name = QStringLiteral("Horn");
    preset.color = SoundPadModel::paletteColors()[3];
    preset.audioFilePath = QStringLiteral("/tmp/horn.wav");
    preset.isContinue = true;
    model.updatePreset(preset);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0), (QVariantList{12, true}));
    // replaced as a whole, not rewritten in place
    QVERIFY(inodeOf(SoundPadModel::presetFilePath()) != before);
    const QJsonObject saved = savedArray()[12].toObject();
    QCOMPARE(saved.value("name").toString(), QStringLiteral("Horn"));
    QCOMPARE(saved.value("color").toArray(), (QJsonArray{0, 119, 255}));
    QCOMPARE(saved.value("isContinue").toBool(), true);
    // No temporary file may stay beside the presets after the save.
    QCOMPARE(QDir(QFileInfo(SoundPadModel::presetFilePath()).absolutePath()).entryList(QDir::Files),
             QStringList{"preset.json"});

    Preset unknown;
    unknown.id = 99;
    model.updatePreset(unknown);
    QCOMPARE(changes.size(), 1);

    // a device-list preset is updated in its list but never written
    writeFile(R"([{"id":1,"name":"dev"}])");
    SoundPadModel other;
    Preset device = other.devicePresets()[0];
    device.name = QStringLiteral("changed");
    other.updatePreset(device);
    QCOMPARE(other.devicePresets()[0].name, QStringLiteral("changed"));
    // The update saved the local list, which is empty here, so the entry written above is gone
    // from the file although the model still holds it.
    QCOMPARE(readFile(), QByteArray("[\n]\n"));
}

void TstSoundPadModel::iconsByColour_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("icon");
    QTest::newRow("orange") << QColor(255, 169, 89) << QStringLiteral(":/new/prefix1/image/orange.png");
    QTest::newRow("cyan, alpha ignored") << QColor(0, 255, 242, 10) << QStringLiteral(":/new/prefix1/image/cyan.png");
    // Black is a valid QColor, unlike the row below, yet both end at the same fallback icon.
    QTest::newRow("black is no palette colour") << QColor(0, 0, 0) << QStringLiteral(":/new/prefix1/image/add_preset.png");
    QTest::newRow("invalid") << QColor() << QStringLiteral(":/new/prefix1/image/add_preset.png");
}

void TstSoundPadModel::iconsByColour()
{
    QFETCH(QColor, color);
    QFETCH(QString, icon);
    QCOMPARE(SoundPadModel::iconPathForColor(color), icon);
    // A path starting with ":/" is looked up in the resources built into the program, so this
    // catches an icon that was named but not bundled.
    QVERIFY(QFile::exists(icon));
}

void TstSoundPadModel::volumeSetting()
{
    // The temporary object writes its value when it is destroyed at the end of this statement,
    // before the model reads the setting.
    QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication).setValue(SoundPadSettings::kVolume, 70);
    SoundPadModel model;
    QCOMPARE(model.volume(), 70);
    QSignalSpy changes(&model, &SoundPadModel::volumeChanged);
    model.setVolume(70);
    QCOMPARE(changes.size(), 0);
    model.setVolume(20);
    QCOMPARE(changes.size(), 1);
    // A fresh QSettings, while the model still lives, shows that the volume is stored by then and
    // not held back until the model is destroyed.
    QCOMPARE(QSettings(SoundPadSettings::kOrganisation, SoundPadSettings::kApplication).value(SoundPadSettings::kVolume).toInt(), 20);
}

// Supplies main() with an application object, which applicationDirPath() above relies on. The moc
// output is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TstSoundPadModel)
#include "tst_soundpadmodel.moc"
