#include "appdatafolder.h"
#include "childprocess.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "devoperator.h"
#include "dfu_0206_view.h"
#include "dfu_windows.h"
#include "firmwareimage.h"
#include "labeltextfit.h"
#include "legibility.h"
#include "rv200_progress_view.h"
#include "testpaths.h"
#include "uifonts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

using namespace KavroFirmwareUpdata;

namespace {

constexpr int kRunMs = 60000;

QString statusFile()
{
    return AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
}

QByteArray statusText()
{
    QFile file(statusFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// What a message box showed; `seen` is false until one came.
struct BoxSeen
{
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Records the next modal message box once it runs and answers it with its default button.
void answerNextBox(BoxSeen *box)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, box] {
        auto *dialog = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->deleteLater();
        timer->stop();
        box->seen = true;
        box->title = dialog->windowTitle();
        box->text = dialog->text();
        box->buttons = dialog->standardButtons();
        box->defaultButton = dialog->defaultButton() ? dialog->standardButton(dialog->defaultButton()) : QMessageBox::NoButton;
        dialog->defaultButton() ? dialog->defaultButton()->click() : dialog->reject();
    });
    timer->start();
}

} // namespace

// The flashing window in this process, against a daemon of the test's own: once its MCU run
// has ended, the version label, the language switch, the open-error boxes and the DSP path
// through the stand-in of the outside program.
class TstDfuWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void versionFromRecordOne();
    void resultAfterTheTransfer();
    void progressPanelCoversTheWindow();
    void languages_data();
    void languages();
    void mcuImageThatCannotBeOpened();
    void readsWhole_data();
    void readsWhole();

    void progressChunk_data();
    void progressChunk();
    void dspArguments();
    void dspProgramMissing();
    void dspRun_data();
    void dspRun();
    void dspFileDialogOpensInLastFilePath();
    void dspImageThatCannotBeOpened();
    void oneResultLinePerTransfer();

private:
    QWidget *mcuVersionLabel() const;
    QTextEdit *dspPathEdit() const;
    rv200_progress_view *progressView() const { return m_window->findChild<rv200_progress_view *>(); }

    QTemporaryDir m_dir;
    QString m_socket;
    QString m_record;
    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<DFU_windows> m_window;
};

void TstDfuWindows::initTestCase()
{
    // as the tool's start-up does
    UiFonts::install();
    LabelTextFit::keepFittedEverywhere();
    QVERIFY(m_dir.isValid());
    // "./Setting.ini" lies in the working folder
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_socket = m_dir.filePath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
    m_record = m_dir.filePath(QStringLiteral("dsp-tool-arguments.txt"));
    qputenv("VELMORIX_DSP_TOOL_RECORD", QFile::encodeName(m_record));
    QVERIFY(QDir().mkpath(QFileInfo(statusFile()).path()));
    QFile::remove(statusFile());

    // the packets' acknowledgement window is not what these cases test (tst_firmwaretransfer
    // does); a loaded machine answers a batch later than 200 ms now and then, which fails the run
    DevOperator::ackWindowMs = 2000;

    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    QTRY_VERIFY(QFile::exists(m_socket));

    // version 1.200.3: the middle byte reads as -56
    const QString image = writeFile(m_dir.filePath(QStringLiteral("mcu.bin")),
                                    FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {1, 200, 3}));
    m_window = std::make_unique<DFU_windows>(image, 1, false, 0x000E);
    QTRY_VERIFY_WITH_TIMEOUT(statusText().endsWith("success 1\r\n"), kRunMs);
}

void TstDfuWindows::cleanupTestCase()
{
    m_window.reset();
    QVERIFY(m_daemon->stop());
}

void TstDfuWindows::init()
{
    QFile::remove(m_record);
    dfu_0206_view::programFolder.clear();
    for (const char *knob : {"VELMORIX_DSP_TOOL_TOTAL", "VELMORIX_DSP_TOOL_EXIT_CODE"})
        qunsetenv(knob);
}

QWidget *TstDfuWindows::mcuVersionLabel() const
{
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
        if (label->geometry() == QRect(430, 60, 50, 30))
            return label;
    }
    return nullptr;
}

QTextEdit *TstDfuWindows::dspPathEdit() const
{
    for (QTextEdit *edit : m_window->findChildren<QTextEdit *>()) {
        if (edit->placeholderText() == QStringLiteral("请输入DSP固件路径"))
            return edit;
    }
    return nullptr;
}

void TstDfuWindows::versionFromRecordOne()
{
    auto *label = qobject_cast<QLabel *>(mcuVersionLabel());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("V1.-56.3"));
    QCOMPARE(firmware_file_version.get(), QStringLiteral("V1.-56.3"));
}

