#pragma once

#include "audiomanager.h"
#include "soundpadpreset.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

class CustomPresetButton;
class LevelMeter;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;
class SliderValueBubble;
class SoundPadModel;

// A page dot of the sound pad.
class DotButton : public QPushButton
{
    Q_OBJECT
public:
    explicit DotButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The visible sound pad: eight pads of a page of 64 presets, paging, the Stream and Chat sliders
// with their link, the mutes, value bubbles and level meters. Its states live in the sound pad's
// settings.
class SoundPadWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPadsPerPage = 8;
    static constexpr int kPageCount = 8;
    static constexpr int kBubbleHideMs = 500;
    // how long a notice stays once the pad is on screen (a click closes it sooner)
    static constexpr int kNoticeShowMs = 6000;

    explicit SoundPadWidget(QWidget *parent = nullptr);

    void setModel(SoundPadModel *model);
    void setPresets(const QList<SoundPad::Preset> &localPresets, const QList<SoundPad::Preset> &devicePresets);
    void setHideStatus(bool hidden);
    // Shows both volumes as given (no link coupling, nothing emitted for them), then the link
    // state, and takes the link's gap again from the shown volumes.
    void applyMixerVolumes(int streamVolume, int chatVolume, bool linked);
    // A short message over the pads, in the pad's own look.
    void showNotice(const QString &text);
    // The presets file could not be read; it was kept under the given name and the defaults
    // took its place.
    void showPresetsResetNotice(const QString &keptAs);

    // the parts the shell drives directly
    QSlider *streamSlider() const { return m_streamSlider; }
    QSlider *chatSlider() const { return m_chatSlider; }
    QToolButton *soundMuteButton() const { return m_soundMuteButton; }
    QToolButton *linkButton() const { return m_linkButton; }
    QToolButton *streamMuteButton() const { return m_streamMuteButton; }
    QToolButton *chatMuteButton() const { return m_chatMuteButton; }
    LevelMeter *leftMeter() const { return m_leftMeter; }
    LevelMeter *rightMeter() const { return m_rightMeter; }

    int currentPage() const { return m_localPage; }
    int linkGap() const { return m_linkCurGap; }
    QList<CustomPresetButton *> pads() const { return m_pads; }

signals:
    void presetSelected(int id, bool isLocal);
    void presetPlayRequested(int id, bool isLocal);
    void presetPausePlayRequested(int id, bool isLocal);
    void presetConfigRequested(int id, bool isLocal);
    void presetVolumeChanged(int value);
    void streamVolumeChanged(int value);
    void chatVolumeChanged(int value);
    void muteStatusChanged(bool muteStatus);
    void streamStatusChanged(bool streamStatus);
    void chatStatusChanged(bool chatStatus);
    void volumeLinkStatusChanged(bool linkStatus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildTree();
    QWidget *buildSidePanel();
    QWidget *buildPadColumn();
    void readSettings();
    void connectHandlers();
    void onStreamSliderChanged(int value);
    void onChatSliderChanged(int value);
    void onVolumeLinkToggled(bool checked);
    void onSoundMuteToggled(bool checked);
    void onStreamMuteToggled(bool checked);
    void onChatMuteToggled(bool checked);
    void updateButtonToolTips();
    void showStreamBubble();
    void showChatBubble();
    void placeBubble(SliderValueBubble *bubble, QSlider *slider, bool left);
    void setPage(int page);
    void updatePresetDisplay();
    void updatePageIndicator();
    void updateHideOverlay();
    void placeNotice();
    void onPlaybackFailed(int presetId, AudioManager::Failure failure);
    void retranslateUi();
    void translateBuiltInNames();
    bool claimSlot(int k);
    void padRequest(int k, int which);
    const QList<SoundPad::Preset> &shownList() const;

    SoundPadModel *m_model = nullptr;
    QList<SoundPad::Preset> m_localPresets;
    QList<SoundPad::Preset> m_devicePresets;
    int m_localPage = 0;
    int m_devicePage = 0;
    bool m_showingLocal = true;
    QList<CustomPresetButton *> m_pads;
    QList<DotButton *> m_dots;
    QPushButton *m_prevButton = nullptr;
    QPushButton *m_nextButton = nullptr;
    QLabel *m_pageLabel = nullptr;
    QSlider *m_streamSlider = nullptr;
    QSlider *m_chatSlider = nullptr;
    int m_streamVolume = 0;
    int m_chatVolume = 0;
    bool m_linkOn = true;
    int m_linkCurGap = 0;
    bool m_streamStatus = false;
    bool m_chatStatus = false;
    bool m_soundMute = false;
    QToolButton *m_soundMuteButton = nullptr;
    QToolButton *m_linkButton = nullptr;
    QToolButton *m_streamMuteButton = nullptr;
    QToolButton *m_chatMuteButton = nullptr;
    QWidget *m_muteCover = nullptr;
    LevelMeter *m_leftMeter = nullptr;
    LevelMeter *m_rightMeter = nullptr;
    SliderValueBubble *m_streamBubble = nullptr;
    SliderValueBubble *m_chatBubble = nullptr;
    QTimer *m_bubbleTimer = nullptr;
    QLabel *m_hideOverlay = nullptr;
    QLabel *m_notice = nullptr;
    QTimer *m_noticeTimer = nullptr;
    bool m_hidden = false;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_soundLabel = nullptr;
};
