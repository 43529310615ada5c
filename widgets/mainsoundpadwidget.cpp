/*
 * Builds the sound pad's model, view and controller, then stands between them and the embedding
 * application. View signals are forwarded outwards, while the setters reach inwards to the view's
 * own sliders, buttons and meters. Saved mute and link states are announced once the event loop
 * runs. File drags share one piece of state, m_dragTarget: enter and move set it and mark the pad,
 * leave clears it, and drop uses it to decide which pad receives the file.
 */
#include "mainsoundpadwidget.h"

#include "audiomanager.h"
#include "confirmdialog.h"
#include "custompresetbutton.h"
#include "labeltextfit.h"
#include "levelmeter.h"
#include "soundpadcontroller.h"
#include "soundpadmodel.h"
#include "soundpadsettings.h"
#include "soundpadwidget.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace VelmorixCustomLibrary {

namespace {

// Lower case and without the dot, to match what dropEvent looks up: "Take.1.WAV" gives the suffix
// "wav".
const QStringList kAudioSuffixes = {QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("flac"),
                                    QStringLiteral("m4a"), QStringLiteral("bwf"), QStringLiteral("aac")};

// The cast also accepts subclasses; the name comparison accepts only that exact class name, for
// objects the cast does not recognise. findBtn relies on this answer for its static_cast.
bool isPad(const QWidget *widget)
{
    return qobject_cast<const CustomPresetButton *>(widget)
        || qstrcmp(widget->metaObject()->className(), "CustomPresetButton") == 0;
}

// The pad the widget belongs to: itself, or one of its five nearest ancestors below the view.
CustomPresetButton *findBtn(QWidget *widget, const QWidget *view)
{
    // childAt returns null where the view has no child, so this is the normal result for a point
    // outside it.
    if (!widget) {
        qDebug() << "  [findBtn] no widget";
        return nullptr;
    }
    qDebug() << "  [findBtn] widget" << widget->metaObject()->className();
    if (isPad(widget))
        return static_cast<CustomPresetButton *>(widget);
    QWidget *ancestor = widget->parentWidget();
    // The view itself is never tested. A label inside a frame inside a pad is resolved at level 1:
    // level 0 is the frame, level 1 the pad.
    for (int level = 0; level < 5 && ancestor && ancestor != view; ++level) {
        qDebug() << "  [findBtn] ancestor" << level << ancestor->metaObject()->className();
        if (isPad(ancestor))
            return static_cast<CustomPresetButton *>(ancestor);
        ancestor = ancestor->parentWidget();
    }
    qDebug() << "  [findBtn] no pad";
    return nullptr;
}

// "draging" selects the pad's dashed frame in its style sheet
void markPad(CustomPresetButton *pad, bool marked)
{
    // Callers pass m_dragTarget unchecked; it is null between pads and after the pad has been
    // destroyed.
    if (!pad)
        return;
    pad->setProperty("draging", marked);
    // Style sheet rules that select on a property are not evaluated again when it changes, so
    // without this unpolish and polish the frame would keep its old look.
    pad->style()->unpolish(pad);
    pad->style()->polish(pad);
    pad->update();
}

// a checkable control set as a click would: the toggled handler runs only on a change
void setChecked(QToolButton *button, bool checked)
{
    if (button->isChecked() != checked)
        button->setChecked(checked);
}

} // namespace

MainSoundPadWidget::MainSoundPadWidget(QWidget *parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Must come before the connections below, which need m_view to exist.
    setSoundPadWidget();
    LabelTextFit::keepFitted(this);

    connect(m_view, &SoundPadWidget::streamVolumeChanged, this, &MainSoundPadWidget::streamVolumeChanged);
    connect(m_view, &SoundPadWidget::chatVolumeChanged, this, &MainSoundPadWidget::chatVolumeChanged);
    connect(m_view, &SoundPadWidget::muteStatusChanged, this, &MainSoundPadWidget::muteStatusChanged);
    connect(m_view, &SoundPadWidget::streamStatusChanged, this, &MainSoundPadWidget::streamStatusChanged);
    connect(m_view, &SoundPadWidget::chatStatusChanged, this, &MainSoundPadWidget::chatStatusChanged);
    connect(m_view, &SoundPadWidget::volumeLinkStatusChanged, this, &MainSoundPadWidget::volumeLinkStatusChanged);

    // after the main application has made its connections: bring the mixer in line with the
    // saved mute and link states
    QTimer::singleShot(0, this, &MainSoundPadWidget::restoreSavedStates);
}

