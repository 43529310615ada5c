/*
 * Builds the sound pad's view, with volume and mute controls beside pages of preset buttons, and
 * turns what the user does into signals, saved settings and model changes. The constructor creates
 * the widgets, then restores the settings and only then connects the handlers, so restoring
 * neither saves nor emits. setModel() belongs before setPresets(), whose lists the view keeps as
 * its own copies. A pad knows only its position on the page; padRequest() turns that into a preset
 * id. The two slider handlers share m_linkCurGap, the distance that linked sliders keep.
 */
#include "soundpadwidget.h"

#include "audiomanager.h"
#include "custompresetbutton.h"
#include "levelmeter.h"
#include "slidervaluebubble.h"
#include "soundpadmodel.h"
#include "soundpadsettings.h"
#include "velmorixcustomlibrary.h"

#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using SoundPad::Preset;

namespace {

const QString kPadImages = QStringLiteral(":/new/prefix1/image/");
// The handle's side margins of -10px let it reach past the groove: 4 + 2 * 10 gives its 24px,
// which is also the slider's fixed width. placeBubble() counts on the handle height of 8px, so the
// two must change together.
const QString kSliderStyle = QStringLiteral(
    "QSlider::groove:vertical{width:4px; background:rgba(255, 255, 255, 0.12); border-radius:2px; border:none;}"
    "QSlider::handle:vertical{width:24px; height:8px; background:rgba(238, 239, 243, 1); margin:0px -10px; "
    "border-radius:2px; border:none;}");
const QString kToolTipStyle = QStringLiteral(
    "QToolTip{background-color:rgba(18, 18, 21, 0.97); color:white; font-size:12px; font-weight:400; "
    "border:1px solid rgba(255, 255, 255, 0.2); border-radius:2px;}");
// %1 takes the arrow's image; updatePresetDisplay() fills it in at each refresh.
const QString kArrowStyle = QStringLiteral(
    "QPushButton{border:none; background:transparent; image:url(%1);}");
const QString kNoticeStyle = QStringLiteral(
    "QLabel{background-color:rgba(18, 18, 21, 0.97); color:white; font-size:12px; font-weight:400; "
    "border:1px solid rgba(255, 255, 255, 0.2); border-radius:2px; padding:6px 8px;}");
constexpr int kNoticeMargin = 8;

// Each call gives a new object, and its destructor writes the changes out. In
// padSettings()->setValue(...) that happens at the end of the statement, before the handler goes
// on to emit its signal.
std::unique_ptr<QSettings> padSettings()
{
    return SoundPadSettings::open();
}

// a tool button whose icon switches with the checked state and the pointer ("active" mode)
QToolButton *toolButton(QWidget *parent, const QSize &size, const QString &off, const QString &offHover,
                        const QString &on, const QString &onHover, bool rounded = false)
{
    auto *button = new QToolButton(parent);
    // Qt uses an icon's Active pictures for a hovered tool button only when auto-raise is on;
    // without it the hover images below would not appear.
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->setFixedSize(size);
    button->setIconSize(size);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none; background:transparent; padding:0px;%1}")
                              .arg(rounded ? QStringLiteral(" border-radius:4px;") : QString())
                          + kToolTipStyle);
    QIcon icon;
    icon.addFile(kPadImages + off, size, QIcon::Normal, QIcon::Off);
    icon.addFile(kPadImages + offHover, size, QIcon::Active, QIcon::Off);
    icon.addFile(kPadImages + on, size, QIcon::Normal, QIcon::On);
    // The link button has no picture for "checked and hovered"; QIcon then falls back on one that
    // it does have.
    if (!onHover.isEmpty())
        icon.addFile(kPadImages + onHover, size, QIcon::Active, QIcon::On);
    button->setIcon(icon);
    return button;
}

QSlider *volumeSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Vertical, parent);
    slider->setFixedWidth(24);
    // setValue() clamps to this range. readSettings() and applyMixerVolumes() rely on that when
    // they read the volume back from the slider.
    slider->setRange(0, 100);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setStyleSheet(kSliderStyle);
    return slider;
}

} // namespace

DotButton::DotButton(QWidget *parent)
    : QPushButton(parent)
{
    setFixedSize(6, 6);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

// Paints the whole dot without QPushButton's own drawing. Checked is tested before hover, so the
// current page's dot stays white under the pointer.
void DotButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double diameter = 4;
    QColor color(106, 106, 113);
    if (isChecked()) {
        diameter = 6;
        color = QColor(255, 255, 255);
    } else if (underMouse()) {
        diameter = 6;
        color = QColor(148, 149, 153);
    }
    painter.setBrush(color);
    // QRectF gives the true middle, (3, 3) for the 6 by 6 button. The integer QRect::center()
    // would give (2, 2), and the 6px dot would be cut off at the left and top.
    painter.drawEllipse(QRectF(rect()).center(), diameter / 2, diameter / 2);
}

