#pragma once

#include <QAnyStringView>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QWidget;

namespace KavroFirmwareUpdata::miclook {

// The looks both microphone windows' pages draw alike: pictures by resource name, white text
// labels, and the tone row of the basic page.

// ":/image/images/<name>"
QString picture(QAnyStringView name);
// A picture for this label alone: the buttons and labels inside it keep their own looks. The
// name stays in the label's "picture" property.
void setPicture(QLabel *label, QAnyStringView name);
QLabel *pictureLabel(QWidget *parent, QAnyStringView name, const QRect &geometry);
// white text in the windows' font
QLabel *textLabel(QWidget *parent, const QString &text, const QRect &geometry, int pixelSize = 15);

// The tone row: a strip of three tones ("dichen", "ziran", "mingliang", wire order 0 to 2) and
// the legacy button ("jingdian", wire value 3) beside it.
inline constexpr int kToneCount = 3;
QString toneName(int tone); // a tone outside 0..2 is the legacy one
int toneIndex(const QString &name); // any other name is the legacy tone, 3

struct ToneRow
{
    QLabel *strip = nullptr;
    QList<QPushButton *> buttons; // in wire order
    QPushButton *legacy = nullptr;
};
// The row at height y of page: texts are the three tones' captions, legacyText the legacy one's.
// The buttons are named after their tone.
ToneRow createToneRow(QWidget *page, int y, const QStringList &texts, const QString &legacyText);
// The strip's picture of the tone name, the legacy button lit for any other name.
void showTone(QLabel *strip, QPushButton *legacy, const QString &name);
// the legacy button's look, lit or not
QString legacyButtonStyle(bool highlighted);
// a transparent button of a picture strip, with white text
QString stripButtonStyle();

} // namespace KavroFirmwareUpdata::miclook
