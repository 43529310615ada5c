// The RV200 window's values against the simulated RV200: a microphone out of the box shows every
// value inside its page's range and keeps its gain when the Pro page opens, and after the window has read the device again each limiter and
// compressor panel slider shows the device's value and sends a move back to the value sent
// before. One daemon for the whole program.
#include "cdevicemanager.h"
#include "chidbase.h"
#include "common_funtion.h"
#include "devicestate.h"
#include "devoperator.h"
#include "micwindowfixture.h"
#include "microphonestate.h"
#include "modalanswerer.h"
#include "myslider.h"
#include "mytitlebar.h"
#include "rv200_leftview.h"
#include "rv200_rightview.h"
#include "rv200_xianzhiqi_view.h"
#include "rv200_yasuoqi_view.h"
#include "rv200state.h"
#include "sliderbusyflags.h"
#include "window_rv200.h"

#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace KavroFirmwareUpdata;
using namespace MicTestSupport;
using HidManager = CDeviceManager<CHidBase>;

namespace {

constexpr int kReadyTimeoutMs = 20000;

} // namespace

class TstRv200DeviceValues : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void freshDeviceInsideThePagesRanges();
    void proPageKeepsTheGain();
    void panelSliderAfterAReread_data();
    void panelSliderAfterAReread();

private:
    // the selector's steps: show, initDevice, initUI, the title
    void createWindow();
    // the limiter (1) or compressor (2) panel opened as its detail button opens it; its sliders
    QList<MySlider *> openPanel(int panel);

    MicDaemon m_daemon;
    std::unique_ptr<SelectorOperator> m_selector;
    std::unique_ptr<ModalAnswerer> m_answerer;
    QPointer<window_rv200> m_window;
    QTranslator m_translator;
};

void TstRv200DeviceValues::initTestCase()
{
    QDir(common_funtion::dataFolder()).removeRecursively();
    common_funtion().save_language(0);
    // the pacing is not what these cases test
    HidManager::closeWaitMs = 1;
    DevOperator::paramReadPauseMs = 1;
    QVERIFY(m_daemon.start());
    // one microphone for the re-read cases, each of which leaves its parameter at the position it sent
    QVERIFY(m_daemon.plug(kRv200));
}

void TstRv200DeviceValues::cleanupTestCase()
{
    DevOperator::paramReadPauseMs = DevOperator::kParamReadPauseMs;
    HidManager::closeWaitMs = HidManager::kCloseWaitMs;
    QVERIFY(m_daemon.stop());
}

void TstRv200DeviceValues::init()
{
    resetDeviceState();
    resetRv200State();
    sliderBusyFlags::clearAll();
    QVERIFY(m_daemon.clearLog());
    m_selector = std::make_unique<SelectorOperator>();
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TstRv200DeviceValues::cleanup()
{
    delete m_window.data();
    QCOMPARE(m_answerer->seen.size(), 0);
    m_answerer.reset();
    m_selector.reset();
    QCoreApplication::removeTranslator(&m_translator);
    resetDeviceState();
    resetRv200State();
}

void TstRv200DeviceValues::createWindow()
{
    installStoredLanguage(m_translator);
    m_window = new window_rv200;
    m_window->show();
    m_window->initDevice();
    m_window->initUI();
    m_window->setWindowTitle(QStringLiteral("R Dock"));
}

QList<MySlider *> TstRv200DeviceValues::openPanel(int panel)
{
    emit m_window->right_page->show_limitOrcomp_view(panel);
    return panel == 1 ? m_window->limiter_view->sliders : m_window->compressor_view->sliders;
}

// A microphone out of the box: every value inside the range its page shows, nothing held at a
// slider's end, no "-200dB", unmuted, and its level on the meter.
void TstRv200DeviceValues::freshDeviceInsideThePagesRanges()
{
    // a microphone plugged anew starts with its values out of the box
    QVERIFY(m_daemon.unplug(kRv200));
    QVERIFY(m_daemon.plug(kRv200));
    createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->basic_button->isEnabled(), kReadyTimeoutMs);
    rv200_leftview *left = m_window->left_page;
    rv200_rightview *right = m_window->right_page;
    QCOMPARE(left->mix_slider->value(), 100);
    QCOMPARE(right->mix_slider->value(), 100);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(right->dyn_sliders[i]->value(), QList<int>({50, 40, 80})[i]);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(right->value_labels[i]->text(), QStringList({"50", "0dB", "0dB"})[i]);

    const QList<QPair<int, QList<QPair<int, QString>>>> panels{
        {1, {{40, "0dB"}, {100, "100ms"}, {200, "200ms"}}},
        {2, {{80, "0dB"}, {200, "200ms"}, {100, "100ms"}, {1, "1:1"}, {1, "1dB"}}}};
    for (const auto &[panel, shown] : panels) {
        const QList<MySlider *> sliders = openPanel(panel);
        const QList<QLabel *> labels =
            panel == 1 ? m_window->limiter_view->value_labels : m_window->compressor_view->value_labels;
        QCOMPARE(sliders.size(), shown.size());
        for (int i = 0; i < shown.size(); ++i) {
            QCOMPARE(sliders[i]->value(), shown[i].first);
            QCOMPARE(labels[i]->text(), shown[i].second);
        }
        (panel == 1 ? m_window->limiter_view->buttons : m_window->compressor_view->buttons)[1]->click();
    }

    QVERIFY(!left->mute_box->isChecked());
    QVERIFY(!right->mute_box->isChecked());
    // a quiet room: -40 dB is level 60, 208 of the green segment's 261 pixels
    QVERIFY(m_daemon.control({"model-level", interfaceName(kRv200), "20"}));
    QTRY_COMPARE(left->level_bars[0]->width(), 208);
    QVERIFY(left->level_bars[0]->isVisibleTo(left));
    QVERIFY(!left->level_bars[1]->isVisibleTo(left));
    QVERIFY(m_daemon.control({"model-level", interfaceName(kRv200), "off"}));
}

