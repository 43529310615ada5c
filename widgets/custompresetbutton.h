/*
 * Declares a push button that holds its own copy of one SoundPad::Preset and keeps the playing
 * state and progress beside it. State comes in through the setters and the two playback slots; the
 * user's wishes go out as signals, so what a press leads to is decided by whoever connects to
 * them.
 */
#pragma once

#include "soundpadpreset.h"

#include <QColor>
#include <QList>
#include <QPushButton>
#include <QString>

class QLabel;

// One pad of the sound pad: the preset's colour icon and name, a light frame while it plays, a
// progress ring, and the user's presses turned into requests.
class CustomPresetButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kSize = 92;

    explicit CustomPresetButton(QWidget *parent = nullptr);

    void setName(const QString &name);
    void setPreset(const SoundPad::Preset &preset);
    void setIcon(const QPixmap &pixmap);
    void setPlaying(bool playing);
    void setProgress(double progress);
    void setAudioFile(const QString &path);
    bool isEmptySlot() const;

    // Returns a copy, so editing the result leaves the button's own preset untouched.
    SoundPad::Preset preset() const { return m_preset; }
    bool isPlaying() const { return m_playing; }
    double progress() const { return m_progress; }

    // A plain public field: assigning it runs no code, so nothing reacts at that moment.
    QString tipText;

signals:
    void playRequested();
    void configRequested();
    void playPauseRequested();
    void presetModifiedByPresetBtn(SoundPad::Preset preset);

public slots:
    // Takes a preset id beside the value, unlike setPlaying, which addresses this one button
    // directly.
    void onPlaybackStateChanged(int presetId, bool isPlaying);
    void onPlaybackProgressChanged(int presetId, double ratio);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintRing();
    void showEmptySlotIcon(bool hovered);
    void elideName();
    void setHover(bool hover);

    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QWidget *m_progressRing = nullptr;
    QString m_fullName;
    bool m_playing = false;
    SoundPad::Preset m_preset;
    double m_progress = 0;
    QList<QColor> m_palette;
};
