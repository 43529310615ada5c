#include "configmanager.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

// A process in which no model has been loaded yet: nothing to save.
class TstConfigFresh : public QObject
{
    Q_OBJECT
private slots:
    void saveBeforeAnyLoadWritesNothing();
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

QTEST_GUILESS_MAIN(TstConfigFresh)
#include "tst_configfresh.moc"
