#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The frameless top-level window that holds a plug-in's editor: a title bar to drag it by, a
// close button, and the native child "embedContainer" into which the editor is embedded. It is
// only ever hidden by its manager: a close asks the manager through closeRequested.
class VstEditorHostWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 580;
    static constexpr int kDefaultHeight = 400;

    explicit VstEditorHostWidget(QWidget *parent = nullptr);
    ~VstEditorHostWidget() override;

    QWidget *embedContainer() const { return m_embedContainer; }
    QLabel *titleLabel() const { return m_titleLabel; }
    int titleBarHeight() const { return m_titleBarHeight; }
    bool isDragging() const { return m_dragging; }
    void applyRoundedMask();

signals:
    void closeRequested();
    void sizeChanged(QSize size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool isTitleBarPart(QObject *watched) const;

    QFrame *m_bgFrame = nullptr;
    QWidget *m_titleBar = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QWidget *m_embedContainer = nullptr;
    bool m_dragging = false;
    bool m_destroying = false;
    bool m_inCloseEvent = false;
    QPoint m_dragOffset;
    QSize m_lastSize;
    int m_titleBarHeight = 36;
    QString m_closeIcon = QStringLiteral(":/res/popup_close.png");
    QString m_closeHoverIcon = QStringLiteral(":/res/popup_close_hover.png");
    QString m_closePressedIcon = QStringLiteral(":/res/popup_close_hover.png");
    int m_cornerRadius = 4;
};