SoundPadWidget::SoundPadWidget(QWidget *parent)
    : QWidget(parent)
{
    buildTree();
    readSettings();
    connectHandlers();
    retranslateUi();
    // Stream minus chat, needed before the first linked move. The default volumes 45 and 65 give
    // -20.
    m_linkCurGap = m_streamSlider->value() - m_chatSlider->value();
}

void SoundPadWidget::buildTree()
{
    // The width is the sum of the body's parts: side panel 144, spacing 16, pad column 194. The
    // minimum height adds up the same way: title 19, spacing 11, pad column 420.
    setFixedWidth(354);
    setMinimumHeight(450);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setWindowFlag(Qt::FramelessWindowHint);
    // A QWidget subclass without its own background painting needs this attribute for the style
    // sheet's background to show.
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAcceptDrops(true);
    setStyleSheet(QStringLiteral("background-color:rgb(41, 42, 51);"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);

    auto *titleBar = new QWidget(this);
    titleBar->setFixedSize(352, 19);
    auto *titleLayout = new QHBoxLayout(titleBar);
    // The margins leave 352 - 45 - 262 = 45px for the title.
    titleLayout->setContentsMargins(45, 0, 262, 0);
    m_titleLabel = new QLabel(titleBar);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(
        QStringLiteral("color: rgba(255, 255, 255, 0.5);font-size: 14px;font-weight: 400;letter-spacing: 0px;"));
    titleLayout->addWidget(m_titleLabel, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(titleBar);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    auto *left = new QWidget(this);
    left->setFixedWidth(144);
    left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(buildSidePanel(), 1);
    // Makes the two columns match in height: the panel's minimum of 404 plus 16 equals the pad
    // column's minimum of 420.
    leftLayout->addSpacing(16);
    body->addWidget(left);
    body->addWidget(buildPadColumn());
    layout->addLayout(body, 1);

    // The bubbles, the overlay and the notice are children outside the layout, as they float over
    // the controls. placeBubble(), updateHideOverlay() and placeNotice() position them.
    m_streamBubble = new SliderValueBubble(0, this);
    m_chatBubble = new SliderValueBubble(1, this);
    m_bubbleTimer = new QTimer(this);
    // Each slider change restarts the timer, so it fires once, kBubbleHideMs after the last move.
    m_bubbleTimer->setSingleShot(true);
    m_bubbleTimer->setInterval(kBubbleHideMs);

    m_hideOverlay = new QLabel(this);
    m_hideOverlay->setStyleSheet(QStringLiteral("background-color:#80000000;"));
    m_hideOverlay->hide();

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("padNotice"));
    m_notice->setStyleSheet(kNoticeStyle);
    // placeNotice() asks the label for its height at a given width, which needs word wrap.
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Lets eventFilter() close the notice on a click.
    m_notice->installEventFilter(this);
    m_notice->hide();
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(kNoticeShowMs);
    connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);
    connect(AudioManager::instance(), &AudioManager::playbackFailed, this, &SoundPadWidget::onPlaybackFailed);
}

