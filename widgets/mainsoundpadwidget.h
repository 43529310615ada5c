#pragma once

#include "velmorixcustomlibrary_global.h"

#include <QPointer>
#include <QWidget>

class CustomPresetButton;
class QVBoxLayout;
class SoundPadController;
class SoundPadModel;
class SoundPadWidget;

namespace VelmorixCustomLibrary {

// The sound pad as the main application embeds it: model, view and controller, the view's volume
// and mute signals passed on, setters through which the mixer's state reaches the view, and
// audio files dropped onto a pad.
class VELMORIXCUSTOMLIBRARY_EXPORT MainSoundPadWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MainSoundPadWidget(QWidget *parent = nullptr);
    ~MainSoundPadWidget() override;

    void setSoundPadWidget();

    // These act as the user's hand on the view's controls would (the link couples the sliders).
    void setStreamVolume(int value);
    void setChatVolume(int value);
    void setStreamStatus(bool muted);
    void setChatStatus(bool muted);
    void setSoundMuteStatus(bool muted);
    void setVolumeLinkStatus(bool linked);

    // Shows the mixer's state as it is: both volumes without link coupling and without sending
    // them back, then the link state; the link's gap is taken again from the shown volumes.
    void applyMixerVolumes(int streamVolume, int chatVolume, bool linked);

    void setLeftLevel(double level);
    void setRightLevel(double level);
    void setSoundPadHideStatus(bool hidden);
    void setParentWidget(QObject *object);
    QObject *getParentObject() const;
    QWidget *getParentWidget() const;
    void refreshAudioDevice();
    void endCurrentState();

signals:
    void streamVolumeChanged(int value);
    void chatVolumeChanged(int value);
    void muteStatusChanged(bool muteStatus);
    void streamStatusChanged(bool streamStatus);
    void chatStatusChanged(bool chatStatus);
    void volumeLinkStatusChanged(bool linkStatus);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    CustomPresetButton *padAt(const QPoint &pos) const;
    void restoreSavedStates();

    QVBoxLayout *m_layout = nullptr;
    SoundPadModel *m_model = nullptr;
    SoundPadWidget *m_view = nullptr;
    SoundPadController *m_controller = nullptr;
    QPointer<CustomPresetButton> m_dragTarget;
    QPointer<QObject> m_parentWidget;
};

} // namespace VelmorixCustomLibrary
