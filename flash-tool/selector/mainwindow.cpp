/*
 * Runs the device selector: a repeating timer asks the shared operator which product ids are
 * present, then hides, places and shows two cards to match. Clicking a card stops the timer, hides
 * the selector and shows a model window, whose back signal restarts the timer and brings the
 * selector back. The constructor starts the poll last, because handleTimeout uses the widgets and
 * the operator made before it. Cards, labels and kCards share one index, 0 for RV200 and 1 for
 * LQ350. The global current_language decides the share links and the first layout of the settings
 * page.
 */
#include "mainwindow.h"

#include "custommainbutton.h"
#include "devicestate.h"
#include "devoperator.h"
#include "maintitlebar.h"
#include "mypushbutton.h"
#include "textclearance.h"
#include "window_lq350.h"
#include "window_rv200.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

namespace KavroFirmwareUpdata {

const QUrl MainWindow::kDouyinPage(QStringLiteral("https://www.douyin.com/user/kavro-audio"));
const QUrl MainWindow::kWeiboPage(QStringLiteral("https://weibo.com/kavroaudio"));
const QUrl MainWindow::kBilibiliPage(QStringLiteral("https://space.bilibili.com/kavroaudio"));
const QUrl MainWindow::kFacebookPage(QStringLiteral("https://www.facebook.com/kavroaudio"));
const QUrl MainWindow::kTwitterPage(QStringLiteral("https://twitter.com/kavroaudio"));
const QUrl MainWindow::kInstagramPage(QStringLiteral("https://www.instagram.com/kavroaudio"));

namespace {

constexpr int kBodyTop = 64;     // below the title bar
// 64 + 643 = 707, which is also kHeight (737) minus kShareButtonsAboveBottom (30), so these values
// have to change together.
constexpr int kBodyHeight = 643; // down to the share buttons
constexpr int kCardTop = 200;
// With a card at 200 its label starts at 140 and, being 50 high, ends at 190, which leaves a gap
// of 10 pixels.
constexpr int kLabelAbove = 60;
constexpr int kLabelHeight = 50;
constexpr int kFirstLabelWidth = 161;

// The two states of a card. The resting size also serves to centre a single card, and the hovered
// size is how the poll recognises that the pointer is on it.
struct CardLook
{
    // Serves as the label's text and as the card's object name, by which change_view and
    // device_enter_view tell the cards apart, so the two names must differ.
    const char *name;
    QSize restingSize;
    const char *restingStyle;
    QSize hoveredSize;
    const char *hoveredStyle;
};

// card 0 opens the RV200 window, card 1 the LQ350 window (labelled with its product name)
const CardLook kCards[2] = {
    {"RV200", QSize(213, 300), "QPushButton{border-image:url(:/image/images/Mainwindows/RV200.png)}", QSize(260, 368),
     "QPushButton{border-image:url(:/image/images/Mainwindows/RV200_big.png)}"},
    {"WH70", QSize(161, 300), "QPushButton{border-image:url(:/image/images/Mainwindows/LQ350.png)}", QSize(220, 410),
     "QPushButton{border-image:url(:/image/images/Mainwindows/LQ350_big.png)}"},
};

const QString kLabelRestingStyle = QStringLiteral(
    "background-color:transparent;color:rgb(158,158,158);text-align:center;font-size:32px;font-family:'Source Han Sans CN Medium'");
const QString kLabelHoveredStyle = QStringLiteral(
    "background-color:transparent;color:rgb(158,158,158);text-align:center;font-size:35px;font-family:'Source Han Sans CN Medium'");
const QString kHintStyle = QStringLiteral(
    "background-color:transparent;color:rgb(158,158,158);text-align:center;font-size:30px;font-family:'Source Han Sans CN Medium'");
const QString kRowStyle = QStringLiteral(
    "background-color:transparent;color:rgb(158,158,158);text-align:center;font-size:15px;font-family:'Source Han Sans CN Medium'");

// One picture holds the three button states side by side. The slices cut 40 pixels off the right,
// 20 off each side or 40 off the left, so a picture 60 wide would show its left, middle or right
// 20 pixels. The single arg() call fills all three %1 places.
QString setupSprite(const char *picture)
{
    return QStringLiteral("QPushButton{border-image:url(:/image/images/Mainwindows/%1) 0 40 0 0;}"
                          "QPushButton:hover{border-image:url(:/image/images/Mainwindows/%1) 0 20 0 20;}"
                          "QPushButton:pressed{border-image:url(:/image/images/Mainwindows/%1) 0 0 0 40;}")
        .arg(QLatin1String(picture));
}

struct ShareLook
{
    const char *image;
    int width;
    QSize size;
    int x;
};

// Both tables follow the order in which initUI appends the share buttons, because
// refresh_share_buttons pairs them by index.
const ShareLook kChineseShares[3] = {
    {"url(:/image/images/rv200_sharedouyin_btn.png)", 17, QSize(17, 19), 20},
    {"url(:/image/images/rv200_shareweibo_btn.png)", 23, QSize(23, 19), 63},
    {"url(:/image/images/rv200_sharbi_btn.png)", 42, QSize(42, 19), 112},
};
const ShareLook kEnglishShares[3] = {
    {"url(:/image/images/tzs300_fb_btn.png)", 22, QSize(22, 22), 20},
    {"url(:/image/images/tzs300_tt_btn.png)", 22, QSize(22, 22), 68},
    {"url(:/image/images/tzs300_ins_btn.png)", 22, QSize(22, 22), 116},
};
constexpr int kShareButtonsAboveBottom = 30;

// a style sheet set only when it changes: the poll runs every 30 ms and a style sheet repolishes
void setStyleOnce(QWidget *widget, const QString &style)
{
    if (widget->styleSheet() != style)
        widget->setStyleSheet(style);
}

// The value is an index of the language box: 0 is Chinese, and anything from 1 up counts as
// English.
bool english()
{
    return current_language >= 1;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : mainBasewindow(parent)
{
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/images/logo.ico")));
    QFontDatabase::addApplicationFont(QStringLiteral(":/image/TZS_300/SourceHanSansCN Medium.ttf"));
    // Set before any child is placed, because the positions below are worked out from width() and
    // height().
    setFixedSize(kWidth, kHeight);

    const int language = language_store.read_language();
    qDebug() << "ttteeeeeeeeeeee" << language;
    if (language == 1) {
        if (translator.load(QStringLiteral(":/rv200_lang/rv200_zh.qm")))
            QCoreApplication::installTranslator(&translator);
        current_language = 1;
    }

    // Siblings stack in order of creation, so this picture, made before the cards, lies beneath
    // them.
    no_device_picture = new mypushbutton(this);
    no_device_picture->setGeometry(0, kBodyTop, width(), kBodyHeight);

    for (int i = 0; i < 2; ++i) {
        const CardLook &look = kCards[i];
        auto *card = new customMainButton(this);
        auto *label = new QLabel(this);
        card->resize(look.restingSize);
        card->setStyleSheet(QLatin1String(look.restingStyle));
        // The pair is laid out as 450 + 161 = 611 wide, which puts the cards at x 206 and 656
        // until the first poll moves them.
        card->move(450 * i + (width() - 611) / 2, kCardTop);
        label->setGeometry(card->x(), card->y() - kLabelAbove, kFirstLabelWidth, kLabelHeight);
        label->setText(QLatin1String(look.name));
        label->setStyleSheet(kLabelRestingStyle);
        label->setAlignment(Qt::AlignCenter);
        label->hide();
        card->setObjectName(QLatin1String(look.name));
        // Card and label stay hidden until a poll finds their device.
        card->hide();
        connect(card, &customMainButton::custom_click, this, &MainWindow::change_view);
        connect(card, &customMainButton::custom_enter, this, &MainWindow::device_enter_view);
        connect(card, &customMainButton::custom_leave, this, &MainWindow::device_leave_view);
        device_buttons.append(card);
        device_labels.append(label);
    }

    initUI();

    m_operator = new DevOperator;
    // handleTimeout reaches the operator through this global and not through m_operator.
    g_dev_operator = m_operator;
    device_thread = new QThread;
    m_operator->moveToThread(device_thread);
    device_thread->start(QThread::InheritPriority);
    // A plain call runs on the calling thread, here the window's, even though the operator now
    // belongs to device_thread.
    m_operator->createDeviceManager();
    qDebug() << "USB连接失败";

    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, &MainWindow::handleTimeout);
    poll_timer->start(kPollIntervalMs);
}

MainWindow::~MainWindow()
{
    qDebug() << "析构函数清空所有指针------";
    // the model windows use the operator: they go first
    delete rv200_window;
    delete lq350_window;
    // The operator's loops never end by themselves: stop them and end its thread before
    // releasing it, so that neither outlives the window.
    m_operator->requestStop();
    device_thread->quit();
    // Blocks until the thread has finished; destroying a QThread that is still running aborts the
    // program.
    device_thread->wait();
    DevOperator *ours = m_operator;
    // Clears the global only if it still points at this window's operator, so one published later
    // by other code stays. A failed exchange writes the global's value into ours, which is why a
    // copy is passed and m_operator remains the pointer to delete.
    g_dev_operator.compare_exchange_strong(ours, nullptr);
    delete m_operator;
    delete device_thread;
}

void MainWindow::initUI()
{
    setup_button = new QPushButton(this);
    setup_button->setGeometry(width() - 140, 22, 20, 20);
    setup_button->setStyleSheet(setupSprite("Main_setup.png"));
    connect(setup_button, &QPushButton::clicked, this, &MainWindow::setup_clicked);

    // share_btn_click recognises a button by these object names, and their order has to match the
    // rows of the ShareLook tables.
    for (const char *name : {"douyin", "weibo", "bizhan"}) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, &MainWindow::share_btn_click);
        share_buttons.append(button);
    }

