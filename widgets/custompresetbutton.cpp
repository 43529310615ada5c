/*
 * Shows one pad with icon, name and progress ring, and turns mouse presses into signals. It plays
 * nothing itself: playback state and progress come in through two slots that pick out this pad's
 * preset id. The ring is a plain child widget, painted from the event filter according to
 * m_playing, m_progress and the preset. The stored preset also decides what a press asks for and
 * whether the pad counts as empty.
 */
#include "custompresetbutton.h"

#include "soundpadmodel.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QStyle>
#include <QToolTip>

namespace {

const QString kButtonStyle = QStringLiteral(
    "CustomPresetButton{border: none; border-radius: 4px; background-color: rgb(20, 21, 27);}"
    "CustomPresetButton:hover{background-color: rgb(20, 21, 27);}"
    "CustomPresetButton[playing=\"true\"]{border: 2px solid rgba(186, 186, 189, 1);}"
    "CustomPresetButton[draging=\"true\"]{border: 2px dashed rgba(156, 156, 160, 1);}"
    "QToolTip{background-color: rgba(18, 18, 21, 0.97); color: white; font-size: 12px; font-weight: 400; "
    "border: 1px solid rgba(255, 255, 255, 0.2); border-radius: 2px;}");
const QString kTextStyle = QStringLiteral(
    "QLabel#presetText{background: transparent; color: rgba(255, 255, 255, 0.7); font-size: 14px; font-weight: 400;}"
    "QLabel#presetText[hover=\"true\"]{color: rgba(255, 255, 255, 1);}");
const QColor kRingFill(80, 80, 90, 220);

// Selectors such as [playing="true"] are matched when a widget is polished. After a property
// changes, the style has to be taken off and applied again, or the old look stays.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

CustomPresetButton::CustomPresetButton(QWidget *parent)
    : QPushButton(parent)
    , m_palette(SoundPadModel::paletteColors())
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kSize, kSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setDefault(false);
    setAutoDefault(false);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAcceptDrops(true);
    setStyleSheet(kButtonStyle);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setGeometry(30, 24, 32, 32);
    m_iconLabel->setStyleSheet(QStringLiteral("background: transparent;"));
    m_textLabel = new QLabel(QStringLiteral("测试testffff"), this);
    m_textLabel->setObjectName(QStringLiteral("presetText"));
    m_textLabel->setGeometry(10, 66, 72, 19);
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setProperty("hover", false);
    m_textLabel->setStyleSheet(kTextStyle);
    // Created last, so that it lies above the icon where the two overlap, from x 55 to 62.
    m_progressRing = new QWidget(this);
    m_progressRing->setGeometry(55, 7, 32, 32);
    m_progressRing->setAttribute(Qt::WA_TranslucentBackground);
    // A plain QWidget draws nothing here by itself; the filter paints the ring on its paint
    // events, which saves a subclass.
    m_progressRing->installEventFilter(this);
    // Presses and hovering over the children go to the button, which handles them for its whole
    // area.
    for (QWidget *child : {static_cast<QWidget *>(m_iconLabel), static_cast<QWidget *>(m_textLabel), m_progressRing})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_textLabel->installEventFilter(this);

    tipText = tr("右击编辑");
    setToolTip(tipText);
    setProperty("playing", false);
}

void CustomPresetButton::setName(const QString &name)
{
    m_fullName = name;
    elideName();
}

void CustomPresetButton::elideName()
{
    // Shortened from the full name and not from the label's text, so that a new font can bring
    // back letters cut earlier.
    m_textLabel->setText(m_textLabel->fontMetrics().elidedText(m_fullName, Qt::ElideRight, m_textLabel->width()));
}

void CustomPresetButton::setPreset(const SoundPad::Preset &preset)
{
    m_preset = preset;
}

