#pragma once

#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QPropertyAnimation;

namespace KavroFirmwareUpdata {

// An image carousel: with no images it shows its background picture; two switch buttons set the
// index. Nothing fills its images or starts its fade.
class customScrollView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kChangeIntervalMs = 2000;
    static constexpr int kFadeMs = 1500;
    static constexpr int kButtonWidth = 80;
    static constexpr int kButtonHeight = 40;

    explicit customScrollView(QWidget *parent = nullptr);
    ~customScrollView() override;

    // the two switch buttons; the owner calls it after sizing the carousel
    void initChangeImageButton();

public slots:
    void onImageChangeTimeout();
    void onImageSwitchButtonClicked(int id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class CustomScrollViewTestAccess;

    QStringList m_images;
    QTimer m_changeTimer;
    int m_currentIndex = 0;
    QPixmap m_currentPixmap;
    QPixmap m_nextPixmap;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace KavroFirmwareUpdata