    connect_hint_label = new QLabel(this);
    connect_hint_label->setGeometry(0, kBodyTop, width(), kBodyHeight);
    connect_hint_label->setStyleSheet(kHintStyle);
    connect_hint_label->setAlignment(Qt::AlignCenter);
    connect_hint_label->hide();

    // created after the cards and the hint, so that it covers them while it shows
    setup_page = new QWidget(this);
    setup_page->setGeometry(0, kBodyTop, width(), kBodyHeight);
    setup_page->setAttribute(Qt::WA_StyledBackground);
    // A rule without a selector also applies to the page's children, which is why the row style
    // sets a transparent background of its own.
    setup_page->setStyleSheet(QStringLiteral("background-color:rgb(0,0,0)"));
    setup_page->hide();
    auto *logo = new QLabel(setup_page);
    logo->setGeometry((width() - 241) / 2, 100, 241, 70);
    logo->setPixmap(QPixmap(QStringLiteral(":/image/images/Mainwindows/Main_setup_logo.png")));

    // The rows start at y 200, 235, 270, 305 and 340. The first three carry text themselves; the
    // last two are empty containers for the update and language controls.
    for (int i = 0; i < 5; ++i) {
        auto *row = new QLabel(setup_page);
        row->setGeometry(0, 200 + 35 * i, width(), 30);
        row->setStyleSheet(kRowStyle);
        row->setAlignment(Qt::AlignCenter);
        setup_rows.append(row);
    }
    update_label = new QLabel(setup_rows[3]);
    update_label->resize(180, 30);
    update_label->setStyleSheet(kRowStyle);
    check_update_button = new QPushButton(setup_rows[3]); // checking for updates does nothing
    language_label = new QLabel(setup_rows[4]);
    // the label and the box side by side, centred as a pair
    language_label->setGeometry((width() - 180) / 2, 0, 80, 30);
    language_label->setStyleSheet(kRowStyle);
    language_box = new QComboBox(setup_rows[4]);
    language_box->setGeometry(language_label->x() + 80, 0, 100, 30);
    // The position in this list is the value that is saved and kept in current_language, so the
    // order must not change.
    language_box->addItems({QStringLiteral("简体中文"), QStringLiteral("English")});
    // Connected after the items are added: filling an empty box selects its first entry and emits
    // the signal, which would run change_language and save index 0.
    connect(language_box, &QComboBox::currentIndexChanged, this, &MainWindow::change_language);
    // The texts must be in place before placeUpdateRow, which positions the button by the width of
    // the label's text.
    setTexts();

