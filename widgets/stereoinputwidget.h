#pragma once

#include <QMap>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The stereo input page (model N6): binds the two hardware inputs into one stereo channel, the
// first as left, the second as right, or unbinds them.
class StereoInputWidget : public QWidget
{
    Q_OBJECT
public:
    explicit StereoInputWidget(QWidget *parent = nullptr);

    void setBindInfo(bool bound, const QString &aliasName1, const QString &aliasName2);
    void refreshBindView();
    void setAliasName1(const QString &name);
    void setAliasName2(const QString &name);
    void updateDescription();
    void retranslateUi();
    bool isBind() const { return m_bound; }

signals:
    void stereoBindStatusChanged(bool isBind);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void onBindToggled(bool checked);

private:
    void setupUi();
    void showPictures();
    QString description() const;

    QLabel *m_leftPicture = nullptr;
    QLabel *m_rightPicture = nullptr;
    QLabel *m_leftName = nullptr;
    QLabel *m_rightName = nullptr;
    QString m_aliasName1;
    QString m_aliasName2;
    QLabel *m_description = nullptr;
    QMap<bool, QPixmap> m_pictures;
    QPushButton *m_bindButton = nullptr;
    bool m_bound = false;
    QLabel *m_title = nullptr;
};