// The panel is returned without a parent; the layout that takes it in buildTree() gives it one.
// Only the sliders stretch: at the minimum height they get 404 - 103 - 8 - 68 = 225px.
QWidget *SoundPadWidget::buildSidePanel()
{
    auto *panel = new QWidget;
    panel->setFixedWidth(144);
    panel->setMinimumHeight(404);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("border-radius: 4px;background: rgba(53, 54, 65, 1);"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *top = new QWidget(panel);
    top->setFixedSize(144, 103);
    m_soundMuteButton = toolButton(top, {32, 32}, QStringLiteral("sound_mute.png"), QStringLiteral("sound_mute_h.png"),
                                   QStringLiteral("sound_mute_clicked.png"),
                                   QStringLiteral("sound_mute_clicked_hover.png"), true);
    m_soundMuteButton->move(12, 16);
    m_soundLabel = new QLabel(top);
    m_soundLabel->setGeometry(68, 22, 33, 19);
    m_soundLabel->setStyleSheet(QStringLiteral("color:rgba(255, 255, 255, 1); font-size:14px; font-weight:700;"));
    m_leftMeter = new LevelMeter(top);
    m_leftMeter->move(28, 60);
    m_rightMeter = new LevelMeter(top);
    m_rightMeter->move(28, 66);
    layout->addWidget(top);

    auto *sliders = new QHBoxLayout;
    // Margins, sliders and spacing fill the panel's width exactly: 41 + 24 + 14 + 24 + 41 = 144.
    sliders->setContentsMargins(41, 0, 41, 0);
    sliders->setSpacing(14);
    sliders->setAlignment(Qt::AlignHCenter);
    m_streamSlider = volumeSlider(panel);
    m_chatSlider = volumeSlider(panel);
    sliders->addWidget(m_streamSlider);
    sliders->addWidget(m_chatSlider);
    layout->addLayout(sliders, 1);
    layout->addSpacing(8);

    auto *bottom = new QWidget(panel);
    bottom->setFixedSize(144, 68);
    m_linkButton = toolButton(bottom, {32, 16}, QStringLiteral("link_d.png"), QStringLiteral("link_b.png"),
                              QStringLiteral("link_border.png"), QString());
    m_linkButton->move(56, 0);
    m_streamMuteButton = toolButton(bottom, {24, 24}, QStringLiteral("stream_click.png"),
                                    QStringLiteral("stream_click_hover.png"), QStringLiteral("stream_d.png"),
                                    QStringLiteral("stream_b.png"));
    m_streamMuteButton->move(41, 34);
    m_chatMuteButton = toolButton(bottom, {24, 24}, QStringLiteral("chat_click.png"),
                                  QStringLiteral("chat_click_hover.png"), QStringLiteral("chat_d.png"),
                                  QStringLiteral("chat_b.png"));
    m_chatMuteButton->move(79, 34);
    // while the pad is muted the two mix mutes cannot be clicked
    m_muteCover = new QWidget(bottom);
    m_muteCover->setStyleSheet(QStringLiteral("background: transparent;"));
    // Begins at the row of the mute buttons, so the link button above it (y 0 to 16) still takes
    // clicks. The cover works by catching the mouse in the buttons' place, so it has to be above
    // them in the stacking order.
    m_muteCover->setGeometry(0, 34, 144, 68 - 34);
    m_muteCover->raise();
    layout->addWidget(bottom);
    return panel;
}

QWidget *SoundPadWidget::buildPadColumn()
{
    auto *column = new QWidget;
    column->setFixedWidth(194);
    column->setMinimumHeight(420);
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    column->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(0);

    auto *padArea = new QWidget(column);
    padArea->setFixedWidth(192);
    padArea->setMinimumHeight(392);
    padArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *padLayout = new QVBoxLayout(padArea);
    padLayout->setContentsMargins(0, 0, 0, 0);
    padLayout->setSpacing(8);
    auto *firstRow = new QHBoxLayout;
    firstRow->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setContentsMargins(0, 0, 0, 0);
    AudioManager *audio = AudioManager::instance();
    // The first two pads get a row of their own, the others go two by two into the grid: k = 5
    // lands in row (5 - 2) / 2 = 1, column 1. The pads are made once and reused for every page.
    for (int k = 0; k < kPadsPerPage; ++k) {
        auto *pad = new CustomPresetButton(padArea);
        if (k < 2)
            firstRow->addWidget(pad);
        else
            grid->addWidget(pad, (k - 2) / 2, (k - 2) % 2);
        connect(audio, &AudioManager::playbackStateChanged, pad, &CustomPresetButton::onPlaybackStateChanged);
        connect(audio, &AudioManager::playbackProgressChanged, pad, &CustomPresetButton::onPlaybackProgressChanged);
        // The handlers capture the position k and not a preset, since the pad shows another preset
        // after a page change. padRequest() works out the list index at the time of the request.
        connect(pad, &CustomPresetButton::playRequested, this, [this, k] { padRequest(k, 1); });
        connect(pad, &CustomPresetButton::playPauseRequested, this, [this, k] { padRequest(k, 2); });
        connect(pad, &CustomPresetButton::configRequested, this, [this, k] { padRequest(k, 3); });
        connect(pad, &CustomPresetButton::presetModifiedByPresetBtn, this, [this, k, pad](const Preset &preset) {
            if (!m_model)
                return;
            // False here means that the pad already has a slot, and the changed preset goes to the
            // model. True means that claimSlot() has just added the slot and refreshed the pads,
            // so the sound file has to be set once more.
            if (!claimSlot(k)) {
                m_model->updatePreset(preset);
                return;
            }
            pad->setAudioFile(preset.audioFilePath); // again, onto the pad's own new slot
        });
        m_pads.append(pad);
    }
    for (int row = 0; row < 3; ++row)
        grid->setRowStretch(row, 1);
    padLayout->addLayout(firstRow);
    // Only the grid has a stretch factor, so spare height goes to its three rows in equal parts
    // and not to the first row.
    padLayout->addLayout(grid, 1);
    layout->addWidget(padArea, 1);
    layout->addSpacing(10);

    auto *paging = new QWidget(column);
    paging->setFixedSize(192, 20);
    m_prevButton = new QPushButton(paging);
    m_prevButton->setGeometry(0, 0, 20, 20);
    auto *dots = new QWidget(paging);
    dots->setGeometry(65, 7, 62, 6);
    for (int i = 0; i < kPageCount; ++i) {
        auto *dot = new DotButton(dots);
        dot->move(8 * i, 0);
        // A checkable button switches itself before it emits clicked, so a click on the current
        // page's dot has just unchecked it. setPage() checks it again through
        // updatePageIndicator().
        connect(dot, &QPushButton::clicked, this, [this, i] { setPage(i); });
        m_dots.append(dot);
    }
    m_pageLabel = new QLabel(paging);
    m_pageLabel->setGeometry(135, 0, 21, 19);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    // updatePageIndicator() colours the two numbers with span tags.
    m_pageLabel->setTextFormat(Qt::RichText);
    m_pageLabel->setStyleSheet(QStringLiteral("font-size: 14px;"));
    m_nextButton = new QPushButton(paging);
    m_nextButton->setGeometry(172, 0, 20, 20);
    for (QPushButton *arrow : {m_prevButton, m_nextButton})
        arrow->setCursor(Qt::PointingHandCursor);
    connect(m_prevButton, &QPushButton::clicked, this, [this] {
        if (m_localPage > 0)
            setPage(m_localPage - 1);
    });
    connect(m_nextButton, &QPushButton::clicked, this, [this] {
        if (m_localPage < kPageCount - 1)
            setPage(m_localPage + 1);
    });
    layout->addWidget(paging);
    return column;
}

// The volume members are read back from the sliders and not from the file, so a stored 130 becomes
// 100 in both places. The defaults given here apply when a key is absent.
void SoundPadWidget::readSettings()
{
    const std::unique_ptr<QSettings> settings = padSettings();
    m_streamSlider->setValue(settings->value(SoundPadSettings::kStreamVolume, 45).toInt());
    m_chatSlider->setValue(settings->value(SoundPadSettings::kChatVolume, 65).toInt());
    m_streamVolume = m_streamSlider->value();
    m_chatVolume = m_chatSlider->value();
    m_linkOn = settings->value(SoundPadSettings::kVolumeLink, true).toBool();
    m_linkButton->setChecked(m_linkOn);
    m_streamStatus = settings->value(SoundPadSettings::kStreamMute, false).toBool();
    m_streamMuteButton->setChecked(m_streamStatus);
    m_chatStatus = settings->value(SoundPadSettings::kChatMute, false).toBool();
    m_chatMuteButton->setChecked(m_chatStatus);
    m_soundMute = settings->value(SoundPadSettings::kSoundMute, false).toBool();
    m_soundMuteButton->setChecked(m_soundMute);
    // The pad can start out muted, and onSoundMuteToggled() runs only for later changes, so the
    // cover gets its first state here.
    m_muteCover->setVisible(m_soundMute);
    updateButtonToolTips();
}

void SoundPadWidget::connectHandlers()
{
    connect(m_streamSlider, &QSlider::valueChanged, this, &SoundPadWidget::onStreamSliderChanged);
    connect(m_chatSlider, &QSlider::valueChanged, this, &SoundPadWidget::onChatSliderChanged);
    connect(m_linkButton, &QToolButton::toggled, this, &SoundPadWidget::onVolumeLinkToggled);
    connect(m_soundMuteButton, &QToolButton::toggled, this, &SoundPadWidget::onSoundMuteToggled);
    connect(m_streamMuteButton, &QToolButton::toggled, this, &SoundPadWidget::onStreamMuteToggled);
    connect(m_chatMuteButton, &QToolButton::toggled, this, &SoundPadWidget::onChatMuteToggled);
    for (QSlider *slider : {m_streamSlider, m_chatSlider}) {
        slider->installEventFilter(this);
        // The end of a drag hides the bubble at once instead of waiting for the timer. With the
        // link on, the drag has shown both bubbles, so both go.
        connect(slider, &QSlider::sliderReleased, this, [this, slider] {
            m_bubbleTimer->stop();
            (slider == m_streamSlider ? m_streamBubble : m_chatBubble)->hide();
            if (m_linkOn)
                (slider == m_streamSlider ? m_chatBubble : m_streamBubble)->hide();
        });
    }
    connect(m_bubbleTimer, &QTimer::timeout, this, [this] {
        // While a handle is held the bubbles stay, even if it has not moved for the whole
        // interval; the release handler above hides them then.
        if (!m_streamSlider->isSliderDown() && !m_chatSlider->isSliderDown()) {
            m_streamBubble->hide();
            m_chatBubble->hide();
        }
    });
    // Gives the dots and the page label a state before the first setPresets().
    updatePageIndicator();
}

// Only keeps the pointer; the pads change at the next setPresets() or setPage(). Without a model
// the pads get a fixed icon, changes made on a pad are dropped and no slot can be claimed.
void SoundPadWidget::setModel(SoundPadModel *model)
{
    m_model = model;
}

// Replaces both copies and stays on the current page. The names are translated before
// updatePresetDisplay(), so that the presets handed to the pads carry the shown names too.
void SoundPadWidget::setPresets(const QList<Preset> &localPresets, const QList<Preset> &devicePresets)
{
    qDebug() << "SoundPadWidget 重新更新了预设！";
    m_localPresets = localPresets;
    m_devicePresets = devicePresets;
    // the language may have been set before this view existed
    translateBuiltInNames();
    updatePresetDisplay();
    updatePageIndicator();
}

void SoundPadWidget::setHideStatus(bool hidden)
{
    m_hidden = hidden;
    updateHideOverlay();
    update();
}

// Takes over volumes and link state that were set elsewhere. The sliders are blocked because their
// handlers would emit the volumes again and, with the link on, let the first slider shift the
// second; so the volumes are saved here. The link button is not blocked: a change of state runs
// onVolumeLinkToggled(), which saves and emits it.
void SoundPadWidget::applyMixerVolumes(int streamVolume, int chatVolume, bool linked)
{
    {
        const QSignalBlocker streamBlocker(m_streamSlider);
        const QSignalBlocker chatBlocker(m_chatSlider);
        m_streamSlider->setValue(streamVolume);
        m_chatSlider->setValue(chatVolume);
    }
    m_streamVolume = m_streamSlider->value();
    m_chatVolume = m_chatSlider->value();
    const std::unique_ptr<QSettings> settings = padSettings();
    settings->setValue(SoundPadSettings::kStreamVolume, m_streamVolume);
    settings->setValue(SoundPadSettings::kChatVolume, m_chatVolume);
    if (m_linkButton->isChecked() != linked)
        m_linkButton->setChecked(linked);
    // Comes last and in every case: when the link state is unchanged, onVolumeLinkToggled() does
    // not run, and the next linked move would use the old distance.
    m_linkCurGap = m_streamVolume - m_chatVolume;
}

const QList<Preset> &SoundPadWidget::shownList() const
{
    return m_showingLocal ? m_localPresets : m_devicePresets;
}

// A pad past the end of a short list shows an empty slot that is in no list: with a model, it
// gets a slot of its own (the list is filled up to it) and shows it. False when the pad already
// had its slot.
bool SoundPadWidget::claimSlot(int k)
{
    // Pages and pads count from 0: with 8 pads a page, pad 3 on page 2 is index 2 * 8 + 3 = 19,
    // which is past the end of a list of 19 presets. Without a model the result is also false, and
    // nothing is added.
    const int index = m_localPage * kPadsPerPage + k;
    if (!m_model || index < shownList().size())
        return false;
    m_model->presetForSlot(index);
    // The view works on copies, so it has to fetch the grown list before padRequest() can find the
    // new slot's id in it.
    setPresets(m_model->localPresets(), m_model->devicePresets());
    return true;
}

// which is 1 for play, 2 for pause or play and 3 for edit. The first two are ignored on a pad past
// the end of the list. An edit always goes out, with id -1 if the pad still has no slot.
void SoundPadWidget::padRequest(int k, int which)
{
    if (which == 3)
        claimSlot(k); // an edit may give the pad a sound
    // Read after claimSlot(), which may have made the list longer.
    const QList<Preset> &list = shownList();
    const int index = m_localPage * kPadsPerPage + k;
    const bool inList = index < list.size();
    if (which == 1 && inList)
        emit presetPlayRequested(list[index].id, m_showingLocal);
    else if (which == 2 && inList)
        emit presetPausePlayRequested(list[index].id, m_showingLocal);
    else if (which == 3)
        emit presetConfigRequested(inList ? list[index].id : -1, m_showingLocal);
}

// Both volumes are saved because a linked move changes both. With the link on, the chat volume is
// emitted before the stream volume.
void SoundPadWidget::onStreamSliderChanged(int value)
{
    showStreamBubble();
    m_bubbleTimer->start();
    if (m_linkOn) {
        // Keeps stream minus chat at the gap, within 0 to 100. With a gap of -20, stream 90 asks
        // for chat 110 and gets 100. The gap itself stays -20, so going back to stream 70 gives
        // chat 90 again.
        const int chat = qBound(0, value - m_linkCurGap, 100);
        // Unblocked, the chat slider would run onChatSliderChanged() and pull the stream slider
        // back: chat 100 with a gap of -20 asks for stream 80 while the user is at 90. As that
        // handler does not run, chatVolumeChanged is emitted here.
        const QSignalBlocker blocker(m_chatSlider);
        m_chatSlider->setValue(chat);
        m_chatVolume = chat;
        emit chatVolumeChanged(chat);
        // Has to follow setValue(), since the bubble takes its number and its height from the
        // slider.
        showChatBubble();
    }
    m_streamVolume = value;
    const std::unique_ptr<QSettings> settings = padSettings();
    settings->setValue(SoundPadSettings::kStreamVolume, m_streamVolume);
    settings->setValue(SoundPadSettings::kChatVolume, m_chatVolume);
    qDebug() << "streamSlider current value is: " << value;
    emit streamVolumeChanged(value);
}

// The mirror image of onStreamSliderChanged(): the gap is added instead of subtracted, and the
// stream slider is the one that follows.
void SoundPadWidget::onChatSliderChanged(int value)
{
    qDebug() << "current linkCurGap is: " << m_linkCurGap;
    showChatBubble();
    m_bubbleTimer->start();
    if (m_linkOn) {
        const int target = value + m_linkCurGap;
        qDebug() << "targetStreamVolume is: " << target;
        // With a gap of -20, chat 10 asks for stream -10 and gets 0. The gap is kept, so chat 30
        // brings stream to 10.
        const int stream = qBound(0, target, 100);
        qDebug() << "newStreamVolume is: " << stream;
        const QSignalBlocker blocker(m_streamSlider);
        m_streamSlider->setValue(stream);
        m_streamVolume = stream;
        emit streamVolumeChanged(stream);
        showStreamBubble();
    }
    m_chatVolume = value;
    const std::unique_ptr<QSettings> settings = padSettings();
    settings->setValue(SoundPadSettings::kChatVolume, m_chatVolume);
    settings->setValue(SoundPadSettings::kStreamVolume, m_streamVolume);
    qDebug() << "chatSlider current value is: " << value;
    emit chatVolumeChanged(value);
}

// Runs for a click and for a change made by applyMixerVolumes() alike. m_linkOn is set before the
// tool tips are renewed, because they are chosen by it.
void SoundPadWidget::onVolumeLinkToggled(bool checked)
{
    qDebug() << "当前的音量联动按钮的状态是：" << (checked ? "开" : "关");
    padSettings()->setValue(SoundPadSettings::kVolumeLink, checked);
    m_linkOn = checked;
    updateButtonToolTips();
    // The sliders move independently while the link is off, so the distance is measured anew each
    // time it goes on: stream 70 and chat 40 give 30, which later moves keep.
    if (checked)
        m_linkCurGap = m_streamSlider->value() - m_chatSlider->value();
    emit volumeLinkStatusChanged(checked);
}

// The stream and chat mutes keep their own states while the whole pad is muted; here they are only
// covered against clicks.
void SoundPadWidget::onSoundMuteToggled(bool checked)
{
    m_soundMute = checked;
    updateButtonToolTips();
    m_muteCover->setVisible(checked);
    if (checked)
        m_muteCover->raise();
    qDebug() << "当前的sound mute按钮的状态是：" << (checked ? "静音" : "不静音");
    padSettings()->setValue(SoundPadSettings::kSoundMute, checked);
    emit muteStatusChanged(checked);
}

void SoundPadWidget::onStreamMuteToggled(bool checked)
{
    qDebug() << "当前的stream按钮的状态是：" << (checked ? "静音" : "不静音");
    m_streamStatus = checked;
    updateButtonToolTips();
    padSettings()->setValue(SoundPadSettings::kStreamMute, checked);
    // The mute of the whole pad comes first: a toggle made while it is on is kept and saved, but
    // not emitted.
    if (!m_soundMute)
        emit streamStatusChanged(checked);
}

void SoundPadWidget::onChatMuteToggled(bool checked)
{
    qDebug() << "当前的chat按钮的状态是：" << (checked ? "静音" : "不静音");
    m_chatStatus = checked;
    updateButtonToolTips();
    padSettings()->setValue(SoundPadSettings::kChatMute, checked);
    // The same rule as in onStreamMuteToggled(), for the chat mix.
    if (!m_soundMute)
        emit chatStatusChanged(checked);
}

// Each tip names what a click will do, not the present state, so a muted pad offers to unmute. The
// state members must be up to date before the call.
void SoundPadWidget::updateButtonToolTips()
{
    m_soundMuteButton->setToolTip(m_soundMute ? tr("取消静音") : tr("静音"));
    m_linkButton->setToolTip(m_linkOn ? tr("取消联动") : tr("联动"));
    m_streamMuteButton->setToolTip(m_streamStatus ? tr("取消静音") : tr("静音"));
    m_chatMuteButton->setToolTip(m_chatStatus ? tr("取消静音") : tr("静音"));
}

// Puts the bubble level with the middle of the slider's handle, 4px to the left or right of the
// slider.
void SoundPadWidget::placeBubble(SliderValueBubble *bubble, QSlider *slider, bool left)
{
    bubble->setValue(slider->value());
    // The maximum is at the top, so the value is mirrored first. The handle is 8px high and
    // therefore travels over height - 8. Value 75 on a slider 208px high becomes 25 of 100 over
    // 200px, so y is 50; the + 4 further down leads to the handle's middle at 54.
    const int y = QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(),
                                                  slider->maximum() + slider->minimum() - slider->value(),
                                                  slider->height() - 8);
    // The slider lies inside the side panel while the bubble is a child of this widget, so the
    // corner has to be converted to this widget's coordinates.
    const QPoint corner = slider->mapTo(this, QPoint(0, 0));
    const int x = left ? corner.x() - bubble->width() - 4 : corner.x() + slider->width() + 4;
    bubble->move(x, corner.y() + y - bubble->height() / 2 + 4);
    bubble->show();
    bubble->raise();
}

