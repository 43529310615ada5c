// The RV200 limiter and compressor panels (offscreen) over a window with the advanced page, as the
// window connects them: slider moves and their frames, the re-prepare, releases, reset with and
// without a device, confirm, the compressor's rounded corners and the texts in both languages.
#include "devicestate.h"
#include "devoperator.h"
#include "dfu_thread.h"
#include "micwindowfixture.h"
#include "rv200frames.h"
#include "myslider.h"
#include "rv200_rightview.h"
#include "rv200_xianzhiqi_view.h"
#include "rv200_yasuoqi_view.h"
#include "rv200state.h"
#include "sliderbusyflags.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <memory>

using namespace KavroFirmwareUpdata;

namespace {

// The window's send-on-change poll, once: the pending frame is queued when its key's recorded
// value differs from the one last sent, and the sent value follows the recorded one.
void windowPoll()
{
    const WriteRequest frame = pending_write_frame.get();
    const QString key = parameterKey(frame[6]);
    const auto current = m_slider_map.constFind(key);
    if (current == m_slider_map.constEnd())
        return;
    const auto sent = sent_slider_map.constFind(key);
    if ((sent == sent_slider_map.constEnd() || *sent != *current) && device_connected && frame[5] == 3)
        write_queue.append(frame);
    sent_slider_map[key] = *current;
}

QStringList textsOf(const QList<QLabel *> &labels)
{
    QStringList texts;
    for (const QLabel *label : labels)
        texts.append(label->text());
    return texts;
}

} // namespace

class TstRv200DynamicsPanels : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void limiterStart();
    void panelMoves_data();
    void panelMoves();
    void limiterReleases();
    void setValues();
    void compressorStart();
    void compressorReleaseKeepsItsValue();
    void resetWithoutDevice_data();
    void resetWithoutDevice();
    void confirm_data();
    void confirm();
    void resetConnected_data();
    void resetConnected();
    void reachesTheDevice();
    void roundedCorners_data();
    void roundedCorners();
    void texts_data();
    void texts();

private:
    // what the two panels have alike
    struct Parts
    {
        QWidget *panel;
        QList<MySlider *> sliders;
        QList<QLabel *> valueLabels;
        QList<QPushButton *> buttons; // reset, confirm
        QTimer *resendTimer;
    };
    Parts partsOf(bool limiter) const
    {
        if (limiter)
            return {m_limiter, m_limiter->sliders, m_limiter->value_labels, m_limiter->buttons, m_limiter->resend_timer};
        return {m_compressor, m_compressor->sliders, m_compressor->value_labels, m_compressor->buttons,
                m_compressor->resend_timer};
    }

    std::unique_ptr<QWidget> m_window;
    rv200_rightview *m_page = nullptr;
    rv200_xianzhiqi_view *m_limiter = nullptr;
    rv200_yasuoqi_view *m_compressor = nullptr;
};

void TstRv200DynamicsPanels::init()
{
    resetDeviceState();
    resetRv200State();
    sliderBusyFlags::clearAll();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1023, 737);
    m_page = new rv200_rightview(m_window.get());
    m_page->setGeometry(518, 96, 496, 604);
    m_page->initUI();
    m_limiter = new rv200_xianzhiqi_view(m_window.get());
    m_limiter->setGeometry(m_window->rect());
    m_limiter->initUI();
    m_limiter->hide();
    m_compressor = new rv200_yasuoqi_view(m_window.get());
    m_compressor->setGeometry(m_window->rect());
    m_compressor->initUI();
    m_compressor->hide();
    // as the window connects them: a closing panel reloads the page's threshold
    connect(m_limiter, &rv200_xianzhiqi_view::close_xianfuqi_view, m_page, &rv200_rightview::load_xianfuqi_data);
    connect(m_compressor, &rv200_yasuoqi_view::close_yasuoqi_view, m_page, &rv200_rightview::load_yasuoqi_data);
    device_connected = true;
}

void TstRv200DynamicsPanels::cleanup()
{
    m_window.reset();
    resetRv200State();
    resetDeviceState();
    sliderBusyFlags::clearAll();
}