void TstDfuWindows::readsWhole_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("Chinese") << 0;
    QTest::newRow("English") << 1;
}

// The window after its run, as the user sees it in each language: no text cut or drawn as boxes;
// the screenshots stay in the test's build folder.
void TstDfuWindows::readsWhole()
{
    QFETCH(int, index);
    auto *box = m_window->findChild<QComboBox *>();
    QVERIFY(box);
    box->setCurrentIndex(index);
    const auto english = qScopeGuard([box] { box->setCurrentIndex(1); });
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY(Legibility::saveScreenshot(m_window->grab().toImage(), Legibility::screenshotFolder(QStringLiteral("flashtool")),
                                       QStringLiteral("flashing-window,-") + QString::fromLatin1(QTest::currentDataTag())));
    const QStringList findings = Legibility::checkWidgets(m_window.get());
    QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
}

// The panel hides when a transfer ends; the window then shows how it ended, in the language
// chosen.
void TstDfuWindows::resultAfterTheTransfer()
{
    auto *result = m_window->findChild<QLabel *>(QStringLiteral("result_label"));
    QVERIFY(result);
    QVERIFY(!progressView()->isVisibleTo(m_window.get()));
    QVERIFY(result->isVisibleTo(m_window.get()));
    QCOMPARE(result->text(), QStringLiteral("Upgrade successful"));
    auto *languages = m_window->findChild<QComboBox *>();
    languages->setCurrentIndex(0);
    QCOMPARE(result->text(), QStringLiteral("升级成功"));
    languages->setCurrentIndex(1);
    QVERIFY(result->styleSheet().contains(QStringLiteral("green")));

    // a transfer has one result: a later failure report of the same transfer changes nothing
    QMetaObject::invokeMethod(m_window.get(), "sendMessage_fail_hand", Q_ARG(int, 1));
    QCOMPARE(result->text(), QStringLiteral("Upgrade successful"));
}

// The progress panel dims the whole window, not a picture-sized part of it.
void TstDfuWindows::progressPanelCoversTheWindow()
{
    rv200_progress_view *view = progressView();
    QCOMPARE(view->geometry(), m_window->rect());
    view->show();
    const QImage shown = m_window->grab().toImage();
    view->hide();
    const QImage bare = m_window->grab().toImage();
    const int w = shown.width();
    const int h = shown.height();
    for (const QPoint &corner : {QPoint(2, 2), QPoint(w - 3, 2), QPoint(2, h - 3), QPoint(w - 3, h - 3)}) {
        QCOMPARE(shown.pixel(corner), shown.pixel(2, 2));
        QVERIFY2(shown.pixel(corner) != bare.pixel(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    }
}

void TstDfuWindows::languages_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("buttons"); // the MCU button, the confirm button
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("languageLabel");
    QTest::addColumn<QString>("status");
    QTest::newRow("Chinese: the source texts") << 0 << QStringList{"MCU固件", "确认"} << "请输入MCU固件路径"
                                               << "语言切换：" << "已连接设备";
    QTest::newRow("English") << 1 << QStringList{"Firmware", "Confirm"} << "Please enter the MCU firmware path"
                             << "Language:" << "Connected device";
}

void TstDfuWindows::languages()
{
    QFETCH(int, index);
    QFETCH(QStringList, buttons);
    QFETCH(QString, placeholder);
    QFETCH(QString, languageLabel);
    QFETCH(QString, status);
    auto *box = m_window->findChild<QComboBox *>();
    QVERIFY(box);
    // the window starts in English with the English item chosen
    box->setCurrentIndex(1 - index);
    box->setCurrentIndex(index);
    QCOMPARE(current_language.load(), index);

    QStringList shown;
    for (QPushButton *button : m_window->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(m_window.get()))
            shown << button->text();
    }
    QCOMPARE(shown, buttons);
    auto *edit = m_window->findChild<QTextEdit *>();
    QCOMPARE(edit->placeholderText(), placeholder);
    QStringList labels;
    for (QLabel *label : m_window->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        labels << label->text();
    QVERIFY2(labels.contains(languageLabel), qPrintable(labels.join('|')));
    QVERIFY2(labels.contains(status), qPrintable(labels.join('|')));
    // the DSP controls have no translation
    QVERIFY(m_window->findChildren<QPushButton *>().size() == 4);
    QCOMPARE(m_window->findChildren<QPushButton *>().at(2)->text(), QStringLiteral("DSP固件"));
    box->setCurrentIndex(1);
}

// A dropped image that cannot be opened: the box, then no records and the label unchanged.
void TstDfuWindows::mcuImageThatCannotBeOpened()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.bin"));
    BoxSeen box;
    answerNextBox(&box);
    QMetaObject::invokeMethod(m_window.get(), "mcudropClick", Q_ARG(QString, missing));
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Title"));
    QVERIFY2(box.text.startsWith(QStringLiteral("打开错误+")) && box.text.size() > 5, qPrintable(box.text));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::Yes);
    QCOMPARE(m_window->findChild<QTextEdit *>()->toPlainText(), missing);
    QCOMPARE(qobject_cast<QLabel *>(mcuVersionLabel())->text(), QStringLiteral("V1.-56.3"));
}

