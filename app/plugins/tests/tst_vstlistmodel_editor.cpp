// Under a private X server: `toggleVstView` on a chain model opens the plug-in's editor in the
// channel's real host, owned by the main window the manager was given.
#include "configmanager.h"
#include "namedlock.h"
#include "testpaths.h"
#include "vsthostproxy.h"
#include "vstlistmodel.h"
#include "vstmanage.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

const QString kGain = TestPaths::binFile("vst-plugins/Gain.dll");

// Whether another process holds an editor lock of this owner window (the host names its
// lock after the owner's id and the plug-in).
bool editorLockOfOwnerHeldElsewhere(WId owner)
{
    const QString prefix = QStringLiteral("KavroVstEditor_") + QString::number(quint64(owner), 16) + QLatin1Char('_');
    const QString folder = QFileInfo(NamedLock(prefix).filePath()).absolutePath();
    for (const QString &file : QDir(folder).entryList({prefix + QLatin1String("*.lock")}, QDir::Files)) {
        NamedLock probe(file.chopped(5));
        if (probe.tryLock() == NamedLock::State::HeldElsewhere)
            return true;
    }
    return false;
}

} // namespace

class TstVstListModelEditor : public QObject
{
    Q_OBJECT

private slots:
    void editorOwnedByTheMainWindow()
    {
        QWindow mainWindow;
        mainWindow.setGeometry(200, 150, 900, 650);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

        VstInfo gain;
        gain.vstName = QStringLiteral("Gain");
        gain.vstFilePath = kGain;
        ConfigManager::instance()->setVst(kGain, gain);
        VstManage manager;
        manager.setMainWindow(&mainWindow);
        QCOMPARE(manager.mainWindowHandle(), quint64(mainWindow.winId()));
        QSignalSpy inited(&manager, &VstManage::vstListInited);
        manager.startUp();
        QVERIFY(inited.wait(10000));
        VstHostProxy *in1 = manager.hostForChannel(QStringLiteral("In 1"));
        QTRY_VERIFY_WITH_TIMEOUT(in1->isHostReady(), 20000);

        VstListModel model;
        model.connectVstManage(&manager);
        model.setCurrenDevice(QStringLiteral("In 1"), QStringLiteral("N6"));
        QCOMPARE(model.boundProxy(), in1);
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(!editorLockOfOwnerHeldElsewhere(mainWindow.winId()));
        QSignalSpy opened(in1, &VstHostProxy::updateEditorSizeChanged);
        QVERIFY(model.toggleVstView(0));
        QVERIFY(opened.wait(20000));
        QCOMPARE(opened.first().at(0).toInt() > 0, true);
        QVERIFY(editorLockOfOwnerHeldElsewhere(mainWindow.winId()));
        QVERIFY(model.get(0).value("vstView").toBool());

        // the application's closing of editors reaches the host, which lets the lock go
        manager.closeVstEditorHost();
        QTRY_VERIFY_WITH_TIMEOUT(!editorLockOfOwnerHeldElsewhere(mainWindow.winId()), 10000);
    }
};

QTEST_MAIN(TstVstListModelEditor)
#include "tst_vstlistmodel_editor.moc"