void SoundPadWidget::showStreamBubble()
{
    placeBubble(m_streamBubble, m_streamSlider, true);
}

void SoundPadWidget::showChatBubble()
{
    placeBubble(m_chatBubble, m_chatSlider, false);
}

// Slider events are only watched and still reach the slider. A press on the notice closes it and
// goes no further.
bool SoundPadWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_notice && event->type() == QEvent::MouseButtonPress) {
        m_noticeTimer->stop();
        m_notice->hide();
        return true;
    }
    if (watched == m_streamSlider || watched == m_chatSlider) {
        const bool stream = watched == m_streamSlider;
        QSlider *slider = stream ? m_streamSlider : m_chatSlider;
        QSlider *other = stream ? m_chatSlider : m_streamSlider;
        // Hovering shows the value without starting the timer. On leaving, a handle that is still
        // held keeps its bubble until the release. With the link on, the other bubble goes too,
        // unless its own handle is held.
        if (event->type() == QEvent::Enter) {
            stream ? showStreamBubble() : showChatBubble();
        } else if (event->type() == QEvent::Leave && !slider->isSliderDown()) {
            (stream ? m_streamBubble : m_chatBubble)->hide();
            if (m_linkOn && !other->isSliderDown())
                (stream ? m_chatBubble : m_streamBubble)->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Does not check the range: the dots and arrows pass only 0 to kPageCount - 1, and a new caller
// has to do the same.
void SoundPadWidget::setPage(int page)
{
    m_localPage = page;
    updatePresetDisplay();
    updatePageIndicator();
}

// Loads the current page into the fixed set of pads and sets the arrows for the first and last
// page. It has to run after each change of the page or of the lists, since the pads hold what they
// were last given.
void SoundPadWidget::updatePresetDisplay()
{
    const QList<Preset> &list = shownList();
    const int start = m_localPage * kPadsPerPage;
    qDebug() << "updatePresetDisplay: presets" << list.size() << "page" << m_localPage << "start" << start;
    AudioManager *audio = AudioManager::instance();
    for (int k = 0; k < kPadsPerPage; ++k) {
        const int index = start + k;
        // past the end of a short list a pad shows an empty slot, not an earlier page's preset
        const Preset preset = index < list.size() ? list[index] : Preset();
        CustomPresetButton *pad = m_pads[k];
        pad->setName(preset.name);
        pad->setEnabled(true);
        pad->setPreset(preset);
        // Until now the pad may have shown another preset, so progress and playing state are
        // fetched again by id. That way a sound started on one page is shown correctly after
        // paging away and back.
        pad->setProgress(audio->presetProgress(preset.id));
        pad->setPlaying(audio->isPresetPlaying(preset.id));
        if (m_model) {
            pad->setIcon(m_model->iconForColor(preset.color).pixmap(32, 32, QIcon::Normal, QIcon::Off));
        } else {
            pad->setIcon(QPixmap(kPadImages + QStringLiteral("blue.png")));
            qDebug() << "SoundPadWidget's m_model is nullptr.";
        }
    }
    for (CustomPresetButton *pad : std::as_const(m_pads))
        pad->setVisible(true);
    const bool hasPrev = m_localPage > 0;
    const bool hasNext = m_localPage < kPageCount - 1;
    m_prevButton->setEnabled(hasPrev);
    m_prevButton->setStyleSheet(kArrowStyle.arg(kPadImages + (hasPrev ? "prev_b.png" : "prev_d.png")));
    m_nextButton->setEnabled(hasNext);
    m_nextButton->setStyleSheet(kArrowStyle.arg(kPadImages + (hasNext ? "next_b.png" : "next_d.png")));
}

// Pages count from 0 in the code and from 1 on the label.
void SoundPadWidget::updatePageIndicator()
{
    // setChecked() does not emit clicked, so this does not lead back into setPage().
    for (int i = 0; i < m_dots.size(); ++i)
        m_dots[i]->setChecked(i == m_localPage);
    m_pageLabel->setText(QStringLiteral("<span style='color: rgba(255,255,255,0.95)'>%1</span>"
                                        "<span style='color: rgba(255,255,255,0.45)'>/%2</span>")
                             .arg(m_localPage + 1)
                             .arg(kPageCount));
}

// No layout sizes the overlay, so it is fitted to the widget here, also after each resize. Raised
// to the top it catches the mouse as well, and the controls beneath cannot be clicked.
void SoundPadWidget::updateHideOverlay()
{
    m_hideOverlay->setGeometry(rect());
    if (m_hidden) {
        m_hideOverlay->show();
        m_hideOverlay->raise();
    } else {
        m_hideOverlay->hide();
    }
    m_hideOverlay->update();
}

// There is one notice at a time: a new text replaces the old one and gets the full time. The text
// is set before placeNotice(), which works out the height from it.
void SoundPadWidget::showNotice(const QString &text)
{
    qDebug() << "[SoundPadWidget] notice:" << text;
    m_notice->setText(text);
    placeNotice();
    m_notice->show();
    m_notice->raise();
    // the time runs from when the user can see it
    if (isVisible())
        m_noticeTimer->start();
    else
        m_noticeTimer->stop();
}

void SoundPadWidget::showPresetsResetNotice(const QString &keptAs)
{
    showNotice(tr("预设文件已损坏，已恢复默认预设；原文件另存为 %1。").arg(keptAs));
}

// Searches the local list only. A preset without a name is called by its file name; if the id is
// not in the list, both texts stay empty.
void SoundPadWidget::onPlaybackFailed(int presetId, AudioManager::Failure failure)
{
    QString name;
    QString file;
    for (const Preset &preset : std::as_const(m_localPresets)) {
        if (preset.id == presetId) {
            file = QFileInfo(preset.audioFilePath).fileName();
            name = preset.name.isEmpty() ? file : preset.name;
            break;
        }
    }
    // Every failure other than FileMissing gets the second text. arg(name, file) fills both places
    // in one pass, so a "%2" inside a preset's name is not replaced by the file.
    if (failure == AudioManager::Failure::FileMissing)
        showNotice(tr("无法播放“%1”：找不到音频文件“%2”，它可能已被移动或删除。").arg(name, file));
    else
        showNotice(tr("无法播放“%1”：它不是可以解码的音频文件。").arg(name));
}

// Keeps the notice at the bottom edge, so longer texts grow upwards. The widget's width of 354
// leaves 354 - 2 * 8 = 338px for it.
void SoundPadWidget::placeNotice()
{
    const int width = this->width() - 2 * kNoticeMargin;
    const int height = m_notice->heightForWidth(width);
    m_notice->setGeometry(kNoticeMargin, this->height() - height - kNoticeMargin, width, height);
}

void SoundPadWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateHideOverlay();
    placeNotice();
}

void SoundPadWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // showNotice() leaves the timer stopped while the view is hidden, so the time of such a notice
    // starts here. A timer that is already running is not started again.
    if (m_notice->isVisibleTo(this) && !m_noticeTimer->isActive())
        m_noticeTimer->start();
    // The zero timer runs after control has returned to the event loop, so the overlay is fitted
    // once the widget is shown. With this as its context, the call is dropped if the widget is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        updateHideOverlay();
        update();
    });
}