void TstDfuWindows::progressChunk_data()
{
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("current");
    QTest::addColumn<uint>("total");
    QTest::newRow("four pieces: the third from the end") << "[1/50] \r[2/50] \r[3/50] \r" << true << 2 << 50u;
    QTest::newRow("five pieces") << "[1/50] \r[2/50] \r[3/60] \r[4/50] \r" << true << 3 << 60u;
    QTest::newRow("three pieces: no progress") << "[1/50] \r[2/50] \r" << false << 0 << 0u;
    QTest::newRow("no CR at all") << "[7/50] " << false << 0 << 0u;
    QTest::newRow("a piece without a slash") << "a\rb\rc\rd" << false << 0 << 0u;
    QTest::newRow("not numbers read as 0") << "x\r[a/b] \ry\rz" << true << 0 << 0u;
    QTest::newRow("more than one slash: first and last field") << "x\r[4/9/120] \ry\rz" << true << 4 << 120u;
    QTest::newRow("empty pieces are kept") << "\r\r\r" << false << 0 << 0u;
    QTest::newRow("a short last field") << "x\r[5/1\ry\rz" << true << 5 << 0u;
}

void TstDfuWindows::progressChunk()
{
    QFETCH(QString, chunk);
    QFETCH(bool, found);
    QFETCH(int, current);
    QFETCH(uint, total);
    int gotCurrent = 0;
    uint gotTotal = 0;
    QCOMPARE(dfu_0206_view::parseProgress(chunk, &gotCurrent, &gotTotal), found);
    if (found) {
        QCOMPARE(gotCurrent, current);
        QCOMPARE(gotTotal, total);
    }
}

// Product id 0x0100 reaches the outside program as "100", with exactly the expected arguments.
void TstDfuWindows::dspArguments()
{
    const QString image = writeFile(m_dir.filePath(QStringLiteral("dsp 0206.bin")), "dsp");
    dfu_0206_view view;
    view.dsp_pid = 0x0100;
    QSignalSpy finished(&view, &dfu_0206_view::dsp_finish_progress);
    view.startUpgrade(image);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QFile record(m_record);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(record.readAll()), QStringLiteral("0x3A9E\n100\n-s\n-b\n%1\n--\n").arg(image));
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    QCOMPARE(view.dsp_total, 100);
}

// No program where the tool looks: no finish signal, the panel stays shown.
void TstDfuWindows::dspProgramMissing()
{
    dfu_0206_view::programFolder = m_dir.filePath(QStringLiteral("nowhere"));
    const QString image = writeFile(m_dir.filePath(QStringLiteral("dsp.bin")), "dsp");
    dspPathEdit()->setText(image);
    QMetaObject::invokeMethod(m_window.get(), "updatedsp_click");
    auto *view = m_window->findChild<dfu_0206_view *>();
    QVERIFY(!view); // it has no parent
    QTest::qWait(200);
    QVERIFY(progressView()->isVisibleTo(m_window.get()));
    QVERIFY(!QFile::exists(m_record));
    progressView()->hide();
}

void TstDfuWindows::dspRun_data()
{
    QTest::addColumn<QByteArray>("total");
    QTest::addColumn<QByteArray>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("a whole run") << QByteArray("100") << QByteArray("0") << "DSP 升级成功,请重新连接设备";
    QTest::newRow("a total of 10 with exit code 0 fails") << QByteArray("10") << QByteArray("0") << "DSP 升级失败";
    QTest::newRow("a total of 11 with exit code 3 succeeds") << QByteArray("11") << QByteArray("3")
                                                              << "DSP 升级成功,请重新连接设备";
}

