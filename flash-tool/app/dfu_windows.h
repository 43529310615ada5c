#pragma once

#include "testtimescale.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QTextStream>
#include <QTranslator>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;
class QThread;

namespace KavroFirmwareUpdata {

class DevOperator;
class DFU_thread;
class dfu_0206_view;
class myEdit_view;
class rv200_progress_view;

// The flashing tool's window. Its constructor does the whole run: it empties the status file,
// opens the device with retries, parses the image, hands its packets to the operator's pump and
// starts the receive thread; progress and the result go to the status file.
class DFU_windows : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 200;
    static constexpr int kConnectAttempts = 3;
    static constexpr int kConnectAttemptsInDfu = 10;
    static constexpr int kConnectRetryMs = 1000;
    // the wait between connect attempts in use; tests shorten it (VELMORIX_TEST_TIME_SCALE for
    // a tool they start)
    static inline int connectRetryMs = TestTimeScale::scaled(kConnectRetryMs);
    // the settings file of the DSP file dialog, relative to the working folder
    static constexpr char kSettingsFile[] = "./Setting.ini";
    // one folder; a larger settings file, or one that is not a regular file, is not read
    static constexpr qint64 kMaxSettingsFileBytes = 64 * 1024;

    DFU_windows(const QString &firmwarePath, int exitMode, bool alreadyInDfu, int targetPid,
                QWidget *parent = nullptr);
    ~DFU_windows() override;

    // the status file "Firmware_bin.txt" in the main application's data folder
    static QString statusFilePath();
    // the folder "HubUpgrade" beside the tool's application-data folder
    static QString hubUpgradeFolder();

    // the folder "HubUpgrade" and the status file's folder, made when missing
    void makeStatusFolders();
    void initStatusFile();
    bool writeStatus(const QString &text);

    // Stops the receive thread and the pump, then ends the process with exit code 0 (without
    // running static destructors under threads that might still read the shared state).
    [[noreturn]] void endProcess();

signals:
    void sendMsgSignals();

public slots:
    void OnConnectDevice();
    void OnDisConnectDevice();
    void dfu_click();
    void update_click();
    void updatedsp_click();
    void dsp_btn_click();
    void progress_value(int value);
    void sendMessage_fail_hand(int code);
    void dsp_kt0206_progress_val(int value);
    void dsp_kt0206_finish(int code);
    void mcudropClick(const QString &path);
    void change_language(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initUI();
    void retranslate();
    // the last transfer's result beside the connection state (none while a transfer runs)
    void showResult();
    // parses the image at this path into firmware_records (the box shows the path)
    void parseImage(const QString &path);

    QPushButton *mcu_button = nullptr;
    QLabel *status_label = nullptr;
    rv200_progress_view *progress_view = nullptr;
    DevOperator *dev_operator = nullptr;
    QThread *dev_thread = nullptr;
    DFU_thread *recv_thread = nullptr;
    dfu_0206_view *dsp_view = nullptr;
    int upgrade_kind = 0;
    myEdit_view *mcu_path_edit = nullptr;
    QTextEdit *dsp_path_edit = nullptr;
    QLabel *mcu_version_label = nullptr;
    QLabel *dsp_version_label = nullptr;
    QList<QByteArray> firmware_records;
    QList<QByteArray> dfu_packets;
    QString firmware_path;
    int exit_mode = 1;
    bool already_in_dfu = false;
    int target_pid = -1;
    QFile status_file;
    QTextStream status_stream;
    QLabel *language_label = nullptr;
    QComboBox *language_box = nullptr;
    QTranslator translator;
    QPushButton *confirm_button = nullptr;
    QPushButton *dsp_button = nullptr;         // created hidden
    QPushButton *dsp_confirm_button = nullptr; // created hidden
    bool result_written = false; // this transfer's final line is in the status file
    QLabel *result_label = nullptr;
    int result_code = 0; // of rv200_break_fail_mess: 1 failure, 2 success; 0 none yet
};

} // namespace KavroFirmwareUpdata
