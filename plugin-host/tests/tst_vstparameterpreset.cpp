/*
 * Tests how plug-in parameter presets are kept per audio device in a JSON file and brought back.
 * Fake plug-ins stand in for real ones: a test gives a handle its values, saves them under a
 * plug-in path, then restores into a handle or reads the file directly. The preset object is one
 * per process and keeps its cache between tests, so each test works under a new device name and
 * therefore in a new folder. A file planted on disk is seen only after the device name changes,
 * which is why many tests switch away and back. Refusals are checked by return value and by the
 * captured log.
 */
#include "appdatafolder.h"
#include "childprocess.h"
#include "fakeplugin.h"
#include "logcapture.h"
#include "singleinstancelock.h"
#include "testpaths.h"
#include "unreadablefile.h"
#include "vstparameterpreset.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// the process's messages, all of them also printed
LogCapture g_log(LogCapture::PassOn::Everything);

// Goes through folderFor, so the device name is cleaned the same way as in the class: "Device 1"
// gives the folder Device_1.
QString presetFile(const QString &device)
{
    return VstParameterPreset::folderFor(device) + QStringLiteral("/presets.json");
}

// A missing file, broken JSON or a top-level array all come back as an empty object, so a later
// value check fails instead of crashing.
QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// QVERIFY returns only from this helper. If the open fails, the test is marked failed but its
// remaining lines still run.
void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Steps of 1 from first, e.g. 0.5, 1.5, 2.5. These are exact as floats and survive the trip
// through JSON unchanged, so results can be compared for equality.
QList<float> sequence(int count, float first = 0.5f)
{
    QList<float> values;
    for (int i = 0; i < count; ++i)
        values.append(first + float(i));
    return values;
}

} // namespace