// Qt sends LanguageChange when a translator is installed or removed; the constructor calls
// retranslateUi() itself for the first texts.
void SoundPadWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void SoundPadWidget::retranslateUi()
{
    // Any language other than Chinese is treated as English.
    const bool english = VelmorixCustomLibrary::getCurrentLanguage() != VelmorixCustomLibrary::Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (english ? "English" : "Chinese");
    qDebug() << "#####SoundPadWidget::retranslateUi() called!!!" << tr("音效");
    m_titleLabel->setText(tr("音效"));
    m_soundLabel->setText(tr("音效"));
    // The label is placed by hand, so its box has to fit the word: 49px wide for English, 33px for
    // Chinese.
    m_soundLabel->setGeometry(english ? QRect(65, 22, 49, 21) : QRect(68, 22, 33, 19));
    for (CustomPresetButton *pad : std::as_const(m_pads)) {
        pad->tipText = tr("右键编辑");
        pad->setToolTip(pad->tipText);
    }
    updateButtonToolTips();
    translateBuiltInNames();
}

// Built-in presets the user has not renamed show in the current language; the model keeps the
// shown name (it saves built-in names in their source form).
void SoundPadWidget::translateBuiltInNames()
{
    const bool english = VelmorixCustomLibrary::getCurrentLanguage() != VelmorixCustomLibrary::Chinese;
    const int start = m_localPage * kPadsPerPage;
    for (int i = 0; i < m_localPresets.size(); ++i) {
        Preset &preset = m_localPresets[i];
        if (!preset.isBuiltIn)
            continue;
        // A name changes only if it equals a built-in sound's name in the other language exactly;
        // other names match no entry and stay. A second run in the same language changes nothing,
        // so it can follow each setPresets() and each language change.
        for (const SoundPadModel::BuiltInSound &sound : SoundPadModel::builtInSounds()) {
            if (!english && preset.name == sound.name)
                preset.name = sound.chineseName;
            else if (english && preset.name == sound.chineseName)
                preset.name = sound.name;
        }
        // Keeps the model's list in step with the view's copy; otherwise the next lists taken from
        // the model could bring back the names of the other language.
        if (m_model)
            m_model->renamePreset(preset.id, preset.name);
        // Only presets of the current page have a pad now, at position i - start. Those of other
        // pages get their names from updatePresetDisplay() when their page is opened.
        if (m_showingLocal && i >= start && i < start + kPadsPerPage)
            m_pads[i - start]->setName(preset.name);
    }
}
