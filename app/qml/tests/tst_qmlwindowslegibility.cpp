// Every QML window as a user sees it in each language, right after a switch from the other one,
// under a real X server: the main window with an N6's strips, its menu popups, a strip's routing
// and plug-in popups, the About and update popup and the download window. Each view's texts are
// read whole (not cut, elided only with a tooltip, no missing-glyph boxes), and
// each view's screenshot is kept in the test's build folder, apart for each scene graph.
#include "legibility.h"
#include "mainwindowfixture.h"
#include "uifonts.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>

#include <memory>

namespace {

constexpr char kUpdateNotes[] = "1. Faster start.\n2. Clearer meters.\n3. Fixes for the sound pad.";
constexpr int kFrameTimeoutMs = 5000;
// a name given on another machine, wider than a strip's name field
constexpr char kLongName[] = "Broadcast Microphone";

template<typename T = QQuickItem>
T *child(QObject *parent, const QString &objectName)
{
    return parent ? parent->findChild<T *>(objectName) : nullptr;
}

QPoint centreIn(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The window as the screen shows it, native children (the embedded panels) included.
QImage screenOf(QQuickWindow *window)
{
    const QRect frame = window->geometry();
    return window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

QString screenshotFolder()
{
    const bool software = QQuickWindow::sceneGraphBackend() == QLatin1String("software");
    return Legibility::screenshotFolder(software ? QStringLiteral("qmlwindows-software") : QStringLiteral("qmlwindows"));
}

} // namespace

class TestQmlWindowsLegibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void views_data();
    void views();
    void stripsEndBeforeTheSoundPad();

private:
    QQuickWindow *openMenuPopup(const char *entryName, const char *popupName);
    QQuickWindow *openLanguagePopup();
    QQuickWindow *openUpdatePopup(bool offer);
    QQuickWindow *openDownloadWindow();
    QQuickWindow *openStripPopup(const QString &file, const QString &channel, bool failureTip);
    void setLanguage(const QString &displayName);

    MainWindowFixture m_app;
    QQuickWindow *m_window = nullptr;
    QObject *m_menuBar = nullptr;
    std::unique_ptr<QObject> m_standalone;
};

void TestQmlWindowsLegibility::initTestCase()
{
    UiFonts::install();
    m_app.setUp(true);
    if (QTest::currentTestFailed())
        return;
    m_window = m_app.window;
    m_menuBar = m_app.menuBar;
    // the help popup's firmware row with its update dot, as with a newer firmware on the server
    m_app.container->onFirmwareVersionChanged(QStringLiteral("1.0.5"), true);
    QTRY_VERIFY(!child(m_window, QStringLiteral("maskRect"))->isVisible());
}

void TestQmlWindowsLegibility::cleanupTestCase()
{
    m_standalone.reset();
    m_app.tearDown();
}

void TestQmlWindowsLegibility::init()
{
    m_standalone.reset();
    QMetaObject::invokeMethod(m_menuBar, "closeAllPopupWindows");
}

// As the application does on a change (its English translation is installed only by a choice).
void TestQmlWindowsLegibility::setLanguage(const QString &displayName)
{
    m_app.languages->setCurrentLanguage(displayName);
    QCOMPARE(m_app.languages->currentLanguage(), displayName);
    m_app.engine->retranslate();
}

QQuickWindow *TestQmlWindowsLegibility::openMenuPopup(const char *entryName, const char *popupName)
{
    auto *entry = child(m_window, QLatin1String(entryName));
    if (!entry)
        return nullptr;
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centreIn(entry));
    QQuickWindow *popup = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        popup = child<QQuickWindow>(m_menuBar, QLatin1String(popupName));
        return popup && popup->isExposed();
    });
    return shown ? popup : nullptr;
}

QQuickWindow *TestQmlWindowsLegibility::openLanguagePopup()
{
    QQuickWindow *help = openMenuPopup("helpEntry", "helpPopup");
    if (!help)
        return nullptr;
    auto *row = child(help, QStringLiteral("languageRow"));
    if (!row)
        return nullptr;
    QTest::mouseClick(help, Qt::LeftButton, Qt::NoModifier, centreIn(row));
    QQuickWindow *popup = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        popup = child<QQuickWindow>(m_menuBar, QStringLiteral("languagePopup"));
        return popup && popup->isExposed();
    });
    return shown ? popup : nullptr;
}