// Built from limiter_values (40, 0, 0 at the start), the sliders enabled.
void TstRv200DynamicsPanels::limiterStart()
{
    QCOMPARE(m_limiter->sliders.size(), 3);
    const int values[] = {40, 0, 0};
    const int maxima[] = {40, 200, 500};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m_limiter->sliders[i]->value(), values[i]);
        QCOMPARE(m_limiter->sliders[i]->maximum(), maxima[i]);
        QVERIFY(m_limiter->sliders[i]->isEnabled());
    }
    QCOMPARE(textsOf(m_limiter->value_labels), (QStringList{"0dB", "0ms", "0ms"}));
    QCOMPARE(m_limiter->buttons[0]->geometry(), QRect(338, 555, 76, 26));
    QCOMPARE(m_limiter->buttons[1]->geometry(), QRect(494, 555, 76, 26));
    QVERIFY(write_queue.isEmpty());
    QVERIFY(m_slider_map.isEmpty());
}

// The limiter's releases change nothing.
void TstRv200DynamicsPanels::limiterReleases()
{
    m_limiter->sliders[2]->setValue(321);
    m_limiter->resend_timer->stop();
    pending_write_frame.set(kOtherFrame);
    const auto mapBefore = m_slider_map;
    for (MySlider *slider : std::as_const(m_limiter->sliders))
        emit slider->sliderReleasedAt(slider->value());
    QCOMPARE(pending_write_frame.get(), kOtherFrame);
    QCOMPARE(m_slider_map, mapBefore);
    QVERIFY(!m_limiter->resend_timer->isActive());
    QVERIFY(write_queue.isEmpty());
}

// The window's values: sliders and texts, nothing prepared, the value lists untouched.
void TstRv200DynamicsPanels::setValues()
{
    pending_write_frame.set(kOtherFrame);
    m_limiter->set_values(12, 34, 56);
    QCOMPARE(m_limiter->sliders[0]->value(), 12);
    QCOMPARE(m_limiter->sliders[1]->value(), 34);
    QCOMPARE(m_limiter->sliders[2]->value(), 56);
    QCOMPARE(textsOf(m_limiter->value_labels), (QStringList{"-28dB", "34ms", "56ms"}));
    m_compressor->set_values(70, 900, 150, 4, 20); // threshold, release, attack, ratio, gain
    const int positions[] = {70, 900, 150, 4, 20};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_compressor->sliders[i]->value(), positions[i]);
    QCOMPARE(textsOf(m_compressor->value_labels), (QStringList{"-10dB", "900ms", "150ms", "4:1", "20dB"}));
    QCOMPARE(limiter_values.get(), (QList<int>{40, 0, 0}));
    QCOMPARE(compressor_values.get(), (QList<int>{40, 0, 0, 1, 1}));
    QCOMPARE(pending_write_frame.get(), kOtherFrame);
    QVERIFY(m_slider_map.isEmpty());
}

// Built from compressor_values (40, 0, 0, 1, 1 at the start); the gain slider starts at its
// minimum with "0dB".
void TstRv200DynamicsPanels::compressorStart()
{
    QCOMPARE(m_compressor->sliders.size(), 5);
    const int values[] = {40, 0, 0, 1, 1};
    const int minima[] = {0, 0, 0, 1, 1};
    const int maxima[] = {80, 1000, 200, 20, 48};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(m_compressor->sliders[i]->objectName(), QString::number(100 + i));
        QCOMPARE(m_compressor->sliders[i]->value(), values[i]);
        QCOMPARE(m_compressor->sliders[i]->minimum(), minima[i]);
        QCOMPARE(m_compressor->sliders[i]->maximum(), maxima[i]);
    }
    QCOMPARE(textsOf(m_compressor->value_labels), (QStringList{"-40dB", "0ms", "0ms", "1:1", "0dB"}));
    QCOMPARE(m_compressor->sliders[3]->geometry(), QRect(508, 245, 350, 12));
    QCOMPARE(m_compressor->sliders[4]->geometry(), QRect(60, 357, 350, 12));
    QVERIFY(write_queue.isEmpty());
}

