#include "configmanager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

// A process in which no model and no global file has been loaded yet.
class TstConfigFresh : public QObject
{
    Q_OBJECT
private slots:
    void saveBeforeAnyLoadWritesNothing();
    void globalFileNeverLoadedIsNeverWritten();
};

void TstConfigFresh::saveBeforeAnyLoadWritesNothing()
{
    ConfigManager *store = ConfigManager::instance();
    store->setLanguage("简体中文");
    store->setChannel("In 1/2", AudioChannelInfo());

    QVERIFY(!store->saveConfig(QString()));
    QVERIFY(!store->saveConfig("   "));

    // neither the global file nor any model file, anywhere under the data folder
    QStringList files;
    QDirIterator it(ConfigManager::dataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QVERIFY2(files.isEmpty(), qPrintable(files.join(", ")));
}

// A run that has not loaded the global file holds only defaults: saving a model leaves the
// user's global settings as they are.
void TstConfigFresh::globalFileNeverLoadedIsNeverWritten()
{
    ConfigManager *store = ConfigManager::instance();
    QDir().mkpath(ConfigManager::dataFolder());
    const QByteArray global = R"({"language": "简体中文", "soundpadVisible": false})";
    QFile file(store->globalConfigPath());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(global) == global.size());
    file.close();

    QVERIFY(store->loadConfig("Fresh"));
    QVERIFY(store->saveConfig("Fresh"));
    QVERIFY(QFileInfo::exists(store->configPath("Fresh")));
    QVERIFY(!store->saveGlobalConfig());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), global);
    file.close();

    // once loaded, the file is the store's to write
    QVERIFY(store->loadGlobalConfig());
    QCOMPARE(store->language(), QString("简体中文"));
    QVERIFY(store->saveGlobalConfig());
    QFile::remove(store->globalConfigPath());
    QFile::remove(store->configPath("Fresh"));
}

QTEST_GUILESS_MAIN(TstConfigFresh)
#include "tst_configfresh.moc"
