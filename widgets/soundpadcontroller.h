#pragma once

#include <QObject>
#include <QPointer>

class PresetDialog;
class SoundPadModel;
class SoundPadWidget;

// Joins the sound pad's model, view and playback: pad requests become look-ups and playback
// calls, and the edit request opens the preset editor whose changes go back into the model.
class SoundPadController : public QObject
{
    Q_OBJECT
public:
    SoundPadController(SoundPadModel *model, SoundPadWidget *view, QObject *parent = nullptr);

    // Stops all playback and closes a visible preset editor.
    void endCurrentState();

    PresetDialog *presetDialog() const;

public slots:
    void onPresetClicked(int id, bool isLocal);
    void onModelPresetChanged(int id, bool isLocal);
    void onModelVolumeChanged(int value);
    void onPresetPlayRequested(int id, bool isLocal);
    void onPresetPausePlayRequested(int id, bool isLocal);
    void onPresetConfigRequested(int id, bool isLocal);
    void onViewPresetVolumeChanged(int volume);

private:
    SoundPadModel *m_model = nullptr;
    SoundPadWidget *m_view = nullptr;
    QPointer<PresetDialog> m_dialog; // forgotten when the dialog is destroyed
};