void TstRv200DynamicsPanels::panelMoves_data()
{
    QTest::addColumn<bool>("limiter");
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("wire");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index"); // into limiter_values or compressor_values
    QTest::newRow("limiter threshold 0") << true << 0 << 0 << "-40dB" << 0x202D << 1600 << "2d" << 0;
    QTest::newRow("limiter threshold 40") << true << 0 << 40 << "0dB" << 0x202D << 2000 << "2d" << 0;
    QTest::newRow("limiter threshold 25") << true << 0 << 25 << "-15dB" << 0x202D << 1850 << "2d" << 0;
    QTest::newRow("limiter attack 200") << true << 1 << 200 << "200ms" << 0x202E << 200 << "2e" << 1;
    QTest::newRow("limiter release 500") << true << 2 << 500 << "500ms" << 0x202F << 500 << "2f" << 2;
    QTest::newRow("compressor threshold 0") << false << 0 << 0 << "-80dB" << 0x2027 << 1200 << "27" << 0;
    QTest::newRow("compressor threshold 80") << false << 0 << 80 << "0dB" << 0x2027 << 2000 << "27" << 0;
    QTest::newRow("compressor release 700") << false << 1 << 700 << "700ms" << 0x202A << 700 << "2a" << 2;
    QTest::newRow("compressor attack 150") << false << 2 << 150 << "150ms" << 0x2029 << 150 << "29" << 1;
    QTest::newRow("compressor ratio 20") << false << 3 << 20 << "20:1" << 0x202B << 20 << "2b" << 3;
    QTest::newRow("compressor gain 48") << false << 4 << 48 << "48dB" << 0x2028 << 2480 << "28" << 4;
    QTest::newRow("compressor gain 1") << false << 4 << 1 << "1dB" << 0x2028 << 2010 << "28" << 4;
}

// A move shows the value, stores it in the panel's value list, prepares the frame (not queued),
// records it under its key and starts the re-prepare, which 40 ms later puts the change back into
// the pending frame once.
void TstRv200DynamicsPanels::panelMoves()
{
    QFETCH(bool, limiter);
    QFETCH(int, slider);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QFETCH(int, id);
    QFETCH(int, wire);
    QFETCH(QString, key);
    QFETCH(int, index);
    const Parts parts = partsOf(limiter);
    MySlider *moved = parts.sliders[slider];
    QLabel *text = parts.valueLabels[slider];
    QTimer *rePrepare = parts.resendTimer;
    moved->setValue(value == 2 ? 3 : 2);
    moved->setValue(value);
    QCOMPARE(text->text(), shown);
    QCOMPARE((limiter ? limiter_values : compressor_values).get().value(index), value);
    QCOMPARE(idOf(pending_write_frame.get()), id);
    QCOMPARE(int(valueOf(pending_write_frame.get())), wire);
    QCOMPARE(m_slider_map.value(key), uint(value));
    QVERIFY(rePrepare->isActive());
    QVERIFY(write_queue.isEmpty());

    pending_write_frame.set(kOtherFrame);
    QTRY_VERIFY(!rePrepare->isActive());
    QCOMPARE(idOf(pending_write_frame.get()), id);
    QCOMPARE(int(valueOf(pending_write_frame.get())), wire);
}

// A release blocks for its 40 ms re-preparing the released value, so that it is what stays
// pending; a sender of another name only waits.
void TstRv200DynamicsPanels::compressorReleaseKeepsItsValue()
{
    MySlider *ratio = m_compressor->sliders[3];
    ratio->setValue(7);
    pending_write_frame.set(kOtherFrame);
    QElapsedTimer blocked;
    blocked.start();
    emit ratio->sliderReleasedAt(7);
    QVERIFY(blocked.elapsed() >= rv200_yasuoqi_view::kReleaseLoopMs);
    QCOMPARE(idOf(pending_write_frame.get()), 0x202B);
    QCOMPARE(valueOf(pending_write_frame.get()), 7);

    pending_write_frame.set(kOtherFrame);
    blocked.restart();
    m_compressor->slider_release_value(9); // no sender
    QVERIFY(blocked.elapsed() >= rv200_yasuoqi_view::kReleaseLoopMs);
    QCOMPARE(pending_write_frame.get(), kOtherFrame);
    QVERIFY(write_queue.isEmpty());
}

