// Editors as native child windows, under a real X display.
#include "vsthosttestsupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

QList<xcb_window_t> childrenOf(xcb_window_t window)
{
    QList<xcb_window_t> children;
    // xcb allocates replies with malloc, so they are released with free and not delete.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr), &std::free);
    // A window that no longer exists gives no reply and so looks like one without children.
    if (!tree)
        return children;
    const xcb_window_t *list = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        children.append(list[i]);
    return children;
}

QRect geometryOf(xcb_window_t window)
{
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr), &std::free);
    // The position is relative to the parent window, so it can be compared directly with the
    // offset given to openEditor. Without a reply the rectangle is null and matches no editor.
    return geometry ? QRect(geometry->x, geometry->y, geometry->width, geometry->height) : QRect();
}

// The colour of the window's pixel at (x, y) as 0xRRGGBB.
quint32 pixelOf(xcb_window_t window, int x, int y)
{
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection(),
                            xcb_get_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
                            nullptr),
        &std::free);
    // Real results are masked to 24 bits, so this value cannot be mistaken for a colour.
    if (!image || xcb_get_image_data_length(image.get()) < 4)
        return 0xFFFFFFFF;
    quint32 pixel;
    memcpy(&pixel, xcb_get_image_data(image.get()), 4);
    return pixel & 0xFFFFFF;
}

} // namespace

