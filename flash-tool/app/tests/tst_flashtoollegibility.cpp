// The model windows of the flashing tool in both languages, as a user sees them: the model
// selector and its settings page, the RV200 and LQ350 windows' pages and settings, and the
// TZS300 window, offscreen against the model devices of a daemon of the test's own. Each view's
// texts are read whole (not cut, elided only with a tooltip, no missing-glyph boxes), and each
// view's screenshot is kept in the test's build folder.
#include "common_funtion.h"
#include "custommainbutton.h"
#include "devicestate.h"
#include "devoperator.h"
#include "labeltextfit.h"
#include "legibility.h"
#include "lq350state.h"
#include "mainwindow.h"
#include "micwindowfixture.h"
#include "microphonestate.h"
#include "modalanswerer.h"
#include "rv200state.h"
#include "sliderbusyflags.h"
#include "uifonts.h"
#include "window_lq350.h"
#include "window_rv200.h"
#include "window_tzs300.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTranslator>

#include <algorithm>
#include <memory>

using namespace KavroFirmwareUpdata;
using namespace MicTestSupport;

namespace {

constexpr quint16 kTzs300Vendor = 0x31B2;
constexpr quint16 kTzs300 = 0x0011;
constexpr int kReadyTimeoutMs = 20000;

// the model devices' state between windows, as each window's own tests leave it
void resetModelState()
{
    resetDeviceState();
    resetRv200State();
    resetLq350State();
    clearMicrophoneRegistries();
    sliderBusyFlags::clearAll();
}

} // namespace

class TstFlashToolLegibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void windows_data();
    void windows();

private:
    QWidget *openMicWindow(const QString &model, const QString &page);

    MicDaemon m_daemon;
    std::unique_ptr<SelectorOperator> m_selector;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<QWidget> m_window;
    QTranslator m_translator;
};

void TstFlashToolLegibility::initTestCase()
{
    // as the tool's start-up does
    UiFonts::install();
    LabelTextFit::keepFittedEverywhere();
    DevOperator::paramReadPauseMs = 1;
    QVERIFY(m_daemon.start());
    QVERIFY(m_daemon.plug(kRv200));
    QVERIFY(m_daemon.plug(kLq350));
    QVERIFY(m_daemon.plug(kTzs300, kTzs300Vendor));
}

void TstFlashToolLegibility::cleanupTestCase()
{
    DevOperator::paramReadPauseMs = DevOperator::kParamReadPauseMs;
    QVERIFY(m_daemon.stop());
}

void TstFlashToolLegibility::init()
{
    resetModelState();
    QDir(common_funtion::dataFolder()).removeRecursively();
    QDir().mkpath(common_funtion::dataFolder());
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TstFlashToolLegibility::cleanup()
{
    m_window.reset();
    m_selector.reset();
    m_answerer.reset();
    QCoreApplication::removeTranslator(&m_translator);
    resetModelState();
}

// A microphone window as the selector opens it, once it shows the device's values.
QWidget *TstFlashToolLegibility::openMicWindow(const QString &model, const QString &page)
{
    m_selector = std::make_unique<SelectorOperator>();
    QPushButton *basic = nullptr;
    QPushButton *advanced = nullptr;
    QCheckBox *settings = nullptr;
    // the selector's steps: show, initDevice, initUI
    const auto open = [&](auto *window) {
        m_window.reset(window);
        window->show();
        window->initDevice();
        window->initUI();
        basic = window->basic_button;
        advanced = window->advanced_button;
        settings = window->settings_box;
    };
    if (model == QLatin1String("RV200"))
        open(new window_rv200);
    else
        open(new window_lq350);
    if (!QTest::qWaitFor([basic] { return basic->isEnabled(); }, kReadyTimeoutMs))
        return nullptr;
    if (page == QLatin1String("advanced"))
        advanced->click();
    else if (page == QLatin1String("settings"))
        settings->click();
    return m_window.get();
}

void TstFlashToolLegibility::windows_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("view");
    const QStringList views{QStringLiteral("model selector"), QStringLiteral("model selector without devices"),
                            QStringLiteral("selector settings"),  QStringLiteral("RV200 basic"),
                            QStringLiteral("RV200 advanced"),     QStringLiteral("RV200 settings"),
                            QStringLiteral("LQ350 basic"),        QStringLiteral("LQ350 advanced"),
                            QStringLiteral("LQ350 settings"),     QStringLiteral("TZS300")};
    for (int language : {0, 1}) {
        for (const QString &view : views)
            QTest::newRow(qPrintable(view + (language == 1 ? QStringLiteral(", English") : QStringLiteral(", Chinese"))))
                << language << view;
    }
}

void TstFlashToolLegibility::windows()
{
    QFETCH(int, language);
    QFETCH(QString, view);
    common_funtion().save_language(language);
    // Chinese is the tool's source language: its catalogue is empty and loads as nothing
    QCOMPARE(installStoredLanguage(m_translator), language == 1);

    const bool unplugged = view.endsWith(QLatin1String("without devices"));
    if (unplugged)
        QVERIFY(m_daemon.unplug(kRv200) && m_daemon.unplug(kLq350) && m_daemon.unplug(kTzs300, kTzs300Vendor));
    const auto replug = qScopeGuard([this, unplugged] {
        if (unplugged)
            QVERIFY(m_daemon.plug(kRv200) && m_daemon.plug(kLq350) && m_daemon.plug(kTzs300, kTzs300Vendor));
    });

    QWidget *shown = nullptr;
    if (view.startsWith(QLatin1String("model selector")) || view == QLatin1String("selector settings")) {
        auto *window = new MainWindow;
        m_window.reset(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // the poll lays out the two microphones' cards, or the hint to connect one
        const QString hint = language == 1 ? QStringLiteral("Please connnect a Kavro product via USB")
                                           : QStringLiteral("请连接KAVRO设备");
        const auto laidOut = [window, unplugged, &hint] {
            if (!unplugged)
                return !window->device_buttons.isEmpty() && window->device_buttons.constFirst()->isVisible();
            const QList<QLabel *> labels = window->findChildren<QLabel *>();
            return std::any_of(labels.cbegin(), labels.cend(),
                               [&hint](const QLabel *label) { return label->isVisible() && label->text() == hint; });
        };
        QTRY_VERIFY(laidOut());
        if (view == QLatin1String("selector settings"))
            window->setup_button->click();
        shown = window;
    } else if (view == QLatin1String("TZS300")) {
        auto *window = new window_tzs300;
        m_window.reset(window);
        window->show();
        shown = window;
    } else {
        shown = openMicWindow(view.section(QLatin1Char(' '), 0, 0), view.section(QLatin1Char(' '), 1));
    }
    QVERIFY2(shown, qPrintable(view));
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QCoreApplication::processEvents();

    QVERIFY(Legibility::saveScreenshot(shown->grab().toImage(), Legibility::screenshotFolder(QStringLiteral("flashtool")),
                                       QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    const QStringList findings = Legibility::checkWidgets(shown);
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstFlashToolLegibility)
#include "tst_flashtoollegibility.moc"