void TstRv200DynamicsPanels::resetWithoutDevice_data()
{
    QTest::addColumn<bool>("limiter");
    QTest::addColumn<int>("slider"); // moved before the reset
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("limiter") << true << 0 << "2d" << QList<int>{40, 100, 200} << QStringList{"0dB", "100ms", "200ms"}
                             << QList<int>{40, 100, 200};
    QTest::newRow("compressor") << false << 4 << "28" << QList<int>{80, 200, 100, 1, 1}
                                << QStringList{"0dB", "200ms", "100ms", "1:1", "1dB"} << QList<int>{80, 100, 200, 1, 1};
}

// Without a device a reset changes the panel and its value list only: nothing queued, the maps
// and a running re-prepare left as they were.
void TstRv200DynamicsPanels::resetWithoutDevice()
{
    QFETCH(bool, limiter);
    QFETCH(int, slider);
    QFETCH(QString, key);
    QFETCH(QList<int>, positions);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, values);
    const Parts parts = partsOf(limiter);
    device_connected = false;
    parts.sliders[slider]->setValue(30);
    parts.buttons[0]->click();
    QList<int> shown;
    for (const MySlider *moved : parts.sliders)
        shown.append(moved->value());
    QCOMPARE(shown, positions);
    QCOMPARE(textsOf(parts.valueLabels), texts);
    QCOMPARE((limiter ? limiter_values : compressor_values).get(), values);
    QVERIFY(write_queue.isEmpty());
    QCOMPARE(m_slider_map.value(key), 30u);
    QVERIFY(!sent_slider_map.contains(key));
    QVERIFY(parts.resendTimer->isActive());
}

void TstRv200DynamicsPanels::confirm_data()
{
    QTest::addColumn<bool>("limiter");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("wire");
    QTest::addColumn<QString>("shown"); // on the advanced page's threshold row
    QTest::newRow("limiter") << true << 15 << 0x202D << 1750 << "-25dB";
    QTest::newRow("compressor") << false << 66 << 0x2027 << 1860 << "-14dB";
}

// Confirm right after a threshold change blocks 40 ms, lets the advanced page show the stored
// threshold, cancels the re-prepare, leaves the change's own frame pending and hides the panel.
void TstRv200DynamicsPanels::confirm()
{
    QFETCH(bool, limiter);
    QFETCH(int, value);
    QFETCH(int, id);
    QFETCH(int, wire);
    QFETCH(QString, shown);
    const Parts parts = partsOf(limiter);
    m_window->show();
    parts.panel->show();
    QSignalSpy closed(parts.panel, limiter ? SIGNAL(close_xianfuqi_view()) : SIGNAL(close_yasuoqi_view()));
    parts.sliders[0]->setValue(value);
    QElapsedTimer blocked;
    blocked.start();
    parts.buttons[1]->click();
    QVERIFY(blocked.elapsed() >= rv200_xianzhiqi_view::kConfirmSleepMs);
    QCOMPARE(closed.size(), 1);
    QVERIFY(!parts.resendTimer->isActive());
    QVERIFY(!parts.panel->isVisible());
    QCOMPARE(idOf(pending_write_frame.get()), id);
    QCOMPARE(int(valueOf(pending_write_frame.get())), wire);
    const int row = limiter ? 1 : 2;
    QCOMPARE(m_page->dyn_sliders[row]->value(), value);
    QCOMPARE(m_page->value_labels[row]->text(), shown);
    QVERIFY(write_queue.isEmpty());
}