class TstVstHostEditor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // On another platform the X11 interface is null and connection() would dereference it, so
        // the run has to end here.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void init()
    {
        // A new parent for each test, so that no editor left by a failed one is counted among its
        // children.
        m_parent = std::make_unique<QWindow>();
        m_parent->resize(800, 600);
        m_parent->show();
        // Nothing shows on the display before the window is exposed, and the pixel check needs
        // drawn content.
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    }

    void cleanup()
    {
        m_parent.reset();
    }

    void gainEditorIsAChildAtTheOffset()
    {
        const VstHandle gain = loadPlugin(testPluginPath8("Gain").constData());
        QVERIFY(gain > 0);
        const auto parent = xcb_window_t(m_parent->winId());
        int width = 0, height = 0;
        getEditorSize(gain, parent, &width, &height);
        QCOMPARE(QSize(width, height), QSize(400, 300));

        QVERIFY(openEditor(gain, parent, 10, 20));
        const QList<xcb_window_t> children = childrenOf(parent);
        QCOMPARE(children.size(), 1);
        const xcb_window_t editor = children.first();
        // No wait here: the editor has to be in place when openEditor returns. Its painting may
        // come later, so the pixel is polled for.
        QCOMPARE(geometryOf(editor), QRect(10, 20, 400, 300));
        QTRY_COMPARE(pixelOf(editor, 5, 5), quint32(0x2E6BD1));

        QVERIFY(resizeEditor(gain, 200, 120));
        // Resizing keeps the offset of (10, 20) and changes only the size.
        QCOMPARE(geometryOf(editor), QRect(10, 20, 200, 120));

        QVERIFY(closeEditor(gain));
        QVERIFY(childrenOf(parent).isEmpty());
        // The plug-in is still loaded, but without an open editor there is nothing to close or
        // resize.
        QVERIFY(!closeEditor(gain));
        QVERIFY(!resizeEditor(gain, 100, 100));
        QVERIFY(unloadPlugin(gain));
    }

    void editorCanComeOutSmallerThanReported()
    {
        qputenv("VELMORIX_GAIN_EDITOR_FRACTION", "0.5");
        const VstHandle gain = loadPlugin(testPluginPath8("Gain").constData());
        QVERIFY(gain > 0);
        const auto parent = xcb_window_t(m_parent->winId());
        const bool opened = openEditor(gain, parent, 0, 0);
        // Gain reads the variable as the editor opens, so it can go now. It is unset before the
        // result is checked, because a failing QVERIFY returns at once and later Gain editors
        // would shrink too.
        qunsetenv("VELMORIX_GAIN_EDITOR_FRACTION");
        QVERIFY(opened);
        int width = 0, height = 0;
        getEditorSize(gain, parent, &width, &height);
        QCOMPARE(QSize(width, height), QSize(400, 300));
        // 400 * 0.5 = 200 and 300 * 0.5 = 150, while the reported size stays as it was. With no
        // child, value(0) gives window 0 and the comparison fails without reading past the list.
        QCOMPARE(geometryOf(childrenOf(parent).value(0)), QRect(0, 0, 200, 150));
        QVERIFY(unloadPlugin(gain)); // closes the editor with the instance
        QVERIFY(childrenOf(parent).isEmpty());
    }

    void noEditorOrNoLiveParentIsRefused()
    {
        const VstHandle none = loadPlugin(testPluginPath8("NoParams").constData());
        const VstHandle gain = loadPlugin(testPluginPath8("Gain").constData());
        QVERIFY(none > 0 && gain > 0);
        const auto parent = xcb_window_t(m_parent->winId());
        int width = -1, height = -1;
        getEditorSize(none, parent, &width, &height);
        QCOMPARE(QSize(width, height), QSize(0, 0));
        QVERIFY(!openEditor(none, parent, 0, 0));

        QVERIFY(!openEditor(gain, 0, 0, 0));
        auto gone = std::make_unique<QWindow>();
        gone->create();
        // The id is kept while its window is destroyed, which leaves a nonzero number that names
        // no live window.
        const WId goneId = gone->winId();
        gone.reset();
        QVERIFY(!openEditor(gain, goneId, 0, 0));
        QVERIFY(childrenOf(parent).isEmpty());
        QVERIFY(unloadPlugin(none));
        QVERIFY(unloadPlugin(gain));
    }

    void unInitClosesOpenEditors()
    {
        const VstHandle gain = loadPlugin(testPluginPath8("Gain").constData());
        const VstHandle offset = loadPlugin(testPluginPath8("Offset").constData());
        const auto parent = xcb_window_t(m_parent->winId());
        initGUI();
        QVERIFY(openEditor(gain, parent, 0, 0));
        // Gain's editor is 400 wide, so this one starts right beside it.
        QVERIFY(openEditor(offset, parent, 400, 0));
        QCOMPARE(childrenOf(parent).size(), 2);
        unInitGUI();
        // Only the windows go: both plug-ins stay loaded, and unloading them still succeeds.
        QVERIFY(childrenOf(parent).isEmpty());
        QVERIFY(unloadPlugin(gain));
        QVERIFY(unloadPlugin(offset));
    }

    void hangingEditorBlocksOnlyItsCaller()
    {
        // Short against the plug-in's default of 60 seconds, yet long enough for many blocks to be
        // processed meanwhile.
        constexpr int kHangMs = 800;
        qputenv("VELMORIX_HANGING_EDITOR_MS", QByteArray::number(kHangMs));
        const VstHandle hanging = loadPlugin(testPluginPath8("HangingEditor").constData());
        QVERIFY(hanging > 0);
        std::atomic<bool> opening{true};
        std::atomic<int> blocksDuringOpen{0};
        // the same handle is processed on another thread while its editor opens
        std::thread processor([&] {
            TestBlock block(2);
            while (opening) {
                if (block.process(hanging))
                    ++blocksDuringOpen;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QElapsedTimer timer;
        timer.start();
        const bool opened = openEditor(hanging, m_parent->winId(), 0, 0);
        const qint64 took = timer.elapsed();
        // Cleared before the join, or the processor would loop for good. The results are checked
        // only after the join, so a failing check cannot leave while the thread runs.
        opening = false;
        processor.join();
        qunsetenv("VELMORIX_HANGING_EDITOR_MS");
        QVERIFY(opened);
        QVERIFY(took >= kHangMs);
        // With a pause of 5 ms, 800 ms has room for at most about 160 blocks, so 10 leaves a wide
        // margin for a slow machine. A lock held during the opening would leave next to none.
        QVERIFY(blocksDuringOpen.load() > 10);
        QVERIFY(unloadPlugin(hanging));
    }

private:
    std::unique_ptr<QWindow> m_parent;
};

QTEST_MAIN(TstVstHostEditor)
#include "tst_vsthosteditor.moc"