// The Pro page's first opening writes its dynamics preset with the gain the device keeps for it:
// a microphone out of the box keeps the gain its pages showed.
void TstRv200DeviceValues::proPageKeepsTheGain()
{
    QVERIFY(m_daemon.unplug(kRv200));
    QVERIFY(m_daemon.plug(kRv200));
    createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->basic_button->isEnabled(), kReadyTimeoutMs);
    rv200_rightview *right = m_window->right_page;
    QCOMPARE(right->dyn_sliders[0]->value(), 50);
    QVERIFY(m_daemon.clearLog());

    QTest::mouseClick(m_window->advanced_button, Qt::LeftButton);
    QCOMPARE(rv200_current_page, 2);
    QList<quint16> gains;
    QVERIFY(QTest::qWaitFor(
        [&] {
            gains = m_daemon.writes(kRv200, 0x2023);
            return !gains.isEmpty();
        },
        kReadyTimeoutMs));
    QCOMPARE(gains, QList<quint16>{50});
    QCOMPARE(right->dyn_sliders[0]->value(), 50);
    QCOMPARE(right->value_labels[0]->text(), QStringLiteral("50"));
}

void TstRv200DeviceValues::panelSliderAfterAReread_data()
{
    QTest::addColumn<int>("panel"); // 1 limiter, 2 compressor
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("position");
    QTest::addColumn<quint16>("id");
    QTest::addColumn<quint16>("written");
    QTest::addColumn<quint16>("deviceValue"); // what the device changes to by itself
    QTest::addColumn<int>("devicePosition");
    QTest::addColumn<bool>("reopened"); // the window closed and opened again, else re-enumerated
    QTest::newRow("limiter threshold") << 1 << 0 << 10 << quint16(0x202D) << quint16(1700) << quint16(2000) << 40 << false;
    QTest::newRow("limiter attack") << 1 << 1 << 150 << quint16(0x202E) << quint16(150) << quint16(0) << 0 << false;
    QTest::newRow("limiter release") << 1 << 2 << 300 << quint16(0x202F) << quint16(300) << quint16(50) << 50 << false;
    QTest::newRow("compressor threshold") << 2 << 0 << 30 << quint16(0x2027) << quint16(1500) << quint16(2000) << 80
                                          << false;
    QTest::newRow("compressor release") << 2 << 1 << 700 << quint16(0x202A) << quint16(700) << quint16(200) << 200
                                        << false;
    QTest::newRow("compressor attack") << 2 << 2 << 150 << quint16(0x2029) << quint16(150) << quint16(100) << 100
                                       << false;
    QTest::newRow("compressor ratio") << 2 << 3 << 4 << quint16(0x202B) << quint16(4) << quint16(1) << 1 << false;
    QTest::newRow("compressor gain") << 2 << 4 << 24 << quint16(0x2028) << quint16(2240) << quint16(2010) << 1 << false;
    // the device still holds the row before's 24 dB
    QTest::newRow("compressor gain, window opened again") << 2 << 4 << 30 << quint16(0x2028) << quint16(2300)
                                                          << quint16(2010) << 1 << true;
}

// A panel slider set, the device changing that value itself, then the window reading the device
// again: the panel shows the device's value, and a move back to the value sent before is sent.
void TstRv200DeviceValues::panelSliderAfterAReread()
{
    QFETCH(int, panel);
    QFETCH(int, slider);
    QFETCH(int, position);
    QFETCH(quint16, id);
    QFETCH(quint16, written);
    QFETCH(quint16, deviceValue);
    QFETCH(int, devicePosition);
    QFETCH(bool, reopened);
    // the window's own signs are waited for; the device's log, slow to read, is read at the end
    QSignalSpy fullReads(m_selector->op.get(), &DevOperator::rv200_refresh_main_signal);
    const QString key = parameterKey(quint8(id & 0xFF));
    const auto move = [&](MySlider *moved) {
        moved->setValue(position);
        // polled and handed to the pump
        QTRY_VERIFY(sent_slider_map.value(key) == uint(position) && write_queue.isEmpty());
    };
    createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->basic_button->isEnabled(), kReadyTimeoutMs);
    move(openPanel(panel)[slider]);
    (panel == 1 ? m_window->limiter_view->buttons : m_window->compressor_view->buttons)[1]->click();

    QVERIFY(m_daemon.control({"model-change", interfaceName(kRv200), QString::number(id), QString::number(deviceValue)}));
    if (reopened) {
        emit m_window->findChild<MyTitleBar *>()->signalButtonCloseClicked();
        QTRY_VERIFY(!m_window);
        createWindow();
    } else {
        QVERIFY(m_daemon.control({"hid-double-arrival", interfaceName(kRv200)}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(fullReads.size() >= 2 && m_window->basic_button->isEnabled(), kReadyTimeoutMs);

    MySlider *moved = openPanel(panel)[slider];
    QCOMPARE(moved->value(), devicePosition);
    move(moved);
    QList<quint16> logged;
    // each read of the log is a process of its own: read until both writes are in, then compare
    QVERIFY(QTest::qWaitFor(
        [&] {
            logged = m_daemon.writes(kRv200, id);
            return logged.size() >= 2;
        },
        kReadyTimeoutMs));
    QCOMPARE(logged, QList<quint16>({written, written}));
}

QTEST_MAIN(TstRv200DeviceValues)
#include "tst_rv200devicevalues.moc"
