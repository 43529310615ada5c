/*
 * Holds the colours and style sheets that the dialog's views pick from, plus a helper that puts a
 * font family into a sheet. The colours are more than decoration: the status poll compares the
 * bar's progress colour with the OTG wait colour to learn whether the cabling view is still up.
 * Sheets containing %1 have to go through styled() before use, while the others can be set as they
 * are. Everything is inline, so the sources including it share one copy of each constant.
 */
#pragma once

#include <QColor>
#include <QString>

// The dialog's looks: the upgrade bar's colours and the style sheets of its widgets (those with
// %1 take a font family, through styled()).
namespace VelmorixFirmwareUpgrade {

// Colours of the upgrade bar by view; the flows read the progress colour back to know whether
// the OTG wait of a two-part upgrade is up.
inline const QColor kBarColor(48, 49, 60);
// Must stay different from kOtgWaitColor. If the two were equal, the poll would take the cabling
// view as still up at every OTG report above 2% and hide it again each time.
inline const QColor kProgressColor(73, 74, 86);
// Set on the bar when the PC part of a two-part plan has finished. It is replaced by
// kProgressColor once the OTG part reports more than 2%, or at completion.
inline const QColor kOtgWaitColor(248, 74, 75);
inline const QColor kOfferColor(87, 110, 246);
// Has the same value as kOtgWaitColor without disturbing the poll's test, because this one is set
// as the background and the test reads the progress colour.
inline const QColor kTooOldColor(248, 74, 75);
inline const QColor kFailureColor(35, 77, 75);
// The same green as the retry caption in kT4, so a change to one calls for the same change in the
// other.
inline const QColor kFailureBorderColor(47, 212, 179);

// Sheets without a font-family, like this one, leave the family to the widget's own font or an
// inherited sheet.
inline constexpr char kS1[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-size:14px; font-weight:700; letter-spacing:0px;"
    " text-align:left;}";
// The hover rule swaps only the image; the missing border comes from the first rule and holds in
// both states.
inline constexpr char kS2[] =
    "QPushButton{border:0px; image:url(:/new/prefix1/image/close.png);}"
    "QPushButton:hover{ image:url(:/new/prefix1/image/close_h.png)}";
inline constexpr char kS3[] = "border:0px; border-radius:4px; background-color:rgba(48, 49, 60, 1);";
inline constexpr char kS4[] = "QLabel{background: transparent; border: none;}";
inline constexpr char kS5[] = "border:0px; border-radius:0px; background-color:rgba(255, 255, 255, 0.2);";
inline constexpr char kS6[] =
    "QLabel{border:0px; color:rgba(255,255,255,0.7); font-size:16px; font-weight:400;}";
inline constexpr char kS7[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-size:14px; font-weight:400;}";
inline constexpr char kS8[] =
    "QLabel{border:0px; color:rgba(47,212,179,1); font-family:\"%1\"; font-size:20px; font-weight:700;}";
inline constexpr char kS9[] =
    "QLabel{border:0px; color:rgba(255,255,255,0.7); font-size:14px; font-weight:400; letter-spacing:0px;"
    " text-align:left;}";
inline constexpr char kS10[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:14px; font-weight:400;"
    " letter-spacing:0px; text-align:left;}";
inline constexpr char kS11[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:16px;"
    " font-weight:700; letter-spacing:0px; text-align:left;}";
// The one sheet here that quotes its %1 with single quotes. The scroll handle has equal minimum
// and maximum heights, which fixes it at 60 px however long the notes are, and the zero-height
// line controls remove the arrow buttons.
inline constexpr char kS12[] =
    "QTextEdit {  border: none;  background: transparent;  color: rgba(255, 255, 255, 0.7);"
    "  font-family: '%1';  font-size: 14px;  font-weight: 400;  letter-spacing: 0px;}"
    "QScrollBar:vertical {  background: transparent;  width: 5px;  margin: 0px;  border: none;}"
    "QScrollBar::handle:vertical {  background: rgba(255,255,255,0.15);  width: 5px;  min-height: 60px;"
    "  max-height: 60px;  border-radius: 2.4px;  border: none;}"
    "QScrollBar::handle:vertical:hover {  background: rgba(255,255,255,0.5);}"
    "QScrollBar::handle:vertical:pressed {  background: rgba(255,255,255,0.7);}"
    "QScrollBar::add-line:vertical {  height: 0px;  border: none;}"
    "QScrollBar::sub-line:vertical {  height: 0px;  border: none;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical {  background: transparent;"
    "  border: none;}";
inline constexpr char kS13[] =
    "QLabel{border:0px; color:rgba(255,255,255,0.5); font-size:16px; font-weight:700; letter-spacing:0px;"
    " text-align:center;}";
inline constexpr char kS14[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:16px;"
    " font-weight:700;}";
inline constexpr char kS15[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-size:14px; font-weight:400; letter-spacing:0px;"
    " text-align:center;}";
inline constexpr char kS16[] =
    "QLabel{border:0px; color:rgba(255,255,255,0.85); font-family:\"Microsoft YaHei\"; font-size:16px;"
    " font-weight:700; letter-spacing:0px; text-align:center;}";
// The caption of an offered upgrade, at full opacity. kS23 is the same sheet at half opacity for
// the no-update view, so font or size changes belong in both.
inline constexpr char kS17[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:16px;"
    " font-weight:700; letter-spacing:0px; text-align:center;}";
inline constexpr char kS18[] =
    "QLabel{border:0px; color:rgba(246,180,54,1); font-size:16px; font-weight:700; letter-spacing:0px;}";
inline constexpr char kS19[] =
    "QLabel{border:0px; color:rgba(255,255,255,0.7); font-size:14px; font-weight:400; letter-spacing:0px;}";
inline constexpr char kS20[] =
    "QLabel{border:0px; color:rgba(248,74,75,1); font-size:14px; font-weight:700; letter-spacing:0px;"
    " text-align:center;}";
inline constexpr char kS21[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"Microsoft YaHei\"; font-size:14px;"
    " font-weight:700;}";
// Sets no text colour, so that comes from elsewhere. kT3 is the same sheet with a replaceable
// font.
inline constexpr char kS22[] = "QLabel{border:0px; font-family:\"Microsoft YaHei\"; font-size:14px;}";
inline constexpr char kS23[] =
    "QLabel{border:0px; color:rgba(255,255,255,0.5); font-family:\"Microsoft YaHei\"; font-size:16px;"
    " font-weight:700; letter-spacing:0px; text-align:center;}";
// The replaceable-font form of kS14, with equal colour, size and weight; kT2 stands in the same
// relation to kS21.
inline constexpr char kT1[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:16px; font-weight:700;}";
inline constexpr char kT2[] =
    "QLabel{border:0px; color:rgba(255,255,255,1); font-family:\"%1\"; font-size:14px; font-weight:700;}";
inline constexpr char kT3[] = "QLabel{border:0px; font-family:\"%1\"; font-size:14px;}";
// The retry caption after a failure. showUpgradeFailureUI fills in a different family for each
// language.
inline constexpr char kT4[] =
    "QLabel{border:0px; color:rgba(47,212,179,1);font-family:\"%1\";font-size:16px; font-weight:700;"
    " letter-spacing:0px; text-align:center;}";

// a sheet above with the font family for its %1
inline QString styled(const char *sheet, const QString &font)
{
    // arg() replaces the lowest-numbered marker, so a percent sign followed by a digit anywhere
    // else in a sheet would be taken for one too. The family goes in between the sheet's quotes
    // and must not contain such a quote itself.
    return QString::fromUtf8(sheet).arg(font);
}

} // namespace VelmorixFirmwareUpgrade