    placeUpdateRow(english());
    {
        // set without calling change_language
        const QSignalBlocker blocker(language_box);
        language_box->setCurrentIndex(english() ? 1 : 0);
    }

    setup_back_button = new QPushButton(this);
    setup_back_button->setGeometry(30, 22, 30, 30);
    setup_back_button->setStyleSheet(setupSprite("Main_setup_back.png"));
    setup_back_button->hide();
    connect(setup_back_button, &QPushButton::clicked, this, &MainWindow::setup_back);
    refresh_share_buttons();
}

void MainWindow::placeUpdateRow(bool inEnglish)
{
    // the button beside the label's text, past its end when the text is wider than the layout's
    if (!inEnglish) {
        // The label starts at (1023 - 160) / 2 = 431 here and at 401 in English. Adding 80 or 110
        // gives 511 both times, so the button moves from there only when the text needs more room.
        update_label->move((width() - 160) / 2, 0);
        check_update_button->setGeometry(clearOfText(update_label, update_label->x() + 80), -2, 80, 35);
    } else {
        update_label->move((width() - 220) / 2, 0);
        check_update_button->setGeometry(clearOfText(update_label, update_label->x() + 110), -2, 140, 35);
    }
    // the label's box ends where the button starts, which is past its text
    update_label->resize(check_update_button->x() - update_label->x(), update_label->height());
}