// Through the window: the version label from the name, progress in the panel, the result box.
void TstDfuWindows::dspRun()
{
    QFETCH(QByteArray, total);
    QFETCH(QByteArray, exitCode);
    QFETCH(QString, text);
    qputenv("VELMORIX_DSP_TOOL_TOTAL", total);
    qputenv("VELMORIX_DSP_TOOL_EXIT_CODE", exitCode);
    const QString image = writeFile(m_dir.filePath(QStringLiteral("KT0206_V107.bin")), "dsp");
    dspPathEdit()->setText(QStringLiteral("file://") + image);

    QList<int> maxima;
    QList<QString> percents;
    auto *bar = progressView()->progress_bar;
    QMetaObject::Connection watch = connect(bar, &QProgressBar::valueChanged, this, [&] {
        maxima << bar->maximum();
        percents << progressView()->percent_label->text();
    });
    BoxSeen box;
    answerNextBox(&box);
    QMetaObject::invokeMethod(m_window.get(), "updatedsp_click");
    QVERIFY(progressView()->isVisibleTo(m_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 20000);
    disconnect(watch);

    QCOMPARE(box.title, QStringLiteral("Tips"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
    QVERIFY(!progressView()->isVisibleTo(m_window.get()));
    QVERIFY(!maxima.isEmpty());
    QCOMPARE(maxima.last(), total.toInt());
    QVERIFY2(percents.last().endsWith('%'), qPrintable(percents.last()));
    const QStringList pid = QString::fromUtf8([&] {
                                QFile record(m_record);
                                return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
                            }()).split('\n');
    QCOMPARE(pid.value(1), QStringLiteral("e")); // the opened device: the N6 PC part, 0x000E
    QCOMPARE(pid.value(4), image);
    QLabel *version = nullptr;
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
        if (label->geometry() == QRect(430, 70, 50, 30))
            version = label;
    }
    QVERIFY(version && version->isVisibleTo(m_window.get()));
    QCOMPARE(version->text(), QStringLiteral("V107"));
}

void TstDfuWindows::dspFileDialogOpensInLastFilePath()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("images"));
    const QString folder = m_dir.filePath(QStringLiteral("images"));
    const QString image = writeFile(folder + QStringLiteral("/new.bin"), "dsp");
    {
        QSettings settings(QStringLiteral("./Setting.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("LastFilePath"), folder);
    }
    QString directory;
    QString caption;
    QStringList filters;
    auto *timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        directory = dialog->directory().absolutePath();
        caption = dialog->windowTitle();
        filters = dialog->nameFilters();
        // typed as a user types it: selectFile() leaves the name field alone once that field has
        // the focus, which the dialog may already have given it on a busy machine, and accept()
        // with an empty field keeps the dialog open
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) {
            QMetaObject::invokeMethod(dialog, "reject");
            return;
        }
        name->setText(image);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    timer->start();
    QMetaObject::invokeMethod(m_window.get(), "dsp_btn_click");
    delete timer;
    QCOMPARE(directory, folder);
    QCOMPARE(caption, QStringLiteral("选择升级文件"));
    QCOMPARE(filters, QStringList{"Document files (*.bin)"});
    QCOMPARE(dspPathEdit()->toPlainText(), image);
}

void TstDfuWindows::dspImageThatCannotBeOpened()
{
    dspPathEdit()->setText(m_dir.filePath(QStringLiteral("gone_V201.bin")));
    BoxSeen box;
    answerNextBox(&box);
    QMetaObject::invokeMethod(m_window.get(), "updatedsp_click");
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Title"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Open Error")) && box.text.size() > 10, qPrintable(box.text));
    QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.defaultButton, QMessageBox::Yes);
    QTest::qWait(100);
    QVERIFY(!QFile::exists(m_record));
    QVERIFY(!progressView()->isVisibleTo(m_window.get()));
}

// A failed transfer writes its result once, ended like every line, however many reports of the
// device follow; the next transfer (the window's Confirm) starts on a line of its own.
void TstDfuWindows::oneResultLinePerTransfer()
{
    QCOMPARE(DeviceTestSupport::runControl(m_socket, {"fw-no-answer", "2"}), 0);
    QFile::remove(statusFile());
    m_window->update_click();
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("success"), kRunMs);
    QTest::qWait(1500); // the device's status reports after the failure
    const QByteArray failed = statusText();
    QCOMPARE(failed.count("success"), 1);
    QVERIFY2(failed.endsWith("%\r\nsuccess -1\r\n"), failed.right(40).constData());
    // the window shows the same one result
    auto *result = m_window->findChild<QLabel *>(QStringLiteral("result_label"));
    m_window->findChild<QComboBox *>()->setCurrentIndex(1);
    QCOMPARE(result->text(), QStringLiteral("Upgrade failed"));
    QVERIFY(result->styleSheet().contains(QStringLiteral("red")));

    QCOMPARE(DeviceTestSupport::runControl(m_socket, {"fw-no-answer", "off"}), 0);
    m_window->update_click();
    QTRY_VERIFY_WITH_TIMEOUT(statusText().size() > failed.size(), 10000);
    QVERIFY2(statusText().mid(failed.size()).startsWith("0%\r\n"), statusText().right(40).constData());
}

QTEST_MAIN(TstDfuWindows)
#include "tst_dfuwindows.moc"
