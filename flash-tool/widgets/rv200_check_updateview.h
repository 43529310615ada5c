#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;

namespace KavroFirmwareUpdata {

// The microphone windows' firmware check: downloads the model's image from the update server,
// reads its version, compares it with the connected device's and either offers the update
// (updata_DFU() when the user takes it) or tells that the device is up to date. Hidden until a
// download has been read.
class rv200_check_updateView : public QWidget
{
    Q_OBJECT
public:
    // the update server's file numbers of the microphones' images, and their files in the
    // tool's data folder
    static constexpr int kRv200ImageNumber = 14;
    static constexpr int kLq350ImageNumber = 13;
    static inline const QString kRv200ImageFile = QStringLiteral("/RV200.bin");
    static inline const QString kLq350ImageFile = QStringLiteral("/WH70.bin");
    // the update server's download address of an image
    static QUrl imageUrl(int fileNumber);

    explicit rv200_check_updateView(QWidget *parent = nullptr);

    // builds the panel from the view's current size
    void initUI();
    void set_file_path(const QString &path);
    void start_download(const QUrl &url, const QString &path);

    // 1 when a result was shown, else 0
    int parse_firmware_file();
    // 1 the update is offered, 2 the device is up to date
    void show_result(int mode);

    QLabel *title_label = nullptr;
    QLabel *offer_label = nullptr;
    QPushButton *cancel_button = nullptr;
    QPushButton *update_button = nullptr;
    int mode = 0;
    QList<QByteArray> records;
    qint8 version_major = 0;
    qint8 version_minor = 0;
    qint8 version_patch = 0;
    QString file_path;

public slots:
    void cancel_click();
    void confirm_update_click();
    void finish_downloadfile();

signals:
    void updata_DFU();

private:
    // the target of the download in flight; empty when none
    QString m_downloadTarget;
};

} // namespace KavroFirmwareUpdata