void TstRv200DynamicsPanels::resetConnected_data()
{
    QTest::addColumn<bool>("limiter");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<uint>>("defaults");
    QTest::newRow("limiter") << true << Writes{{0x202D, 2000}, {0x202E, 100}, {0x202F, 200}}
                             << QStringList{"2d", "2e", "2f"} << QList<uint>{40, 100, 200};
    QTest::newRow("compressor") << false
                                << Writes{{0x2027, 2000}, {0x2028, 2010}, {0x2029, 100}, {0x202A, 200}, {0x202B, 1}}
                                << QStringList{"27", "2a", "29", "2b", "28"} << QList<uint>{80, 200, 100, 1, 1};
}

// A connected reset queues the defaults, and the window's poll then sends neither the value the
// re-prepare would have put back nor nothing when the user returns to the value sent before.
void TstRv200DynamicsPanels::resetConnected()
{
    QFETCH(bool, limiter);
    QFETCH(Writes, writes);
    QFETCH(QStringList, keys);
    QFETCH(QList<uint>, defaults);
    const Parts parts = partsOf(limiter);
    MySlider *threshold = parts.sliders[0];
    QPushButton *reset = parts.buttons[0];
    QTimer *rePrepare = parts.resendTimer;
    const int thresholdId = limiter ? 0x202D : 0x2027;

    // a move sent by the poll, then another one not yet sent when the reset comes
    threshold->setValue(10);
    windowPoll();
    QCOMPARE(queuedWrites(), (Writes{{thresholdId, limiter ? 1700 : 1300}}));
    write_queue.clear();
    threshold->setValue(20);
    reset->click();
    QCOMPARE(queuedWrites(), writes);
    write_queue.clear();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QCOMPARE(m_slider_map.value(keys[i]), defaults[i]);
        QCOMPARE(sent_slider_map.value(keys[i]), defaults[i]);
    }
    QVERIFY(!rePrepare->isActive());

    // nothing reaches the device afterwards, also not 40 ms later
    windowPoll();
    QTest::qWait(2 * rv200_xianzhiqi_view::kResendMs);
    windowPoll();
    QVERIFY(write_queue.isEmpty());

    // back to the value last sent before the reset: sent, since the device has the default now
    threshold->setValue(10);
    windowPoll();
    QCOMPARE(queuedWrites(), (Writes{{thresholdId, limiter ? 1700 : 1300}}));
}

// Against the simulated RV200 through the operator's pump: what the advanced page and the limiter
// panel queue reaches the device, and after a reset only a real change is sent.
void TstRv200DynamicsPanels::reachesTheDevice()
{
    using namespace MicTestSupport;
    MicDaemon daemon;
    QVERIFY(daemon.start());
    QVERIFY(daemon.plug(kRv200));
    SelectorOperator selector;
    DevOperator &op = *selector.op;
    DFU_thread receiver;
    receiver.dev_operator = &op;
    QMetaObject::invokeMethod(&op, "rv200_startSendMsg", Qt::QueuedConnection);
    QTRY_VERIFY(op.openDeviceByPid(kRv200));
    expected_product_id = kRv200;
    is_modelconnect = true;
    receiver.start();

    m_page->eq_buttons[2]->click();
    m_page->switch_boxes[0]->click(); // the limiter off
    m_limiter->sliders[0]->setValue(10);
    windowPoll();
    m_limiter->sliders[0]->setValue(20); // not polled before the reset
    m_limiter->buttons[0]->click();
    QTest::qWait(2 * rv200_xianzhiqi_view::kResendMs);
    windowPoll();
    m_limiter->sliders[0]->setValue(10);
    windowPoll();

    QTRY_COMPARE(daemon.writes(kRv200, 0x202D), (QList<quint16>{1700, 2000, 1700}));
    QCOMPARE(daemon.writes(kRv200, 0x2025), QList<quint16>{2});
    QCOMPARE(daemon.writes(kRv200, 0x202C), QList<quint16>{0});
    QCOMPARE(daemon.writes(kRv200, 0x202E), QList<quint16>{100});
    QCOMPARE(daemon.writes(kRv200, 0x202F), QList<quint16>{200});

    receiver.requestStop();
    receiver.wait();
}