// The About window, or with `offer` the update offer of a newer version with its notes.
QQuickWindow *TestQmlWindowsLegibility::openUpdatePopup(bool offer)
{
    QQmlComponent component(m_app.engine.get(), QUrl(QStringLiteral("qrc:/AppUpdatePopup.qml")));
    QVariantMap values{{QStringLiteral("currentVersion"), QStringLiteral("V1.0.0")},
                       {QStringLiteral("isLanguageEnglish"), m_app.languages->currentLanguage() == QLatin1String("English")}};
    if (offer) {
        values.insert(QStringLiteral("showUpdateLayout"), true);
        values.insert(QStringLiteral("updatedVersion"), QStringLiteral("1.2.0"));
        values.insert(QStringLiteral("updateDescription"), QString::fromLatin1(kUpdateNotes));
    }
    m_standalone.reset(component.createWithInitialProperties(values));
    auto *popup = qobject_cast<QQuickWindow *>(m_standalone.get());
    if (!popup)
        return nullptr;
    popup->show();
    return QTest::qWaitForWindowExposed(popup) ? popup : nullptr;
}

QQuickWindow *TestQmlWindowsLegibility::openDownloadWindow()
{
    QQmlComponent component(m_app.engine.get(), QUrl(QStringLiteral("qrc:/DownloadProgressWindow.qml")));
    m_standalone.reset(component.create());
    auto *window = qobject_cast<QQuickWindow *>(m_standalone.get());
    if (!window)
        return nullptr;
    QMetaObject::invokeMethod(window, "setProgress", Q_ARG(QVariant, 0.42));
    window->show();
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

// A strip's popup as its button opens it; with `failureTip` the routing popup's failure tooltip
// (a window of its own) instead, with the authorize button and its tip shown in the popup.
QQuickWindow *TestQmlWindowsLegibility::openStripPopup(const QString &file, const QString &channel, bool failureTip)
{
    QQmlComponent component(m_app.engine.get(), QUrl(QStringLiteral("qrc:/") + file));
    m_standalone.reset(component.createWithInitialProperties({{QStringLiteral("inputDevice"), channel}}));
    auto *popup = qobject_cast<QQuickWindow *>(m_standalone.get());
    if (!popup)
        return nullptr;
    QMetaObject::invokeMethod(popup, "showWindow", Q_ARG(QVariant, 100), Q_ARG(QVariant, 100));
    if (!QTest::qWaitForWindowExposed(popup))
        return nullptr;
    if (!failureTip)
        return popup;
    QMetaObject::invokeMethod(popup, "showAuthorize");
    auto *tooltip = popup->findChild<QQuickWindow *>(QStringLiteral("failureTooltip"));
    if (!tooltip)
        return nullptr;
    QMetaObject::invokeMethod(tooltip, "show", Q_ARG(QVariant, QVariant::fromValue<QObject *>(popup->contentItem())));
    return QTest::qWaitForWindowExposed(tooltip) ? tooltip : nullptr;
}

void TestQmlWindowsLegibility::views_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("view");
    const QStringList views{QStringLiteral("main window"), QStringLiteral("main window with a long name"),
                            QStringLiteral("channels popup"), QStringLiteral("channels popup with a long name"),
                            QStringLiteral("audio mode popup"), QStringLiteral("help popup"),
                            QStringLiteral("language popup"), QStringLiteral("routing popup"),
                            QStringLiteral("routing failure tooltip"), QStringLiteral("plug-in popup"),
                            QStringLiteral("about window"),
                            QStringLiteral("update offer"), QStringLiteral("download window")};
    for (const QString &language : {QStringLiteral("English"), QStringLiteral("简体中文")}) {
        for (const QString &view : views)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(view, language))) << language << view;
    }
}

namespace {

// A frame of window drawn after now. frameSwapped comes from the render thread: it is counted on
// this thread, never handed to a spy that may already be gone when the render thread emits.
bool drawAFrame(QQuickWindow *window, int timeoutMs)
{
    QObject receiver;
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [&drawn] { drawn = true; }, Qt::QueuedConnection);
    window->update();
    return QTest::qWaitFor([&drawn] { return drawn; }, timeoutMs);
}

} // namespace