// tr() looks a text up at the moment of the call, so this has to run again after each change of
// the translator.
void MainWindow::setTexts()
{
    connect_hint_label->setText(tr("请连接KAVRO设备"));
    setup_rows[0]->setText(tr("Kavro 版权所有，保留一切权利。"));
    setup_rows[1]->setText(tr("使用本软件即表示您同意《Kavro 软件许可协议》。"));
    setup_rows[2]->setText(tr("软件版本：") + software_version);
    update_label->setText(tr("软件更新："));
    check_update_button->setText(tr("检查更新"));
    language_label->setText(tr("语言切换："));
}

void MainWindow::refresh_share_buttons()
{
    // The pictures differ in size between the languages, so the style and the geometry are both
    // set anew. The buttons start at y 737 - 30 = 707.
    const ShareLook *looks = english() ? kEnglishShares : kChineseShares;
    for (int i = 0; i < share_buttons.size(); ++i) {
        QPushButton *button = share_buttons[i];
        button->setStyleSheet(style_builder.get_button_style(QLatin1String(looks[i].image), looks[i].width));
        button->setGeometry(QRect(QPoint(looks[i].x, height() - kShareButtonsAboveBottom), looks[i].size));
    }
}

// Callers take an id from this list that is not the RV200's to be the LQ350's. Letting a third id
// through would give it the LQ350's card, so the callers must be extended first.
QList<quint32> MainWindow::cardPids() const
{
    QList<quint32> ids;
    for (const quint32 id : present_pids) {
        if (id == kRv200ProductId || id == kLq350ProductId)
            ids.append(id);
    }
    return ids;
}

