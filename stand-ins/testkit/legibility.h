#pragma once

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

class QQuickItem;
class QWidget;

// What a user cannot read in a window: texts painted cut (clipped, scrolled, running past their
// box or under a neighbour) and characters drawn as the missing-glyph box. Each finding is one
// readable line naming the item and its text. Texts elided on purpose pass when their whole text
// is in a tooltip.
namespace Legibility {

// The distinct characters of text that the font and its fallbacks draw as the missing-glyph box.
QString missingGlyphs(const QFont &font, const QString &text);

// Every visible text of the widget and the widgets below it.
QStringList checkWidgets(const QWidget *root);

// Every visible label of the widget and the widgets below it as it is shown ("<name> '<text>'
// <box>", in the order of the widget tree): a window after a language switch must show what one
// built in that language shows, where the checks above let an elided text with its tooltip pass.
QStringList shownLabels(const QWidget *root);

// Every visible text item of the item and the items below it.
QStringList checkQuickItems(QQuickItem *root);

// screenshots/<name> of the build folder, where the legibility checks leave what they looked at.
QString screenshotFolder(const QString &name);

// Writes the picture as <folder>/<name>.png; false when it could not.
bool saveScreenshot(const QImage &image, const QString &folder, const QString &name);

} // namespace Legibility