void TestQmlWindowsLegibility::views()
{
    QFETCH(QString, language);
    QFETCH(QString, view);
    // each view right after a switch from the other language, drawn in that one first
    setLanguage(language == QLatin1String("English") ? QStringLiteral("简体中文") : QStringLiteral("English"));
    QVERIFY(drawAFrame(m_window, kFrameTimeoutMs));
    setLanguage(language);
    const QString in1 = QStringLiteral("In 1");
    if (view.endsWith(QLatin1String("with a long name"))) {
        m_app.hardware->updateAliasName(in1, QString::fromLatin1(kLongName));
        view.chop(int(qstrlen(" with a long name")));
    }
    const auto shortName = qScopeGuard([this, in1] { m_app.hardware->updateAliasName(in1, in1); });

    QQuickWindow *shown = m_window;
    if (view == QLatin1String("channels popup"))
        shown = openMenuPopup("channelsEntry", "channelsPopup");
    else if (view == QLatin1String("audio mode popup"))
        shown = openMenuPopup("audioModeEntry", "audioModePopup");
    else if (view == QLatin1String("help popup"))
        shown = openMenuPopup("helpEntry", "helpPopup");
    else if (view == QLatin1String("language popup"))
        shown = openLanguagePopup();
    else if (view == QLatin1String("routing popup"))
        shown = openStripPopup(QStringLiteral("SessionPopup.qml"), QStringLiteral("Playback 1/2"), false);
    else if (view == QLatin1String("routing failure tooltip"))
        shown = openStripPopup(QStringLiteral("SessionPopup.qml"), QStringLiteral("Playback 1/2"), true);
    else if (view == QLatin1String("plug-in popup"))
        shown = openStripPopup(QStringLiteral("VstPopup.qml"), QStringLiteral("In 1"), false);
    else if (view == QLatin1String("about window"))
        shown = openUpdatePopup(false);
    else if (view == QLatin1String("update offer"))
        shown = openUpdatePopup(true);
    else if (view == QLatin1String("download window"))
        shown = openDownloadWindow();
    QVERIFY2(shown, qPrintable(view));
    // a frame drawn in the new language before the picture
    QVERIFY(drawAFrame(shown, kFrameTimeoutMs));

    const QString name = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QVERIFY(Legibility::saveScreenshot(screenOf(shown), screenshotFolder(), name));
    QStringList findings = Legibility::checkQuickItems(shown->contentItem());
    // the window a tooltip belongs to is on screen too
    auto *owner = qobject_cast<QQuickWindow *>(m_standalone.get());
    if (owner && owner != shown) {
        QVERIFY(Legibility::saveScreenshot(screenOf(owner), screenshotFolder(), name + QStringLiteral("-owner")));
        findings += Legibility::checkQuickItems(owner->contentItem());
    }
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
}

// At the default size the last strip is whole: the strips end where the sound pad's area begins,
// and what does not fit is reached through the strip area's scroll bar.
void TestQmlWindowsLegibility::stripsEndBeforeTheSoundPad()
{
    auto *strips = child(m_window, QStringLiteral("stripArea"));
    auto *soundPad = child(m_window, QStringLiteral("soundPadArea"));
    QVERIFY(strips && soundPad);
    QVERIFY(soundPad->isVisible());
    QCOMPARE(m_window->width(), 1250);
    const QRectF stripRect = strips->mapRectToScene(QRectF(0, 0, strips->width(), strips->height()));
    const QRectF padRect = soundPad->mapRectToScene(QRectF(0, 0, soundPad->width(), soundPad->height()));
    QVERIFY2(stripRect.right() <= padRect.left() + 0.5,
             qPrintable(QStringLiteral("strips end at %1, the sound pad begins at %2").arg(stripRect.right()).arg(padRect.left())));
    if (strips->property("contentWidth").toReal() > strips->width())
        QVERIFY(child(m_window, QStringLiteral("stripScrollBar"))->isVisible());
}

QTEST_MAIN(TestQmlWindowsLegibility)
#include "tst_qmlwindowslegibility.moc"