// Qt Test runs the private slots in order: initTestCase once, init before every test and again
// before every data row. A slot ending in _data supplies the rows for the test of the same name.
class TstVstParameterPreset : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        g_log.install();
        m_presets = VstParameterPreset::instance();
        // Must come before the first save or restore, since handles such as 1 or 80 exist only in
        // m_plugins.
        m_presets->setParameterAccess(&m_plugins);
    }

    void init()
    {
        // Cleared before the device changes, so that messages of that change count as the test's
        // own.
        g_log.clear();
        // a device of its own for each test
        static int round = 0;
        // The static counter runs on across tests and data rows, so no test finds presets that an
        // earlier one left in the cache or on disk.
        m_device = QStringLiteral("Device %1").arg(++round);
        m_presets->setDeviceName(m_device);
    }

    void instanceIsOneObjectAcrossThreads()
    {
        // Starts as null, so a thread that stored nothing would fail the comparison. Each thread
        // writes its own element, and the elements are read only after the joins.
        VstParameterPreset *seen[4] = {};
        std::vector<std::thread> threads;
        for (auto &slot : seen)
            threads.emplace_back([&slot] { slot = VstParameterPreset::instance(); });
        for (auto &thread : threads)
            thread.join();
        for (VstParameterPreset *preset : seen)
            QCOMPARE(preset, m_presets);
    }

    void folderOfADeviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("slash and blank") << "In 1/2" << "/vst/In_1_2";
        // Blanks are trimmed away first and what is left is empty, which gives "default". A name
        // that was empty from the start gets no folder of its own, as the row further down shows.
        QTest::newRow("blanks only") << "   " << "/vst/default";
        QTest::newRow("colon") << ":" << "/vst/_";
        QTest::newRow("empty name: the vst folder") << "" << "/vst";
        QTest::newRow("trimmed, then every unsafe character")
            << "  a<b>c:d\"e/f\\g|h?i*j k  " << "/vst/a_b_c_d_e_f_g_h_i_j_k";
        QTest::newRow("plain name") << "N6" << "/vst/N6";
    }

    void folderOfADeviceName()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QCOMPARE(VstParameterPreset::folderFor(name), AppDataFolder::path() + folder);
    }

    void savesOfTwoPluginsBothStayAndOtherMembersSurvive()
    {
        writeText(presetFile(m_device), R"({"comment": "kept", "presets": {"Old": [1]}})");
        // init has already selected m_device, and selecting the same name again does nothing. The
        // detour over another name forces the file to be read.
        m_presets->setDeviceName(m_device + "x");
        m_presets->setDeviceName(m_device); // reads the file above
        m_plugins.add(1, {0.25f, 0.5f});
        m_plugins.add(2, {0.75f});
        QVERIFY(m_presets->saveParameters("/plugins/A.dll", 1));
        QVERIFY(m_presets->saveParameters("/plugins/B.dll", 2));

        const QJsonObject root = readObject(presetFile(m_device));
        QCOMPARE(root.value("comment").toString(), QStringLiteral("kept"));
        const QJsonObject presets = root.value("presets").toObject();
        // 0.25, 0.5 and 0.75 are exact in binary, so the float values equal the JSON doubles.
        QCOMPARE(presets.value("/plugins/A.dll").toArray(), QJsonArray({0.25, 0.5}));
        QCOMPARE(presets.value("/plugins/B.dll").toArray(), QJsonArray({0.75}));
        QCOMPARE(presets.value("Old").toArray(), QJsonArray({1}));
        QVERIFY(g_log.contains("[VstParameterPreset] Saved preset for:"));
    }

    void restoreIntoAnotherParameterCount_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("mismatchWarning");
        QTest::newRow("10 saved into 8: the first 8, warned") << 10 << 8 << true;
        QTest::newRow("10 saved into 12: 10, no warning") << 10 << 12 << false;
        QTest::newRow("10 saved into 10") << 10 << 10 << false;
    }

    void restoreIntoAnotherParameterCount()
    {
        QFETCH(int, saved);
        QFETCH(int, current);
        QFETCH(bool, mismatchWarning);
        const QString path = QStringLiteral("/plugins/Counted%1.dll").arg(current);
        m_plugins.add(10, sequence(saved));
        QVERIFY(m_presets->saveParameters(path, 10));

        // Starts at -100 so that no old value can be mistaken for a saved one. With 10 saved into
        // 12, the last two stay at -90 and -89.
        const QList<float> before = sequence(current, -100.0f);
        m_plugins.add(11, before);
        QVERIFY(m_presets->restoreParameters(path, 11));
        // Only the overlap is restored: min(10, 8) = 8 and min(10, 12) = 10. Only a plug-in with
        // fewer parameters than were saved gives the warning.
        const int n = std::min(saved, current);
        QCOMPARE(m_plugins.values(11).mid(0, n), sequence(saved).mid(0, n));
        QCOMPARE(m_plugins.values(11).mid(n), before.mid(n)); // the rest keep the plug-in's own
        QCOMPARE(g_log.contains("[VstParameterPreset] Parameter count mismatch for:"), mismatchWarning);
        QVERIFY(g_log.contains(QStringLiteral("[VstParameterPreset] Restored %1 parameters for:").arg(n)));
    }

    void restoreReadsTheFileWhenNothingIsCached()
    {
        writeText(presetFile(m_device), R"({"presets": {"/p/X.dll": [0.5, "text", 2]}})");
        m_presets->setDeviceName(m_device + "x");
        m_presets->setDeviceName(m_device);
        // The 9s show that the text entry is really set to 0 and not skipped, which would leave a
        // 9 in the middle.
        m_plugins.add(20, {9, 9, 9});
        QVERIFY(m_presets->restoreParameters("/p/X.dll", 20));
        QCOMPARE(m_plugins.values(20), QList<float>({0.5f, 0.0f, 2.0f})); // non-numbers as 0

        m_plugins.add(21, {9});
        QVERIFY(!m_presets->restoreParameters("/p/Unknown.dll", 21));
        QVERIFY(g_log.contains("[VstParameterPreset] No preset found for:"));
        QCOMPARE(m_plugins.values(21), QList<float>({9}));
    }

    void switchingDevicesReloadsEachFolder()
    {
        const QString other = m_device + " other";
        m_plugins.add(30, {1.0f});
        QVERIFY(m_presets->saveParameters("/p/S.dll", 30));
        m_presets->setDeviceName(other);
        // The same handle and path now carry 2 for the other device, so a mix-up between the two
        // folders would show in the restored value.
        m_plugins.add(30, {2.0f});
        QVERIFY(m_presets->saveParameters("/p/S.dll", 30));

        // changed on disk behind its back: switching back reads the file again
        writeText(presetFile(m_device), R"({"presets": {"/p/S.dll": [3]}})");
        m_presets->setDeviceName(m_device);
        QVERIFY(m_presets->restoreParameters("/p/S.dll", 30));
        QCOMPARE(m_plugins.values(30), QList<float>({3.0f}));
        m_presets->setDeviceName(other);
        QVERIFY(m_presets->restoreParameters("/p/S.dll", 30));
        QCOMPARE(m_plugins.values(30), QList<float>({2.0f}));

        // the same name again does nothing: the cache stays, the file is not read
        writeText(presetFile(other), R"({"presets": {"/p/S.dll": [4]}})");
        g_log.clear();
        m_presets->setDeviceName(other);
        QVERIFY(!g_log.contains("Device name changed"));
        // The file now says 4, so getting 2 back proves that the values came from the cache.
        QVERIFY(m_presets->restoreParameters("/p/S.dll", 30));
        QCOMPARE(m_plugins.values(30), QList<float>({2.0f}));
    }

    void pluginWithoutParameters()
    {
        m_plugins.add(40, {});
        // Nothing to save counts as success, yet no file is created.
        QVERIFY(m_presets->saveParameters("/p/None.dll", 40));
        QVERIFY(g_log.contains("[VstParameterPreset] Plugin has no parameters to save:"));
        QVERIFY(!QFile::exists(presetFile(m_device)));

        m_plugins.add(41, {1.0f});
        // Saved through handle 41 under the same path, so the refusal for handle 40 below is due
        // to its lack of parameters and not to a missing preset.
        QVERIFY(m_presets->saveParameters("/p/None.dll", 41)); // a preset exists now
        const int setCalls = m_plugins.setCalls();
        QVERIFY(!m_presets->restoreParameters("/p/None.dll", 40));
        QVERIFY(g_log.contains("[VstParameterPreset] Plugin has no parameters:"));
        QCOMPARE(m_plugins.setCalls(), setCalls);
    }

    void invalidArgumentsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("handle");
        QTest::newRow("empty path") << "" << qint64(1);
        QTest::newRow("handle 0") << "/p/A.dll" << qint64(0);
        QTest::newRow("negative handle") << "/p/A.dll" << qint64(-3);
    }

    void invalidArgumentsAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(qint64, handle);
        QVERIFY(!m_presets->saveParameters(path, handle));
        QVERIFY(g_log.contains("[VstParameterPreset] Invalid parameters for saveParameters"));
        QVERIFY(!m_presets->restoreParameters(path, handle));
        QVERIFY(g_log.contains("[VstParameterPreset] Invalid parameters for restoreParameters"));
    }

    void damagedFileIsKeptAsideAtTheNextSave_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("cut off") << QByteArray(R"({"presets": {"/p/Lost.dll": [1, 2)");
        // An empty file counts as damaged, unlike a missing one. The array in the next row is
        // valid JSON but not the object that is expected.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an array") << QByteArray("[1, 2, 3]");
    }

    void damagedFileIsKeptAsideAtTheNextSave()
    {
        QFETCH(QByteArray, damaged);
        const QString file = presetFile(m_device);
        // An older .bad file must give way: afterwards it holds the bytes of the newest damaged
        // file.
        writeText(file + ".bad", "an older damaged file");
        writeText(file, damaged);
        m_presets->setDeviceName(m_device + "x");
        m_presets->setDeviceName(m_device);
        QVERIFY(g_log.contains("[VstParameterPreset] Failed to parse preset file:"));

        m_plugins.add(50, {0.5f});
        QVERIFY(m_presets->saveParameters("/p/New.dll", 50));
        QFile bad(file + ".bad");
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), damaged);
        const QJsonObject presets = readObject(file).value("presets").toObject();
        // Nothing is salvaged from the damaged text; the new file starts with the new preset
        // alone.
        QCOMPARE(presets.keys(), QStringList({"/p/New.dll"}));
    }

    // A preset file that must not be read gives no presets, at once, and is never replaced.
    void refusedFileIsNeitherReadNorReplaced_data() { UnreadableFile::addRows(); }
    void refusedFileIsNeitherReadNorReplaced()
    {
        QFETCH(int, unreadable);
        const QString path = presetFile(m_device);
        QDir().mkpath(QFileInfo(path).path());
        UnreadableFile file(unreadable, path, VstParameterPreset::kMaxPresetFileBytes,
                            R"({"presets": {"/p/Kept.dll": [1]}})");
        QVERIFY(file.ok());
        m_presets->setDeviceName(m_device + "x");
        m_presets->setDeviceName(m_device);
        QVERIFY(g_log.contains("[VstParameterPreset] Preset file not read:"));

        m_plugins.add(70, {9.0f});
        QVERIFY(!m_presets->restoreParameters("/p/Kept.dll", 70));
        QCOMPARE(m_plugins.values(70), QList<float>({9.0f}));
        QVERIFY(!m_presets->saveParameters("/p/New.dll", 70));
        QVERIFY(file.intact());
        // Unlike a damaged file, a refused one is not moved aside either. The save fails and
        // leaves it in place.
        QVERIFY(!QFile::exists(path + ".bad"));
    }

    void folderThatCannotBeMadeRefusesSaves()
    {
        // a file where the device's folder would be
        QDir().mkpath(VstParameterPreset::folderFor(QString()));
        writeText(VstParameterPreset::folderFor("Blocked"), "not a folder");
        m_presets->setDeviceName("Blocked");
        QVERIFY(g_log.contains("[VstParameterPreset] Failed to create preset directory:"));
        m_plugins.add(60, {1.0f});
        QVERIFY(!m_presets->saveParameters("/p/A.dll", 60));
        QVERIFY(g_log.contains("[VstParameterPreset] Cannot save preset: directory not initialized"));
    }

    // The save of the live audio thread hands the file over: it returns while another save
    // holds the folder, the next restore already has its values, and the file follows.
    void backgroundSaveNeverWaitsForTheFile()
    {
        const QString file = presetFile(m_device);
        auto held = std::make_unique<SingleInstanceLock>(QLatin1String(VstParameterPreset::kPresetFileName),
                                                         VstParameterPreset::folderFor(m_device));
        // Without the lock held here, the writer could finish at once and the checks below would
        // prove nothing.
        QCOMPARE(held->lock(), SingleInstanceLock::State::Acquired);
        m_plugins.add(80, {0.25f, 0.75f});
        QVERIFY(m_presets->saveParametersInBackground("/p/Live.dll", 80));
        // A second handle starting at zeros, so the values compared next can only come from the
        // restore.
        m_plugins.add(81, {0.0f, 0.0f});
        QVERIFY(m_presets->restoreParameters("/p/Live.dll", 81));
        QCOMPARE(m_plugins.values(81), QList<float>({0.25f, 0.75f}));
        // False means that the 100 ms ran out with the save still pending.
        QVERIFY(!m_presets->waitForBackgroundSaves(100)); // the writer waits for the folder
        QVERIFY(!QFile::exists(file));

        // Destroying the lock releases the folder, and the waiting writer can go on.
        held.reset();
        QVERIFY(m_presets->waitForBackgroundSaves(10000));
        QCOMPARE(readObject(file).value("presets").toObject().value("/p/Live.dll").toArray(), QJsonArray({0.25, 0.75}));
    }

    // Saves of one plug-in handed over one after another, then a plain save: the file ends
    // with the newest values whichever way each was saved.
    void newestSaveWinsAcrossBothWays()
    {
        const QString path = QStringLiteral("/p/Order.dll");
        // The five saves are handed over without waiting in between, so some may still be pending
        // when the plain save comes.
        for (int i = 1; i <= 5; ++i) {
            m_plugins.add(90, {float(i)});
            QVERIFY(m_presets->saveParametersInBackground(path, 90));
        }
        m_plugins.add(90, {6.0f});
        QVERIFY(m_presets->saveParameters(path, 90));
        // Read without waiting: a plain save has written the file by the time it returns, and 6
        // must stand over the earlier 1 to 5.
        QCOMPARE(readObject(presetFile(m_device)).value("presets").toObject().value(path).toArray(), QJsonArray({6}));

        m_plugins.add(90, {7.0f});
        QVERIFY(m_presets->saveParametersInBackground(path, 90));
        QVERIFY(m_presets->waitForBackgroundSaves(10000));
        QCOMPARE(readObject(presetFile(m_device)).value("presets").toObject().value(path).toArray(), QJsonArray({7}));
        QVERIFY(!m_presets->saveParametersInBackground(QString(), 90));
    }

    void processesSavingAtOnceKeepEachOthersPresets()
    {
        constexpr int kPerProcess = 40;
        const QString file = presetFile(m_device);
        ChildProcess first;
        ChildProcess second;
        QVERIFY(first.start(TestPaths::binFile("presetwriter"), {m_device, "/first/", QString::number(kPerProcess)}));
        QVERIFY(second.start(TestPaths::binFile("presetwriter"), {m_device, "/second/", QString::number(kPerProcess)}));

        int reads = 0;
        while (first.isRunning() || second.isRunning()) {
            QFile reader(file);
            if (reader.open(QIODevice::ReadOnly)) {
                QJsonParseError error{};
                QJsonDocument::fromJson(reader.readAll(), &error);
                // The file is read while both processes keep replacing it, so each read must find
                // a complete document. Before the first save the open fails and the round is not
                // counted.
                QCOMPARE(error.error, QJsonParseError::NoError); // never half a file
                ++reads;
            }
        }
        QVERIFY(first.waitForEnd(30000) && second.waitForEnd(30000));
        QCOMPARE(first.process().exitCode(), 0);
        QCOMPARE(second.process().exitCode(), 0);
        // Guards against a loop that never caught the file and so checked nothing.
        QVERIFY(reads > 0);

        const QJsonObject presets = readObject(file).value("presets").toObject();
        // 2 * 40 = 80 entries. A process that wrote back only what it knew itself would drop
        // presets of the other and leave fewer.
        QCOMPARE(presets.size(), 2 * kPerProcess);
        for (int i = 0; i < kPerProcess; ++i) {
            // Entry 7 of either process must be 7, 8, 9.
            const QJsonArray values{i, i + 1, i + 2};
            QCOMPARE(presets.value(QStringLiteral("/first/%1").arg(i)).toArray(), values);
            QCOMPARE(presets.value(QStringLiteral("/second/%1").arg(i)).toArray(), values);
        }
    }

private:
    // The shared instance, not owned here and never deleted by the tests.
    VstParameterPreset *m_presets = nullptr;
    // The preset object is given this member's address, so it has to stay alive as long as saves
    // and restores run.
    FakePlugins m_plugins;
    QString m_device;
};

QTEST_GUILESS_MAIN(TstVstParameterPreset)
#include "tst_vstparameterpreset.moc"