// Hides, then places, then shows, so that a card which reappears is already in its new position.
void MainWindow::handleTimeout()
{
    // Read once into a local, so that the null test and the call use the same pointer. Without an
    // operator the list is empty and the window shows the connect hint.
    DevOperator *op = g_dev_operator;
    present_pids = op ? op->presentDevicePids() : QList<quint32>();
    // other models have no card: counted, they would keep a gone microphone's card or leave the
    // window without cards and without the hint
    const QList<quint32> ids = cardPids();
    const qsizetype n = ids.size();
    const quint32 first = n > 0 ? ids.first() : 0;

    // hiding
    if (n == 0) {
        for (int i = 0; i < 2; ++i) {
            device_buttons[i]->hide();
            device_labels[i]->hide();
        }
    } else if (n == 1 && first == kRv200ProductId) {
        device_buttons[1]->hide();
        device_labels[1]->hide();
    } else if (n == 1 && first == kLq350ProductId) {
        device_buttons[0]->hide();
        device_labels[0]->hide();
    }

    // placing; sizes and pictures stay as they are
    auto placeLabel = [this](int i) {
        const QWidget *card = device_buttons[i];
        device_labels[i]->setGeometry(card->x(), card->y() - kLabelAbove, card->width(), kLabelHeight);
    };
    // Two cards count as 400 + 161 = 561 wide, so they stand at x 231 and 631.
    if (n == 2) {
        for (int i = 0; i < 2; ++i) {
            device_buttons[i]->move(400 * i + (width() - 561) / 2, kCardTop);
            placeLabel(i);
        }
    } else if (n == 1 && (first == kRv200ProductId || first == kLq350ProductId)) {
        const int i = first == kRv200ProductId ? 0 : 1;
        // Centred by the resting width: x is 405 for the RV200 (213 wide) and 431 for the LQ350
        // (161 wide). A hovered card keeps that left edge and grows to the right, so the poll does
        // not shift it under the pointer.
        device_buttons[i]->move((width() - kCards[i].restingSize.width()) / 2, kCardTop);
        placeLabel(i);
        // a hovered card's label keeps its hovered style until the pointer leaves the card
        if (device_buttons[i]->size() != kCards[i].hoveredSize)
            setStyleOnce(device_labels[i], kLabelRestingStyle);
    }

    if (n == 0) {
        no_device_picture->show();
        connect_hint_label->show();
        // Model windows that were already created are kept when the devices go; only cards and
        // labels are hidden.
        return;
    }
    no_device_picture->hide();
    for (const quint32 id : ids) {
        const int i = id == kRv200ProductId ? 0 : 1;
        if (device_buttons[i]->isHidden())
            device_buttons[i]->show();
        device_labels[i]->show();
        // The window is made, but not shown, as soon as its device appears. After a return the
        // pointer is null again, so a later poll that finds the device makes a new one.
        if (i == 0 && !rv200_window)
            createRv200Window();
        else if (i == 1 && !lq350_window)
            createLq350Window();
    }
    connect_hint_label->hide();
}

void MainWindow::createRv200Window()
{
    // Has no parent, so it is freed either by itself after its back signal or by the destructor
    // here.
    rv200_window = new window_rv200;
    connect(rv200_window, &window_rv200::rv200BackClick, this, &MainWindow::rv200_back);
    connect(rv200_window, &window_rv200::dfuReadFileData, this, &MainWindow::block_dfu_file);
}

void MainWindow::createLq350Window()
{
    lq350_window = new window_lq350;
    connect(lq350_window, &window_lq350::lq350BackClick, this, &MainWindow::lq350_back);
}

void MainWindow::change_view()
{
    const QString name = sender() ? sender()->objectName() : QString();
    qDebug() << "USB连接成功--1111------" << name;
    // The poll rests while a model window is in front; rv200_back and lq350_back start it again.
    poll_timer->stop();
    // Hidden and not closed, because closing would delete the selector (WA_DeleteOnClose).
    hide();
    if (name == QLatin1String(kCards[0].name)) {
        // Normally the poll has already made the window; this covers the case where the pointer is
        // null.
        if (!rv200_window)
            createRv200Window();
        rv200_window->show();
        rv200_window->initDevice();
        rv200_window->initUI();
        rv200_window->setWindowTitle(QStringLiteral("R Dock"));
    } else {
        qDebug() << "USB连接成功--222222------";
        if (!lq350_window)
            createLq350Window();
        lq350_window->show();
        lq350_window->initDevice();
        lq350_window->initUI();
        lq350_window->setWindowTitle(QStringLiteral("R Dock"));
    }
}

// The model window closes and deletes itself after its back signal.
void MainWindow::rv200_back()
{
    // Forgotten at once, so that a later poll or click makes a new window and does not reuse the
    // one that is closing.
    rv200_window = nullptr;
    // start() with a value also replaces the interval, so after this return the poll keeps running
    // every 100 ms and not every 30.
    poll_timer->start(kPollAfterRv200Ms);
    show();
}

void MainWindow::lq350_back()
{
    lq350_window = nullptr;
    poll_timer->start(kPollAfterLq350Ms);
    show();
}

