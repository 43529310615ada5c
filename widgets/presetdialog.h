#pragma once

#include "soundpadpreset.h"

#include <QDialog>
#include <QList>
#include <QPoint>

#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

// The editor of one sound pad preset. Every change is applied at once and sent whole through
// presetModified; there is no OK button.
class PresetDialog : public QDialog
{
    Q_OBJECT
public:
    // (parent, caption, proposed folder or path, filter) -> chosen path, empty when cancelled.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    // Replaces the open and save choosers (tests); an empty function restores the system ones.
    static void setFileChoosers(FileChooser open, FileChooser save);

    explicit PresetDialog(const SoundPad::Preset &preset, QWidget *parent = nullptr);
    ~PresetDialog() override;

    SoundPad::Preset preset() const { return m_preset; }
    static bool isSupportedAudioFile(const QString &path);
    static void setElidedText(QLabel *label, const QString &text, int maxLines);

signals:
    void presetModified(SoundPad::Preset preset);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setupUi();
    void exportAudioFile();
    void deletePreset();
    void selectAudioFile();
    bool takeDroppedFile(const QString &path);
    void takeFile(const QString &path);
    void updateLoopState();
    void updateDeleteButton();
    void onNameEdited(const QString &text);
    void onNameEditingFinished();
    void setOptionHover(QPushButton *button, bool hover);
    void releaseNameFocus(QObject *pressed);

    SoundPad::Preset m_preset;
    QList<QColor> m_palette;
    QString m_nameAtFocusIn;
    bool m_showLoop = false;
    bool m_showContinue = false;
    bool m_chinese = false;
    bool m_dragging = false;
    QPoint m_dragOffset;

    QPushButton *m_exportBtn = nullptr;
    QPushButton *m_deleteBtn = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLabel *m_counter = nullptr;
    QButtonGroup *m_colorGroup = nullptr;
    QPushButton *m_fileArea = nullptr;
    QLabel *m_addIcon = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_pathLabel = nullptr;
    QPushButton *m_loopBtn = nullptr;
    QLabel *m_loopIcon = nullptr;
    QLabel *m_loopText = nullptr;
    QPushButton *m_continueBtn = nullptr;
    QLabel *m_continueIcon = nullptr;
    QLabel *m_continueText = nullptr;
};
