/*
 * Builds the frameless window around a plug-in editor and handles dragging, resizing and closing
 * itself, since there is no system frame to do so. The constructor nests a frame, a title bar and
 * a native container, then creates the native window and cuts its rounded outline. Mouse events on
 * the title bar arrive through the event filter, which hands the move to the window manager or
 * tracks the cursor. The close button and a window close both end in closeRequested, and neither
 * hides the window here.
 */
#include "vsteditorhostwidget.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>
#include <QWindow>

VstEditorHostWidget::VstEditorHostWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("VST Plugin"));
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_NativeWindow);
    setStyleSheet(QStringLiteral("background: transparent;"));
    resize(kDefaultWidth, kDefaultHeight);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bgFrame = new QFrame(this);
    m_bgFrame->setObjectName(QStringLiteral("bgFrame"));
    m_bgFrame->setFrameShape(QFrame::NoFrame);
    m_bgFrame->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_bgFrame, 1);

    auto *inner = new QVBoxLayout(m_bgFrame);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    m_titleBar = new QWidget(m_bgFrame);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(m_titleBarHeight);
    m_titleBar->setAttribute(Qt::WA_MouseTracking);
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    // The title bar is a plain QWidget, so its presses and moves are caught in eventFilter instead
    // of a subclass.
    m_titleBar->installEventFilter(this);
    inner->addWidget(m_titleBar);

    m_embedContainer = new QWidget(m_bgFrame);
    m_embedContainer->setObjectName(QStringLiteral("embedContainer"));
    // only the container itself becomes native, not the frame around it
    m_embedContainer->setAttribute(Qt::WA_DontCreateNativeAncestors);
    // Gives the container a window id of its own, which an embedded editor needs as its parent.
    m_embedContainer->setAttribute(Qt::WA_NativeWindow);
    m_embedContainer->setAttribute(Qt::WA_StyledBackground);
    m_embedContainer->setFocusPolicy(Qt::StrongFocus);
    inner->addWidget(m_embedContainer, 1);

    auto *titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setContentsMargins(12, 0, 12, 0);
    titleLayout->setSpacing(8);
    m_titleLabel = new QLabel(QStringLiteral("VST Editor"), m_titleBar);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // Lets a press on the text fall through to the title bar; otherwise the window could not be
    // dragged by its title.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLayout->addWidget(m_titleLabel, 1, Qt::AlignVCenter);
    m_closeBtn = new QPushButton(m_titleBar);
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFixedSize(24, 24);
    m_closeBtn->setFocusPolicy(Qt::NoFocus);
    titleLayout->addWidget(m_closeBtn, 0, Qt::AlignVCenter);

    // The #bgFrame selector matters: QLabel derives from QFrame, so a bare QFrame rule would also
    // draw the border and background on the title label.
    m_bgFrame->setStyleSheet(QStringLiteral("QFrame#bgFrame{background:rgba(34,40,52,247);border-radius:%1px;"
                                            "border:2px solid rgba(255,255,255,38);}")
                                 .arg(m_cornerRadius));
    m_titleBar->setStyleSheet(QStringLiteral("QWidget#titleBar{background:rgba(48,49,60,255);"
                                             "border-top-left-radius:%1px;border-top-right-radius:%1px;}")
                                  .arg(m_cornerRadius));
    m_titleLabel->setStyleSheet(QStringLiteral("QLabel{color:white;font-size:16px;font-weight:700;}"));
    m_embedContainer->setStyleSheet(QStringLiteral("background: rgba(31,32,40,1);"));
    // An empty pressed icon falls back to the hover icon, so the button does not go blank while
    // held down.
    const QString pressed = m_closePressedIcon.isEmpty() ? m_closeHoverIcon : m_closePressedIcon;
    m_closeBtn->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;image:url(%1);}"
                                             "QPushButton:hover{image:url(%2);}"
                                             "QPushButton:pressed{image:url(%3);}")
                                  .arg(m_closeIcon, m_closeHoverIcon, pressed));
    connect(m_closeBtn, &QPushButton::clicked, this, &VstEditorHostWidget::closeRequested);

    // Asking for the id forces the native window into being now, so windowHandle() has something
    // to return before the first show.
    winId();
    // Records the starting size, so a resize event that still reports 580 x 400 does not emit
    // sizeChanged.
    m_lastSize = size();
    applyRoundedMask();
}

VstEditorHostWidget::~VstEditorHostWidget()
{
    // its children go next, with events the title bar's filter must leave alone
    m_destroying = true;
}

// Clips the window to the same corner radius as the frame's style sheet, so no square corners show
// outside it. An empty window keeps its previous mask. The mask is in fixed pixels and has to be
// rebuilt after each size change.
void VstEditorHostWidget::applyRoundedMask()
{
    const QRect area = rect();
    if (area.isEmpty())
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(area), m_cornerRadius, m_cornerRadius, Qt::AbsoluteSize);
    const QPolygon polygon = path.toFillPolygon().toPolygon();
    if (!polygon.isEmpty())
        setMask(QRegion(polygon));
}

// The close button is left out so that pressing it clicks instead of starting a drag.
bool VstEditorHostWidget::isTitleBarPart(QObject *watched) const
{
    return watched == m_titleBar || (watched != m_closeBtn && watched->parent() == m_titleBar);
}

bool VstEditorHostWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (!isVisible() || m_destroying || !isTitleBarPart(watched))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // the window manager moves the window when it can; otherwise we follow the cursor
        QWindow *window = windowHandle();
        // After a successful system move m_dragging stays false, so isDragging() reports only the
        // manual fallback.
        if (!window || !window->startSystemMove()) {
            m_dragging = true;
            // Keeps the distance from the window's corner to the cursor. With the frame at (100,
            // 50) and a press at (130, 60) it is (30, 10); a cursor at (200, 90) then moves the
            // window to (170, 80).
            m_dragOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        }
        return true;
    }
    case QEvent::MouseMove:
        if (!m_dragging)
            break;
        move((static_cast<QMouseEvent *>(event)->globalPosition() - QPointF(m_dragOffset)).toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            break;
        m_dragging = false;
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VstEditorHostWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Events that bring no new size stop here, so listeners hear of real changes only.
    if (size() == m_lastSize)
        return;
    m_lastSize = size();
    applyRoundedMask();
    emit sizeChanged(m_lastSize);
}

void VstEditorHostWidget::closeEvent(QCloseEvent *event)
{
    // A slot that calls close() while handling closeRequested comes back here; the flag keeps that
    // from emitting the signal again without end.
    if (!m_inCloseEvent) {
        m_inCloseEvent = true;
        emit closeRequested();
        m_inCloseEvent = false;
    }
    // Refuses the close in each case, so the window and the embedded editor stay until the owner
    // acts.
    event->ignore();
}
