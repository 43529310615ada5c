#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QListWidget;
class QPushButton;

namespace KavroFirmwareUpdata {

// The TZS300 window's left page: the folding preset and user sections, and the user presets,
// newest first, with rename, delete, share (export) and import.
class tzs300_back_leftview : public QWidget
{
    Q_OBJECT
public:
    // The file choosers of share and import (title, folder or proposed path, filter); tests
    // replace them.
    using FileChooser = std::function<QString(QWidget *parent, const QString &title, const QString &path,
                                              const QString &filter)>;
    static FileChooser saveFileChooser;
    static FileChooser openFileChooser;

    explicit tzs300_back_leftview(QWidget *parent = nullptr);

    // shows the presets' names, newest first
    void refresh_user_list();

    int selected_row = -1;
    QWidget *preset_panel = nullptr;
    QListWidget *user_list = nullptr;
    QWidget *user_buttons_panel = nullptr;
    QWidget *user_header = nullptr;
    QCheckBox *user_box = nullptr;
    QCheckBox *preset_box = nullptr;
    QPushButton *rename_button = nullptr;
    QPushButton *delete_button = nullptr;
    QPushButton *share_button = nullptr;
    QPushButton *import_button = nullptr;

signals:
    void click_userlist_row(int row);

public slots:
    void perset_btn_click();
    void user_btn_click();
    void preset_btn_click();
    void user_custom_click(int row);

private:
    // the index in user_presets of the selected row, -1 when it shows no preset
    int selectedIndex() const;
    void renamePreset();
    void deletePreset();
    void sharePreset();
    void importPreset();
};

} // namespace KavroFirmwareUpdata
