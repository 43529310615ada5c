#pragma once

#include "common_funtion.h"
#include "mainbasewindow.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QUrl>

class QComboBox;
class QLabel;
class QPushButton;
class QThread;
class QTimer;

namespace KavroFirmwareUpdata {

class DevOperator;
class customMainButton;
class mypushbutton;
class window_lq350;
class window_rv200;

// The entry window of the model control windows: polls which model devices are plugged in,
// shows a card for each of the two microphones it knows, opens the matching model window on a
// click, and offers a settings page (rights notice, licence, version, update, language) and the
// maker's share links. Nothing in the tool creates it; once created it makes the shared
// DevOperator, starts its thread and polls.
class MainWindow : public mainBasewindow
{
    Q_OBJECT
public:
    static constexpr int kWidth = 1023;
    static constexpr int kHeight = 737;
    // the poll, and its restart after a return from a model window
    static constexpr int kPollIntervalMs = 30;
    static constexpr int kPollAfterRv200Ms = 100;
    static constexpr int kPollAfterLq350Ms = 50;

    static constexpr quint32 kRv200ProductId = 0x0100;
    static constexpr quint32 kLq350ProductId = 0x0101;

    // The maker's pages behind the share buttons, by language.
    static const QUrl kDouyinPage;
    static const QUrl kWeiboPage;
    static const QUrl kBilibiliPage;
    static const QUrl kFacebookPage;
    static const QUrl kTwitterPage;
    static const QUrl kInstagramPage;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QTimer *poll_timer = nullptr;
    QThread *device_thread = nullptr;
    QList<customMainButton *> device_buttons;
    // created by the poll once their device is present, forgotten on the return from them
    QPointer<window_lq350> lq350_window;
    QPointer<window_rv200> rv200_window;
    common_funtion style_builder;
    QLabel *connect_hint_label = nullptr;
    QWidget *setup_page = nullptr;
    mypushbutton *no_device_picture = nullptr;
    QList<QLabel *> device_labels;
    QList<QLabel *> setup_rows;
    common_funtion language_store;
    QPushButton *setup_back_button = nullptr;
    QPushButton *setup_button = nullptr;
    QString software_version = QStringLiteral("2022.05.10.2526");
    QLabel *update_label = nullptr;
    QPushButton *check_update_button = nullptr;
    QLabel *language_label = nullptr;
    QComboBox *language_box = nullptr;
    QList<quint32> present_pids;
    QTranslator translator;
    QList<QPushButton *> share_buttons;

public slots:
    void change_view();
    void device_enter_view();
    void device_leave_view();
    void handleTimeout();
    void rv200_back();
    void lq350_back();
    void setup_clicked();
    void setup_back();
    void share_btn_click();
    void block_dfu_file();
    void change_language(int index);

private:
    void initUI();
    void createRv200Window();
    void createLq350Window();
    // the ids of present_pids that have a card (the two microphones), in the poll's order
    QList<quint32> cardPids() const;
    void refresh_share_buttons();
    // the update row's label and button at their places for the language
    void placeUpdateRow(bool inEnglish);
    // the translated texts of the hint and the settings rows
    void setTexts();

    DevOperator *m_operator = nullptr; // the one this window made (also g_dev_operator)
};

} // namespace KavroFirmwareUpdata
