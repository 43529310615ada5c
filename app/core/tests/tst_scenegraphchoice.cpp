// The choice of the main window's scene graph from what the machine offers.
#include "scenegraphchoice.h"

#include <QtTest>

class TestSceneGraphChoice : public QObject
{
    Q_OBJECT
private slots:
    void decision_data();
    void decision();
};

// Each row gives the facts about a machine and whether the software scene graph is expected. A
// user backend outranks everything else; without one, a missing device node, a missing OpenGL
// context or a software renderer name each lead to software.
void TestSceneGraphChoice::decision_data()
{
    QTest::addColumn<QByteArray>("userBackend");
    QTest::addColumn<bool>("gpuDeviceNodes");
    QTest::addColumn<bool>("openGl");
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<bool>("software");

    QTest::newRow("Mesa llvmpipe takes the software scene graph")
        << QByteArray() << true << true << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("Mesa softpipe takes the software scene graph") << QByteArray() << true << true << QByteArray("softpipe") << true;
    QTest::newRow("the classic software rasteriser, any case")
        << QByteArray() << true << true << QByteArray("Mesa DRI Software Rasterizer") << true;
    // This name contains "LLVM 15.0.6" just as the llvmpipe row does, so matching on LLVM alone
    // would send a real GPU to software.
    QTest::newRow("a real GPU keeps the default")
        << QByteArray() << true << true << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)") << false;
    QTest::newRow("no OpenGL context takes the software scene graph") << QByteArray() << true << false << QByteArray() << true;
    QTest::newRow("no GPU device takes the software scene graph") << QByteArray() << false << true << QByteArray() << true;
    QTest::newRow("the user's backend wins over a software rasteriser")
        << QByteArray("opengl") << true << true << QByteArray("llvmpipe") << false;
    // All other facts speak for software here, yet the user's choice still holds.
    QTest::newRow("the user's backend wins where there is no GPU") << QByteArray("rhi") << false << false << QByteArray() << false;
}

void TestSceneGraphChoice::decision()
{
    QFETCH(QByteArray, userBackend);
    QFETCH(bool, gpuDeviceNodes);
    QFETCH(bool, openGl);
    QFETCH(QByteArray, renderer);
    QFETCH(bool, software);

    SceneGraphChoice::Facts facts;
    facts.userBackend = userBackend;
    facts.gpuDeviceNodes = gpuDeviceNodes;
    facts.openGlAvailable = openGl;
    facts.glRenderer = renderer;
    const SceneGraphChoice::Decision decision = SceneGraphChoice::decide(facts);
    QCOMPARE(decision.software, software);
    // A reason is required for both outcomes, including rows that keep the default.
    QVERIFY2(!decision.reason.isEmpty(), "the log line says why");
}

// No application object is created: decide() gets everything it needs through Facts.
QTEST_APPLESS_MAIN(TestSceneGraphChoice)
#include "tst_scenegraphchoice.moc"
