#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace KavroFirmwareUpdata {

// Sprite style sheets of the model windows' buttons and check boxes, and the tool's small
// settings files: the language choice, the first-run marker and the first form of the mixer
// window's preset store. No state: any instance serves.
class common_funtion : public QWidget
{
    Q_OBJECT
public:
    explicit common_funtion(QWidget *parent = nullptr);

    // The tool's writable application-data folder (named after the executable).
    static QString dataFolder();

    // image: a style value such as "url(:/image/images/x.png)" holding three states side by
    // side, each width pixels wide (normal, hover, pressed or checked)
    QString get_button_style(const QString &image, int width) const;
    QString get_checkbox_style(const QString &image, int width) const;

    // language.dat holds one short text; a larger file, or one that is not a regular file,
    // counts as none
    static constexpr qint64 kMaxLanguageFileBytes = 1024;

    // the stored language index (0 Chinese, 1 English), or -1 when none is stored
    int read_language() const;
    // the index that language.dat's bytes hold, or -1
    static int languageFromFile(const QByteArray &bytes);
    // whether language.dat could be opened
    bool save_language(int index) const;
    // 1 when ma.dat already existed, 0 when it was created now
    int check_first_run() const;
};

} // namespace KavroFirmwareUpdata