void TstRv200DynamicsPanels::roundedCorners_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("the window's size") << QSize(1023, 737);
    QTest::newRow("a small panel") << QSize(300, 200);
}

// The compressor panel's corners are cut at a 12-pixel radius: the window's own colour shows
// there, the panel everywhere else.
void TstRv200DynamicsPanels::roundedCorners()
{
    QFETCH(QSize, size);
    QWidget host;
    host.resize(size);
    QPalette magenta = host.palette();
    magenta.setColor(QPalette::Window, QColor(255, 0, 255));
    host.setPalette(magenta);
    host.setAutoFillBackground(true);
    rv200_yasuoqi_view panel(&host);
    panel.setGeometry(QRect(QPoint(0, 0), size));
    panel.initUI();
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTRY_VERIFY(!panel.mask().isEmpty());

    const int w = size.width();
    const int h = size.height();
    const QList<QPoint> cut{{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {2, 2}, {w - 3, h - 3}};
    const QList<QPoint> kept{{12, 12}, {w / 2, 0}, {0, h / 2}, {w - 1, h / 2}, {w / 2, h - 1}, {w - 13, h - 13}};
    for (const QPoint &point : cut)
        QVERIFY2(!panel.mask().contains(point), qPrintable(QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y())));
    for (const QPoint &point : kept)
        QVERIFY2(panel.mask().contains(point), qPrintable(QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y())));

    const QImage shot = host.grab().toImage();
    const QColor host_colour(255, 0, 255);
    for (const QPoint &point : cut)
        QCOMPARE(shot.pixelColor(point), host_colour);
    for (const QPoint &point : kept)
        QVERIFY2(shot.pixelColor(point) != host_colour, qPrintable(QStringLiteral("(%1,%2) %3").arg(point.x()).arg(point.y()).arg(shot.pixelColor(point).name())));
}

void TstRv200DynamicsPanels::texts_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("limiterTexts"); // title, captions, buttons
    QTest::addColumn<QStringList>("compressorTexts"); // title, captions, gain caption, buttons
    QTest::newRow("Chinese") << false << QStringList{"限制器", "限幅阈值", "启动时间", "恢复时间", "重置", "确认"}
                             << QStringList{"压缩器", "限幅阈值", "恢复时间", "启动时间", "压缩比", "最大增益", "重置", "确认"};
    QTest::newRow("English") << true << QStringList{"Limiter", "THRESHOLD", "ATTACK", "RELEASE", "Reset", "Confirm"}
                             << QStringList{"Compressor", "THRESHOLD", "RELEASE", "ATTACK", "COMPRESSION RATIO", "最大增益",
                                            "Reset", "Confirm"};
}

// The limiter panel (built in Chinese) takes the current language whenever the window shows it;
// the compressor panel's texts are those of the language it was built in ("最大增益" has no
// English text).
void TstRv200DynamicsPanels::texts()
{
    QFETCH(bool, english);
    QFETCH(QStringList, limiterTexts);
    QFETCH(QStringList, compressorTexts);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/rv200_lang/rv200_zh.qm")));
    if (english)
        QCoreApplication::installTranslator(&translator);
    m_limiter->retranslate_ui();
    rv200_yasuoqi_view compressor(m_window.get());
    compressor.resize(m_window->size());
    compressor.initUI();
    QCoreApplication::removeTranslator(&translator);

    QStringList limiterShown{m_limiter->title_label->text()};
    limiterShown += textsOf(m_limiter->caption_labels);
    limiterShown << m_limiter->buttons[0]->text() << m_limiter->buttons[1]->text();
    QCOMPARE(limiterShown, limiterTexts);

    QStringList compressorShown{compressor.title_label->text()};
    compressorShown += textsOf(compressor.caption_labels);
    for (const QLabel *label : compressor.findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("最大增益"))
            compressorShown.append(label->text());
    }
    compressorShown << compressor.buttons[0]->text() << compressor.buttons[1]->text();
    QCOMPARE(compressorShown, compressorTexts);
}

QTEST_MAIN(TstRv200DynamicsPanels)
#include "tst_rv200_dynamicspanels.moc"
