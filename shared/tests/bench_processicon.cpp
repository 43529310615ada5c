// Run by hand (bash scripts/test-env.sh build/bin/bench_processicon): the cost of one icon
// look-up of a running process, as the session list makes it for every session twice a second.
#include "devicemanage.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class BenchProcessIcon : public QObject
{
    Q_OBJECT
private slots:
    void defaultFoldersNoIcon()
    {
        qunsetenv("VELMORIX_IDENTITY");
        const uint32_t pid = uint32_t(QCoreApplication::applicationPid());
        bool found = false;
        QBENCHMARK {
            found = bool(DeviceManage::GetProcessIcon(pid));
        }
        QVERIFY(!found);
    }

    void iconFoundAndScaled()
    {
        QTemporaryDir dir;
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath(QCoreApplication::applicationFilePath().section('/', -1) + ".png")));
        QFile settings(dir.filePath("identity.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral(R"({"iconFolders": ["%1"]})").arg(dir.path()).toUtf8());
        settings.close();
        qputenv("VELMORIX_IDENTITY", settings.fileName().toLocal8Bit());
        const uint32_t pid = uint32_t(QCoreApplication::applicationPid());
        bool found = false;
        QBENCHMARK {
            found = bool(DeviceManage::GetProcessIcon(pid));
        }
        QVERIFY(found);
    }
};

QTEST_GUILESS_MAIN(BenchProcessIcon)
#include "bench_processicon.moc"