void MainWindow::device_enter_view()
{
    auto *card = qobject_cast<customMainButton *>(sender());
    if (!card)
        return;
    auto hover = [card](int i, QLabel *label) {
        card->resize(kCards[i].hoveredSize);
        card->setStyleSheet(QLatin1String(kCards[i].hoveredStyle));
        label->setStyleSheet(kLabelHoveredStyle);
    };
    // Works from the result of the last poll, as present_pids changes only in handleTimeout. With
    // no known device in it, hovering has no effect.
    const QList<quint32> ids = cardPids();
    const qsizetype n = ids.size();
    if (n == 2) {
        // With both devices present the object name picks the index; with one, the product id is
        // enough.
        const int i = card->objectName() == QLatin1String(kCards[1].name) ? 1
                      : card->objectName() == QLatin1String(kCards[0].name) ? 0
                                                                            : -1;
        if (i < 0)
            return;
        hover(i, device_labels[i]);
        device_labels[i]->setGeometry(card->x(), card->y() - kLabelAbove, card->width(), kLabelHeight);
    } else if (n == 1) {
        const int i = ids.first() == kRv200ProductId ? 0 : 1;
        // The label is not resized here: the next poll widens it to the grown card through
        // placeLabel.
        hover(i, device_labels[i]);
    }
}

void MainWindow::device_leave_view()
{
    auto rest = [this](int i) {
        customMainButton *card = device_buttons[i];
        // Shrinks the card before the label is placed, since the label takes over the card's
        // width: 260 back to 213 for the RV200.
        card->resize(kCards[i].restingSize);
        card->setStyleSheet(QLatin1String(kCards[i].restingStyle));
        device_labels[i]->setGeometry(card->x(), card->y() - kLabelAbove, card->width(), kLabelHeight);
        device_labels[i]->setStyleSheet(kLabelRestingStyle);
    };
    const QList<quint32> ids = cardPids();
    const qsizetype n = ids.size();
    // Leaving either card resets both, so neither can stay enlarged.
    if (n == 2) {
        for (int i = 0; i < 2; ++i) {
            device_buttons[i]->move(400 * i + (width() - 561) / 2, kCardTop);
            rest(i);
        }
    } else if (n == 1) {
        rest(ids.first() == kRv200ProductId ? 0 : 1);
    }
}

void MainWindow::setup_clicked()
{
    setup_page->show();
    // The bar is null once onButtonCloseClicked has run, so the logo is touched only while the bar
    // exists.
    if (m_titleBar)
        m_titleBar->logo_label()->hide();
    setup_back_button->show();
    setup_button->hide();
    qDebug() << "设置------";
}

void MainWindow::setup_back()
{
    setup_page->hide();
    setup_back_button->hide();
    setup_button->show();
    if (m_titleBar)
        m_titleBar->logo_label()->show();
}

void MainWindow::share_btn_click()
{
    const QString name = sender() ? sender()->objectName() : QString();
    const bool inEnglish = current_language > 0;
    QUrl page;
    // The object names stand for a button's place in the row and stay the same in both languages:
    // in English the one named weibo opens kTwitterPage. The third button, bizhan, is handled by
    // the last branch.
    if (name == QLatin1String("douyin"))
        page = inEnglish ? kFacebookPage : kDouyinPage;
    else if (name == QLatin1String("weibo"))
        page = inEnglish ? kTwitterPage : kWeiboPage;
    else
        page = inEnglish ? kInstagramPage : kBilibiliPage;
    QDesktopServices::openUrl(page);
}

void MainWindow::block_dfu_file()
{
}

void MainWindow::change_language(int index)
{
    language_store.save_language(index);
    // Kept because current_language is overwritten before the update row is placed.
    const int before = current_language;
    // the catalogue for Chinese holds no entries: the source texts show
    const QString catalogue = before != 0 ? QStringLiteral(":/rv200_lang/rv200_en.qm")
                                          : QStringLiteral(":/rv200_lang/rv200_zh.qm");
    if (translator.load(catalogue)) {
        QCoreApplication::removeTranslator(&translator); // installed once, whatever it holds
        const bool installed = QCoreApplication::installTranslator(&translator);
        qDebug() << "kkkkxxxx" << before << installed;
    }
    current_language = index;
    // Comes after the translator has been exchanged, so that tr() finds the new texts, and before
    // placeUpdateRow, which measures them.
    setTexts();
    // placed for the new texts
    placeUpdateRow(before == 0);
    // Reads current_language through english(), so it must follow the assignment above.
    refresh_share_buttons();
}

} // namespace KavroFirmwareUpdata
