/*
 * Turns picture names, captions and tone names into styled labels and buttons. createToneRow
 * builds the row in its neutral look and hands the widgets back; showTone then restyles the strip
 * and the legacy button for a tone name. One table ties index, name and strip picture together, so
 * both lookups and the row's layout follow the same order. The widgets belong to their Qt parents,
 * and nothing is remembered here between calls.
 */
#include "microphonelook.h"

#include <QLabel>
#include <QPushButton>

namespace KavroFirmwareUpdata::miclook {

namespace {

// A fragment without selector or braces, so it has to be placed inside a QPushButton{} block.
const QString kWhiteButtonText = QStringLiteral("color:white;font-size:15px;font-family:'Source Han Sans CN Medium';");

// the tones' names in wire order, and the strip's picture for each
struct ToneLook
{
    const char *name;
    const char *strip;
};
constexpr ToneLook kTones[kToneCount] = {
    {"dichen", "dichen_btn.png"}, {"ziran", "ziran_btn.png"}, {"mingliang", "mingliang_btn.png"}};
const QString kLegacyTone = QStringLiteral("jingdian");
constexpr const char *kNeutralStrip = "rv200_yinse.png";

} // namespace

QString picture(QAnyStringView name)
{
    return QStringLiteral(":/image/images/") + name.toString();
}

void setPicture(QLabel *label, QAnyStringView name)
{
    // The #name selector below needs an object name; a label without one gets its address in
    // hexadecimal, which no other living label shares.
    if (label->objectName().isEmpty())
        label->setObjectName(QStringLiteral("picture_%1").arg(quintptr(label), 0, 16));
    label->setStyleSheet(QStringLiteral("#%1{border-image:url(%2);}").arg(label->objectName(), picture(name)));
    label->setProperty("picture", name.toString());
}

QLabel *pictureLabel(QWidget *parent, QAnyStringView name, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setGeometry(geometry);
    setPicture(label, name);
    return label;
}

QLabel *textLabel(QWidget *parent, const QString &text, const QRect &geometry, int pixelSize)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    label->setStyleSheet(
        QStringLiteral("color:white;font-size:%1px;font-family:'Source Han Sans CN Medium';").arg(pixelSize));
    return label;
}

QString toneName(int tone)
{
    return tone >= 0 && tone < kToneCount ? QLatin1String(kTones[tone].name) : kLegacyTone;
}

int toneIndex(const QString &name)
{
    for (int i = 0; i < kToneCount; ++i) {
        if (name == QLatin1String(kTones[i].name))
            return i;
    }
    // kToneCount is 3, the legacy tone's wire value, so "jingdian" and an unknown name give the
    // same index.
    return kToneCount;
}

QString stripButtonStyle()
{
    return QStringLiteral("QPushButton{background:transparent;border:none;") + kWhiteButtonText
           + QStringLiteral("}QPushButton:hover{color:rgb(54,54,54);}");
}

QString legacyButtonStyle(bool highlighted)
{
    return QStringLiteral("QPushButton{border-image:url(%1);")
               .arg(picture(highlighted ? "jingdian_btn_high.png" : "jingdian_btn.png"))
           + kWhiteButtonText + QStringLiteral("}QPushButton:hover{color:rgb(54,54,54);}");
}

ToneRow createToneRow(QWidget *page, int y, const QStringList &texts, const QString &legacyText)
{
    ToneRow row;
    row.strip = pictureLabel(page, kNeutralStrip, {20, y, 270, 30});
    for (int i = 0; i < kToneCount; ++i) {
        // A caption missing from texts leaves its button blank, since value() returns an empty
        // string past the end.
        auto *button = new QPushButton(texts.value(i), row.strip);
        button->setObjectName(QLatin1String(kTones[i].name));
        // Relative to the strip: x is 0, 90 and 180, so the three buttons fill its 270 pixels.
        button->setGeometry(90 * i, 0, 90, 30);
        button->setStyleSheet(stripButtonStyle());
        row.buttons.append(button);
    }
    row.legacy = new QPushButton(legacyText, page);
    row.legacy->setObjectName(kLegacyTone);
    row.legacy->setGeometry(330, y, 100, 30);
    row.legacy->setStyleSheet(legacyButtonStyle(false));
    return row;
}

// "ziran" has index 1, so the strip takes ziran_btn.png and the legacy button goes dark;
// "jingdian" gives 3, so the strip turns neutral and the legacy button lights up.
void showTone(QLabel *strip, QPushButton *legacy, const QString &name)
{
    const int index = toneIndex(name);
    if (index < kToneCount) {
        legacy->setStyleSheet(legacyButtonStyle(false));
        setPicture(strip, kTones[index].strip);
    } else {
        setPicture(strip, kNeutralStrip);
        legacy->setStyleSheet(legacyButtonStyle(true));
    }
}

} // namespace KavroFirmwareUpdata::miclook