void CustomPresetButton::setIcon(const QPixmap &pixmap)
{
    if (pixmap.isNull()) {
        m_iconLabel->clear();
        return;
    }
    m_iconLabel->setPixmap(pixmap.scaled(m_iconLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Reads m_preset, so setPreset has to come before setIcon. A pad with neither file nor name
    // has its icon 6 pixels lower.
    const bool bare = m_preset.audioFilePath.isEmpty() && m_preset.name.isEmpty();
    m_iconLabel->move(30, bare ? 30 : 24);
}

void CustomPresetButton::setPlaying(bool playing)
{
    m_playing = playing;
    setProperty("playing", playing);
    repolish(this);
    // The ring's visibility depends on m_playing, and repolishing the button does not repaint this
    // child.
    m_progressRing->update();
}

void CustomPresetButton::setProgress(double progress)
{
    m_progress = qBound(0.0, progress, 1.0);
    m_progressRing->update();
}

void CustomPresetButton::onPlaybackStateChanged(int presetId, bool isPlaying)
{
    // Playback signals concern one preset each; a pad ignores those of the others.
    if (presetId == m_preset.id)
        setPlaying(isPlaying);
}

void CustomPresetButton::onPlaybackProgressChanged(int presetId, double ratio)
{
    if (presetId == m_preset.id)
        setProgress(ratio);
}

void CustomPresetButton::setAudioFile(const QString &path)
{
    const QFileInfo file(path);
    // A missing path or a folder leaves the preset unchanged and sends no signal.
    if (!file.exists() || !file.isFile())
        return;
    // Only a pad without file and name gets a random palette colour; replacing a file keeps the
    // colour. bounded(n) gives 0 to n - 1, so the result is a valid index.
    if (m_preset.audioFilePath.isEmpty() && m_preset.name.isEmpty())
        m_preset.color = m_palette.at(QRandomGenerator::global()->bounded(int(m_palette.size())));
    // Only the last suffix is dropped: "drum.loop.wav" becomes "drum.loop".
    m_preset.name = file.completeBaseName();
    m_preset.audioFilePath = path;
    m_preset.isBuiltIn = false;
    emit presetModifiedByPresetBtn(m_preset);
}

bool CustomPresetButton::isEmptySlot() const
{
    // A pad is empty if its colour is invalid or not in the palette; the file plays no part. rgb()
    // leaves transparency out of the comparison. The colour that setAudioFile picks therefore
    // makes a pad count as filled.
    for (const QColor &color : m_palette) {
        if (m_preset.color.isValid() && color.rgb() == m_preset.color.rgb())
            return false;
    }
    return true;
}

void CustomPresetButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Tested first, so that a playing pad asks for a pause whatever its preset holds.
        // Otherwise a pad without a file asks to be set up. All this happens on the press, not on
        // the release.
        if (m_playing)
            emit playPauseRequested();
        else if (m_preset.audioFilePath.isEmpty())
            emit configRequested();
        else
            emit playRequested();
    } else if (event->button() == Qt::RightButton) {
        emit configRequested();
    }
    QPushButton::mousePressEvent(event);
}

void CustomPresetButton::setHover(bool hover)
{
    m_textLabel->setProperty("hover", hover);
    repolish(m_textLabel);
}

void CustomPresetButton::showEmptySlotIcon(bool hovered)
{
    const QPixmap icon(hovered ? QStringLiteral(":/new/prefix1/image/add_preset_hover.png")
                               : QStringLiteral(":/new/prefix1/image/add_preset.png"));
    m_iconLabel->setPixmap(icon.scaled(m_iconLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void CustomPresetButton::enterEvent(QEnterEvent *event)
{
    setHover(true);
    // Only an empty pad changes its icon under the mouse; a filled one keeps its own, and
    // leaveEvent makes the same distinction.
    if (isEmptySlot())
        showEmptySlotIcon(true);
    QPushButton::enterEvent(event);
}

void CustomPresetButton::leaveEvent(QEvent *event)
{
    setHover(false);
    QToolTip::hideText();
    if (isEmptySlot())
        showEmptySlotIcon(false);
    QPushButton::leaveEvent(event);
}

void CustomPresetButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        // The font comes first, because elideName measures the text with the label's font.
        m_textLabel->setFont(QApplication::font());
        if (!m_fullName.isEmpty())
            elideName();
    }
    QPushButton::changeEvent(event);
}

bool CustomPresetButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPoint at = help->pos();
        if (m_textLabel->geometry().contains(at)) {
            // The label may show a shortened name, so its tip gives the full one. The rectangle
            // passed along ends the tip when the mouse leaves that part, so the name and the rest
            // of the pad can show different tips.
            if (!m_fullName.isEmpty())
                QToolTip::showText(help->globalPos(), m_fullName, this, m_textLabel->geometry());
        } else {
            QToolTip::showText(help->globalPos(), tipText.isEmpty() ? toolTip() : tipText, this, rect());
        }
        // Handled even if nothing was shown; otherwise the base class would put up the ordinary
        // tool tip.
        return true;
    }
    return QPushButton::event(event);
}

bool CustomPresetButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_progressRing && event->type() == QEvent::Paint) {
        const double progress = qBound(0.0, m_progress, 1.0);
        // A preset that resumes keeps its ring while paused: at 0.4 it stays, at 0 or 1 it goes.
        // Without isContinue it shows only during playback.
        const bool pausedOnTheWay = progress > 0 && progress < 1 && m_preset.isContinue
                                    && !m_preset.audioFilePath.isEmpty();
        if (!m_playing && !pausedOnTheWay)
            return false;
        paintRing();
        return true;
    }
    return QPushButton::eventFilter(watched, event);
}

void CustomPresetButton::paintRing()
{
    QPainter painter(m_progressRing);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and reaches 1 pixel beyond the circle. In the 32 pixel widget the circle
    // is 30 across, so its stroke just fits.
    const QRectF area = QRectF(m_progressRing->rect()).adjusted(1, 1, -1, -1);
    const double side = qMin(area.width(), area.height());
    const QRectF circle(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
    const double progress = qBound(0.0, m_progress, 1.0);
    if (progress > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kRingFill);
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. 90 *
        // 16 starts at the top and the minus sign turns clockwise: progress 0.25 spans -1440, a
        // quarter turn.
        painter.drawPie(circle.adjusted(3, 3, -3, -3), 90 * 16, -int(progress * 360 * 16));
    }
}