MainSoundPadWidget::~MainSoundPadWidget() = default;

// Run once, from the constructor. Another call would create a new trio and replace the pointers,
// while the forwarded signals stayed connected to the earlier view.
void MainSoundPadWidget::setSoundPadWidget()
{
    qDebug() << "开始创建SoundPad MVC组件...";
    m_model = new SoundPadModel(this);
    qDebug() << "Model创建成功，预设数量：" << "Local = " << m_model->localPresets().size()
             << "Device = " << m_model->devicePresets().size();
    m_view = new SoundPadWidget(this);
    m_layout->addWidget(m_view, 0, Qt::AlignHCenter);
    m_view->setModel(m_model);
    qDebug() << "View创建成功!";
    m_controller = new SoundPadController(m_model, m_view, this);
    qDebug() << "Controller创建成功！";
    qDebug() << "SoundPad MVC组件创建完成！";
}

// Emits this widget's signals directly instead of setting the buttons, so listeners hear all four
// states even when nothing differs from the view. With nothing saved they receive false, false,
// false and, for the link, true.
void MainSoundPadWidget::restoreSavedStates()
{
    const std::unique_ptr<QSettings> settings = SoundPadSettings::open();
    const bool soundMute = settings->value(SoundPadSettings::kSoundMute, false).toBool();
    const bool streamMute = settings->value(SoundPadSettings::kStreamMute, false).toBool();
    const bool chatMute = settings->value(SoundPadSettings::kChatMute, false).toBool();
    const bool linked = settings->value(SoundPadSettings::kVolumeLink, true).toBool();
    emit muteStatusChanged(soundMute);
    emit streamStatusChanged(streamMute);
    emit chatStatusChanged(chatMute);
    emit volumeLinkStatusChanged(linked);
}

// Goes through the slider, which clamps the value to its range and reports no change when the
// value is already set.
void MainSoundPadWidget::setStreamVolume(int value)
{
    m_view->streamSlider()->setValue(value);
}

void MainSoundPadWidget::setChatVolume(int value)
{
    m_view->chatSlider()->setValue(value);
}

void MainSoundPadWidget::setStreamStatus(bool muted)
{
    setChecked(m_view->streamMuteButton(), muted);
}

void MainSoundPadWidget::setChatStatus(bool muted)
{
    setChecked(m_view->chatMuteButton(), muted);
}

void MainSoundPadWidget::setSoundMuteStatus(bool muted)
{
    setChecked(m_view->soundMuteButton(), muted);
}

void MainSoundPadWidget::setVolumeLinkStatus(bool linked)
{
    setChecked(m_view->linkButton(), linked);
}

void MainSoundPadWidget::applyMixerVolumes(int streamVolume, int chatVolume, bool linked)
{
    m_view->applyMixerVolumes(streamVolume, chatVolume, linked);
}

void MainSoundPadWidget::setLeftLevel(double level)
{
    m_view->leftMeter()->setLevel(level);
}

void MainSoundPadWidget::setRightLevel(double level)
{
    m_view->rightMeter()->setLevel(level);
}

void MainSoundPadWidget::setSoundPadHideStatus(bool hidden)
{
    m_view->setHideStatus(hidden);
}

// Only remembers the object; Qt's real parent is not changed. Null is ignored, so an earlier
// object stays until it is destroyed, when the QPointer turns null.
void MainSoundPadWidget::setParentWidget(QObject *object)
{
    qDebug() << "$#####obj: " << object;
    if (object)
        m_parentWidget = object;
}

QObject *MainSoundPadWidget::getParentObject() const
{
    qDebug() << "MainSoundPadWidget parent object:" << m_parentWidget.data();
    return m_parentWidget;
}

// Null when no object was set, when it has been destroyed, or when it is not a widget;
// getParentObject still returns it in the last case.
QWidget *MainSoundPadWidget::getParentWidget() const
{
    QWidget *widget = qobject_cast<QWidget *>(m_parentWidget.data());
    qDebug() << "MainSoundPadWidget parent widget:" << widget;
    return widget;
}

void MainSoundPadWidget::refreshAudioDevice()
{
    AudioManager::instance()->requestDeviceScan();
    setLeftLevel(0);
    setRightLevel(0);
}

void MainSoundPadWidget::endCurrentState()
{
    m_controller->endCurrentState();
    setLeftLevel(0);
    setRightLevel(0);
}

// The view is centred, so positions must be mapped first: with the view 100 pixels in from the
// left, x = 150 here is x = 50 there. childAt yields the innermost child, from which findBtn
// climbs to the pad.
CustomPresetButton *MainSoundPadWidget::padAt(const QPoint &pos) const
{
    return findBtn(m_view->childAt(m_view->mapFrom(this, pos)), m_view);
}

void MainSoundPadWidget::dragEnterEvent(QDragEnterEvent *event)
{
    if (!m_view) {
        event->ignore();
        return;
    }
    // Accepted even away from pads, because Qt sends no move events after a refused enter. What is
    // being dragged is checked only in dropEvent.
    event->acceptProposedAction();
    CustomPresetButton *pad = padAt(event->position().toPoint());
    m_dragTarget = pad;
    if (pad) {
        markPad(pad, true);
        AudioManager::instance()->stopAll();
    }
}

void MainSoundPadWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_view) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    CustomPresetButton *pad = padAt(event->position().toPoint());
    // Moves within one pad, or within a gap, end here, so restyling and stopAll do not run for
    // every mouse step.
    if (pad == m_dragTarget)
        return;
    // The old pad is unmarked before the new one is marked, keeping at most one frame lit. Going
    // from pad A over a gap to pad B clears A at the gap and lights B afterwards.
    markPad(m_dragTarget, false);
    if (pad) {
        markPad(pad, true);
        AudioManager::instance()->stopAll();
    }
    m_dragTarget = pad;
}

// Qt sends either a leave or a drop, so both handlers clear the mark and the target.
void MainSoundPadWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    markPad(m_dragTarget, false);
    m_dragTarget = nullptr;
    event->accept();
}

void MainSoundPadWidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data) {
        qDebug() << "dropEvent: hasUrls" << data->hasUrls() << "formats" << data->formats();
        for (const QUrl &url : data->urls())
            qDebug() << "  url" << url << "local" << url.isLocalFile() << url.toLocalFile();
    } else {
        qDebug() << "ERROR: event->mimeData() is NULL!";
    }

    // The pad is the one last highlighted, not looked up again from the drop position. The local
    // QPointer keeps track of it after the member is cleared and turns null if the pad is
    // destroyed.
    QPointer<CustomPresetButton> pad = m_dragTarget;
    m_dragTarget = nullptr;
    if (!pad) {
        event->ignore();
        return;
    }
    markPad(pad, false);
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    // Only the first URL counts; further files in the same drop are ignored. The empty test must
    // precede first().
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        event->ignore();
        return;
    }
    const QString path = urls.first().toLocalFile();
    const QFileInfo file(path);
    // isFile turns away folders, even one named "loops.wav".
    if (!file.exists() || !file.isFile()) {
        event->ignore();
        return;
    }
    if (!kAudioSuffixes.contains(file.suffix().toLower())) {
        qDebug() << "  -> Not an audio file";
        event->ignore();
        return;
    }
    // An empty pad takes the file at once; replacing an existing one needs the user's consent.
    if (!pad->preset().audioFilePath.isEmpty()) {
        ConfirmDialog confirm(this);
        // exec runs its own event loop, during which the pad may be destroyed, so it is tested
        // again afterwards.
        if (confirm.exec() != QDialog::Accepted || !pad) {
            event->ignore();
            return;
        }
    }
    pad->setAudioFile(path);
    // Reached only once the pad has been given the file; each earlier exit ignores the event
    // instead.
    event->acceptProposedAction();
}

} // namespace VelmorixCustomLibrary
