/*
 * Looks for text that a user could not read in a widget tree or a Qt Quick item tree: characters
 * drawn as boxes, text wider or higher than its place, cut or elided text without a tooltip, and
 * text that a neighbour collides with. `checkWidgets` flattens its tree into a list and
 * `checkQuickItems` walks its own recursively; both take at most one finding from each widget or
 * item, the first that its checks give. The helpers pass findings up as strings, an empty one
 * meaning that nothing was found. Sizes are read as they stand, so the tree has to be laid out
 * before a check. The state kept between calls is the glyph cache in `missingGlyphs`.
 */
#include "legibility.h"
#include "testpaths.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QQuickItem>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QtMath>

#include <cmath>

namespace Legibility {

namespace {

// Rounding of text advances and of item positions.
constexpr qreal kTolerancePx = 1.0;
// A neighbour that covers less than this of a text in either direction is only touching it.
constexpr qreal kOverlapPx = 2.0;
// The single character U+2026; three full stops in a row do not count as an elision.
constexpr QChar kEllipsis(0x2026);

// Characters that leave no ink, so a font without a glyph for them loses nothing. Line feeds are
// control characters and zero-width joiners are format characters; without this test a two-line
// label could be reported for its line break.
bool isInvisibleCharacter(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format;
}

// Lays the character out as drawing would, instead of asking the font for it, so that a character
// which a fallback font supplies does not count as missing.
bool drawsMissingBox(const QFont &font, const QString &character)
{
    QTextLayout layout(character, font);
    // A layout has no glyph runs until a line has been created in it, even for a single character.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // No run means that nothing would be drawn, which is as unreadable as a box.
    if (runs.isEmpty())
        return true;
    for (const QGlyphRun &run : runs) {
        for (quint32 index : run.glyphIndexes()) {
            // Index 0 is by convention the font's glyph for characters it does not have.
            if (index == 0)
                return true;
        }
    }
    return false;
}

// Tags and entities are resolved before measuring or glyph checks, so that only what the reader
// sees counts. The caller decides whether the text is rich.
QString plainText(const QString &text, bool rich)
{
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// "QLabel title "Firmware Update" in FirmwareUpgradeWidget, 14 px"
QString describe(const QObject *object, const QString &text)
{
    const QString name = object->objectName();
    const QString kind = QString::fromLatin1(object->metaObject()->className());
    // This is the QObject parent, which for a Qt Quick item can differ from the visual parent that
    // `parentItem()` gives.
    const QObject *parent = object->parent();
    // Read as a property because widgets and Qt Quick items share no base class with a font
    // accessor.
    const QFont font = object->property("font").value<QFont>();
    // A font that was sized in points reports a pixel size of -1; QFontInfo then supplies the size
    // it resolves to.
    return QStringLiteral("%1%2 \"%3\" in %4, %5 px")
        .arg(kind, name.isEmpty() ? QString() : QStringLiteral(" ") + name, text.simplified(),
             parent ? QString::fromLatin1(parent->metaObject()->className()) : QStringLiteral("nothing"))
        .arg(font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize());
}

// The finding names only the characters that are missing, each once, after the description of the
// object with its whole text.
QString glyphFinding(const QObject *object, const QFont &font, const QString &text)
{
    const QString missing = missingGlyphs(font, text);
    if (missing.isEmpty())
        return {};
    return describe(object, text) + QStringLiteral(": drawn as boxes: ") + missing;
}

qreal widestLine(const QFontMetricsF &metrics, const QString &text)
{
    // `horizontalAdvance` takes no account of line breaks, so each line is measured by itself:
    // lines of 40 and 65 px give 65, not 105. An empty text gives 0.
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The elided text is acceptable when its whole text is at hand in a tooltip.
QString elisionFinding(const QObject *object, const QString &shown, const QString &toolTip)
{
    // Callers pass the text the widget holds, so this catches texts that were shortened before
    // they were set. The tooltip's wording is not compared with the text.
    if (!shown.contains(kEllipsis))
        return {};
    if (!toolTip.isEmpty())
        return {};
    return describe(object, shown) + QStringLiteral(": elided without a tooltip");
}

// Checks the width first, then the height of a wrapped text, then elision. Labels without text,
// such as those with a picture, have nothing to check.
QString labelFinding(const QLabel *label)
{
    if (label->text().isEmpty())
        return {};
    // Decides as QLabel does itself: with AutoText the content tells whether it is drawn as rich
    // text.
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const QString text = plainText(label->text(), rich);
    if (text.trimmed().isEmpty())
        return {};
    // `contentsRect` leaves out the frame but not the label's margin, which applies on all four
    // sides: 200 px with a margin of 10 leaves 180 for text.
    const QRectF box = QRectF(label->contentsRect()).adjusted(label->margin(), label->margin(), -label->margin(),
                                                              -label->margin());
    qreal width = 0;
    qreal height = 0;
    // Font metrics know nothing of markup, so rich text is laid out in a document of its own. Its
    // margin is set to 0 because the default one would be added to the measured size.
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap())
            document.setTextWidth(box.width());
        // For a wrapped document the ideal width is what its lines really use; it exceeds the box
        // when something in it cannot be broken, such as a long word.
        width = label->wordWrap() ? document.idealWidth() : document.size().width();
        height = document.size().height();
    } else {
        const QFontMetricsF metrics(label->font());
        if (label->wordWrap()) {
            // The height of 1e6 leaves room for any number of lines, so the bound is limited by
            // the box only in width. Wrapping breaks between words, so a word wider than the box
            // makes the bound wider than the box too.
            const QRectF bound = metrics.boundingRect(QRectF(0, 0, box.width(), 1e6),
                                                      int(label->alignment()) | Qt::TextWordWrap, text);
            width = bound.width();
            height = bound.height();
        } else {
            // The height stays 0 here, as only wrapped texts are checked for it.
            width = widestLine(metrics, text);
        }
    }
    // The width allows 1 px of rounding. The height below allows half a line: with lines of 20 px,
    // three of them (60) pass in a box of 52, since 52 + 10 = 62, but not in one of 48.
    if (width > box.width() + kTolerancePx)
        return describe(label, text) + QStringLiteral(": %1 px wide in a box of %2").arg(std::ceil(width)).arg(box.width());
    // a wrapped text needs its lines' height; half a line's overhang still reads
    if (label->wordWrap() && height > box.height() + QFontMetricsF(label->font()).height() / 2)
        return describe(label, text) + QStringLiteral(": %1 px high in a box of %2").arg(std::ceil(height)).arg(box.height());
    return elisionFinding(label, text, label->toolTip());
}

QString buttonFinding(const QAbstractButton *button)
{
    // The ampersand marks the shortcut key and is not drawn as a character, so it must not add to
    // the width.
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    if (text.isEmpty())
        return {};
    // Starts with the whole contents and takes off what the button draws beside its text. A check
    // box of 120 px with an indicator of 16 and a spacing of 6 leaves 98. The numbers come from
    // the button's own style, so the result depends on the style in use.
    qreal available = button->contentsRect().width();
    const QStyle *style = button->style();
    if (qobject_cast<const QCheckBox *>(button))
        available -= style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
                     + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    else if (qobject_cast<const QRadioButton *>(button))
        available -= style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button)
                     + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
    if (!button->icon().isNull())
        available -= button->iconSize().width();
    const qreal width = widestLine(QFontMetricsF(button->font()), text);
    if (width > available + kTolerancePx)
        return describe(button, text) + QStringLiteral(": %1 px wide in %2").arg(std::ceil(width)).arg(available);
    return elisionFinding(button, text, button->toolTip());
}

// Measures the current entry only; `checkWidgets` looks at the glyphs of all entries.
QString comboFinding(const QComboBox *combo)
{
    const QString text = combo->currentText();
    if (text.isEmpty())
        return {};
    // The style decides how much of the box the frame and arrow take, so it is asked for the edit
    // field. It needs the widget's rectangle and state (from `initFrom`) and whether the box is
    // editable, which can change that layout.
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = text;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const qreal width = QFontMetricsF(combo->font()).horizontalAdvance(text);
    if (width > field.width() + kTolerancePx)
        return describe(combo, text) + QStringLiteral(": %1 px wide in %2").arg(std::ceil(width)).arg(field.width());
    return {};
}

// --- Qt Quick ----------------------------------------------------------------------------------

bool isTextItem(const QQuickItem *item)
{
    // Matched by class name because these C++ classes are private to Qt Quick. Derived types match
    // too, such as the Label and TextField of Qt Quick Controls.
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

QFont itemFont(const QQuickItem *item)
{
    return item->property("font").value<QFont>();
}

// The rectangle the text's glyphs take, in the item's coordinates.
QRectF paintedRect(const QQuickItem *item)
{
    // The content can be larger than the item, and the offsets then turn negative: 130 px of text
    // aligned right in an item of 100 starts at x = -30. That overhang is what the clip and
    // neighbour checks need to see.
    const qreal contentWidth = item->property("contentWidth").toReal();
    const qreal contentHeight = item->property("contentHeight").toReal();
    // The effective alignment already takes mirroring for right-to-left layouts into account.
    // Without a right or centre flag the text starts at the left, and without a bottom or centre
    // flag at the top.
    const int alignment = item->property("effectiveHorizontalAlignment").toInt();
    qreal x = 0;
    if (alignment & Qt::AlignRight)
        x = item->width() - contentWidth;
    else if (alignment & Qt::AlignHCenter)
        x = (item->width() - contentWidth) / 2;
    qreal y = 0;
    const int vertical = item->property("verticalAlignment").toInt();
    if (vertical & Qt::AlignBottom)
        y = item->height() - contentHeight;
    else if (vertical & Qt::AlignVCenter)
        y = (item->height() - contentHeight) / 2;
    return QRectF(x, y, contentWidth, contentHeight);
}

bool hasToolTipWith(const QQuickItem *item, const QString &text)
{
    // a tool tip is a popup of one of the text's nearest ancestors, or a loader there that builds
    // it on the first hover (one with a `showTooltip` property)
    const QQuickItem *ancestor = item;
    // Level 0 is the item itself, so the search covers it and up to three visual ancestors, each
    // with all its QObject descendants. Going further up would take in tooltips of unrelated
    // parts.
    for (int level = 0; ancestor && level < 4; ++level, ancestor = ancestor->parentItem()) {
        const QList<QObject *> objects = ancestor->findChildren<QObject *>();
        for (const QObject *object : objects) {
            const bool toolTip = object->inherits("QQuickToolTip")
                                 || (object->inherits("QQuickLoader") && object->property("showTooltip").isValid());
            // The tooltip has to hold exactly the full text; one that says something else does not
            // make up for a cut.
            if (toolTip && object->property("text").toString() == text)
                return true;
        }
    }
    return false;
}

// The flag tells whether an item draws anything itself; mere containers lack it. A Rectangle needs
// a closer look: a fully transparent fill does not count by itself, but a border with a width
// does.
bool paintsSomething(const QQuickItem *item)
{
    if (!item->isVisible() || item->opacity() <= 0 || !(item->flags() & QQuickItem::ItemHasContents))
        return false;
    if (item->inherits("QQuickRectangle")) {
        const QColor colour = item->property("color").value<QColor>();
        const QObject *border = item->property("border").value<QObject *>();
        const qreal borderWidth = border ? border->property("width").toReal() : 0;
        return colour.alpha() > 0 || borderWidth > 0;
    }
    return true;
}

// Stops at a hidden or fully transparent item, since that hides its children too. Parents come
// before their children in the list.
void collectPainted(QQuickItem *item, QList<QQuickItem *> &into)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (paintsSomething(item))
        into << item;
    for (QQuickItem *child : item->childItems())
        collectPainted(child, into);
}

// Strict: an item is not its own ancestor.
bool isAncestorOf(const QQuickItem *ancestor, const QQuickItem *item)
{
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up == ancestor)
            return true;
    }
    return false;
}

// Whether the scene graph draws `other` over `item` (neither holds the other): siblings by z, then
// by their order, compared at the two items' nearest common ancestor.
bool paintedAfter(const QQuickItem *other, const QQuickItem *item)
{
    // Both paths run from the root down, so equal entries at the start are shared ancestors. For
    // root/row/a/text and root/row/b/icon two entries are shared, and a and b are the siblings to
    // compare.
    QList<const QQuickItem *> itemPath;
    for (const QQuickItem *up = item; up; up = up->parentItem())
        itemPath.prepend(up);
    QList<const QQuickItem *> otherPath;
    for (const QQuickItem *up = other; up; up = up->parentItem())
        otherPath.prepend(up);
    qsizetype common = 0;
    while (common < itemPath.size() && common < otherPath.size() && itemPath[common] == otherPath[common])
        ++common;
    // Either the items have no root in common or one path ends inside the other, so there are no
    // two siblings to compare.
    if (common == 0 || common >= itemPath.size() || common >= otherPath.size())
        return false;
    const QQuickItem *a = itemPath[common];
    const QQuickItem *b = otherPath[common];
    // A z value counts only among siblings, so a high z deeper in one branch does not lift an item
    // over the other branch. With equal z the later child is drawn on top.
    if (b->z() != a->z())
        return b->z() > a->z();
    const QList<QQuickItem *> siblings = itemPath[common - 1]->childItems();
    return siblings.indexOf(const_cast<QQuickItem *>(b)) > siblings.indexOf(const_cast<QQuickItem *>(a));
}

// Looks for items drawn over the text within its grandparent, or within its parent if there is no
// grandparent. An item without a parent has no neighbours. Items further away in the tree are not
// considered.
QString neighbourFinding(QQuickItem *item, const QString &text)
{
    QQuickItem *scope = item->parentItem() ? item->parentItem()->parentItem() : nullptr;
    if (!scope)
        scope = item->parentItem();
    if (!scope)
        return {};
    // Everything is compared in scene coordinates, as the neighbours have different parents.
    const QRectF glyphs = item->mapRectToScene(paintedRect(item));
    QList<QQuickItem *> painted;
    collectPainted(scope, painted);
    for (QQuickItem *other : painted) {
        // Holders and children of the text belong with it, and what is painted earlier lies under
        // the text and hides nothing.
        if (other == item || isAncestorOf(other, item) || isAncestorOf(item, other) || !paintedAfter(other, item))
            continue;
        const QRectF area = other->mapRectToScene(QRectF(0, 0, other->width(), other->height()));
        // a background behind the whole text is no neighbour
        if (area.contains(glyphs.adjusted(kTolerancePx, kTolerancePx, -kTolerancePx, -kTolerancePx)))
            continue;
        const QRectF common = area.intersected(glyphs);
        // Both directions must exceed 2 px: an overlap of 1.5 by 20 px is a touch, one of 3 by 5
        // px is a finding.
        if (common.width() > kOverlapPx && common.height() > kOverlapPx) {
            const QString otherText = other->property("text").toString();
            return describe(item, text) + QStringLiteral(": runs under %1%2")
                .arg(QString::fromLatin1(other->metaObject()->className()),
                     otherText.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(otherText));
        }
    }
    return {};
}

// Only ancestors that clip can cut a text off; the others let it run over their edge. Each one is
// tested, not just the nearest, because an outer one may be the narrower.
QString clipFinding(QQuickItem *item, const QString &text)
{
    const QRectF glyphs = item->mapRectToScene(paintedRect(item));
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        // a scrolled area's content is brought into view by scrolling
        if (!up->clip() || up->inherits("QQuickFlickable"))
            continue;
        const QRectF area = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        if (!area.adjusted(-kTolerancePx, -kTolerancePx, kTolerancePx, kTolerancePx).contains(glyphs))
            return describe(item, text) + QStringLiteral(": clipped by %1 %2")
                .arg(QString::fromLatin1(up->metaObject()->className()), up->objectName());
    }
    return {};
}

// Missing glyphs come first for every kind of text. After that a TextInput is judged by how far it
// is scrolled, and other texts by truncation, width, clipping and neighbours, in that order.
QString quickTextFinding(QQuickItem *item)
{
    const QString source = item->property("text").toString();
    if (source.trimmed().isEmpty())
        return {};
    // Of the three kinds only Text is treated as rich here, and only if its format permits markup
    // and its content looks like it.
    const bool rich = item->inherits("QQuickText") && item->property("textFormat").toInt() != Qt::PlainText
                      && Qt::mightBeRichText(source);
    const QString text = plainText(source, rich);
    const QFont font = itemFont(item);
    if (const QString glyphs = glyphFinding(item, font, text); !glyphs.isEmpty())
        return glyphs;

    // A TextInput scrolls its text instead of eliding it, so content wider than the field is the
    // sign that part of it is out of view.
    if (item->inherits("QQuickTextInput")) {
        const qreal contentWidth = item->property("contentWidth").toReal();
        if (contentWidth > item->width() + kTolerancePx) {
            // a field too narrow for its text shows the text's start while it is not edited
            QRectF start;
            // Called by name, as the class is private. Position 0 is the cursor's place before the
            // first character; its x turns negative once the text has been scrolled to the left.
            QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, start), Q_ARG(int, 0));
            const bool startShown = start.x() >= -kTolerancePx && start.x() < item->width();
            if (item->hasActiveFocus() || !startShown)
                return describe(item, text) + QStringLiteral(": scrolled, %1 px of text in %2 px")
                    .arg(std::ceil(contentWidth)).arg(item->width());
            if (!hasToolTipWith(item, text))
                return describe(item, text) + QStringLiteral(": cut without a tooltip");
        }
        return clipFinding(item, text);
    }

    if (item->property("truncated").toBool()) {
        if (item->property("elide").toInt() == 0)
            return describe(item, text) + QStringLiteral(": cut at its line limit");
        if (!hasToolTipWith(item, text))
            return describe(item, text) + QStringLiteral(": elided without a tooltip");
        return {};
    }
    // Only an unwrapped text is held against its implicit width. For a wrapped one that is the
    // width it would have without wrapping, so a paragraph that fits well would be reported.
    const int wrap = item->property("wrapMode").toInt();
    const qreal implicitWidth = item->implicitWidth();
    if (wrap == 0 && implicitWidth > item->width() + kTolerancePx)
        return describe(item, text) + QStringLiteral(": %1 px of text in a box of %2")
            .arg(std::ceil(implicitWidth)).arg(item->width());
    if (const QString clipped = clipFinding(item, text); !clipped.isEmpty())
        return clipped;
    return neighbourFinding(item, text);
}

// Children of a text item are visited as well. A hidden or fully transparent item ends its branch,
// so what the user cannot see is not reported.
void checkQuickTree(QQuickItem *item, QStringList &findings)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (isTextItem(item)) {
        if (const QString finding = quickTextFinding(item); !finding.isEmpty())
            findings << finding;
    }
    for (QQuickItem *child : item->childItems())
        checkQuickTree(child, findings);
}

} // namespace

// Returns each missing character once, in the order of its first appearance; empty if the font can
// draw them all.
QString missingGlyphs(const QFont &font, const QString &text)
{
    // Laying out a character costs far more than a lookup, so results are kept for the life of the
    // process. A font added later does not change an answer already stored. There is no lock, so
    // calls have to stay on one thread.
    static QHash<QString, bool> known;
    QString missing;
    const QString fontKey = font.key();
    // Works on whole code points, so that a character outside the basic plane is checked as one
    // and not as two surrogate halves.
    for (char32_t c : text.toUcs4()) {
        if (isInvisibleCharacter(c))
            continue;
        const QString character = QString::fromUcs4(&c, 1);
        // The font is part of the key because the same character may be drawn in one font and
        // missing in another.
        const QString key = fontKey + QLatin1Char('|') + character;
        auto found = known.constFind(key);
        const bool box = found != known.constEnd() ? *found : known.insert(key, drawsMissingBox(font, character)).value();
        if (box && !missing.contains(character))
            missing += character;
    }
    return missing;
}

namespace {

// Widgets that draw something of their own where they stand (containers may be see-through).
bool drawsItself(const QWidget *widget)
{
    // An empty label is see-through, so it can lie over a text without harm.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return !label->text().isEmpty() || !label->pixmap().isNull() || label->movie();
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
           || widget->inherits("QAbstractSlider") || widget->inherits("QLineEdit") || widget->inherits("QProgressBar");
}

// Where a label's or a push button's text is drawn, in the root's coordinates (empty for others).
QRect textRect(const QWidget *widget, const QWidget *root)
{
    QString text;
    Qt::Alignment alignment = Qt::AlignCenter;
    QRect box = widget->contentsRect();
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        // Where the lines of a rich or wrapped text fall is not worked out here. The empty result
        // makes `overlapFinding` skip the widget, and `drawnRect` fall back to its whole
        // rectangle.
        if (rich || label->wordWrap())
            return {};
        text = label->text();
        alignment = label->alignment();
    } else if (qobject_cast<const QPushButton *>(widget)) {
        text = static_cast<const QPushButton *>(widget)->text().remove(QLatin1Char('&'));
    }
    if (text.isEmpty())
        return {};
    const QFontMetrics metrics(widget->font());
    const QSize size(qCeil(widestLine(QFontMetricsF(widget->font()), text)),
                     metrics.height() * int(text.count(QLatin1Char('\n')) + 1));
    // Places the text as the style would, mirrored for right-to-left layouts: 40 by 16 px centred
    // in a box of 100 by 30 starts at 30,7. Cutting it to the widget's rectangle matters because a
    // widget does not paint outside itself.
    const QRect local = QStyle::alignedRect(widget->layoutDirection(), alignment, size, box).intersected(widget->rect());
    return QRect(widget->mapTo(root, local.topLeft()), local.size());
}

// What a widget covers where it stands, in the root's coordinates: a text-only label its text, a
// check box or radio button its indicator and text, anything else its whole rectangle.
QRect drawnRect(const QWidget *widget, const QWidget *root)
{
    const auto *label = qobject_cast<const QLabel *>(widget);
    // A picture, a movie or a filled background covers more than the text, so such a label counts
    // with its whole rectangle. Only the label's own style sheet is looked at.
    if (label && label->pixmap().isNull() && !label->movie() && !label->autoFillBackground()
        && !label->styleSheet().contains(QLatin1String("background-color"))) {
        const QRect text = textRect(widget, root);
        if (!text.isEmpty())
            return text;
    }
    const auto *check = qobject_cast<const QAbstractButton *>(widget);
    if (check && (qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget))) {
        const QStyle *style = widget->style();
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget)
                              + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget);
        // A check box is often stretched by its layout, and the empty part is no obstacle: at 300
        // px wide, with 22 px for the indicator and spacing and 80 px of text, it counts as 102.
        const int width = std::min(widget->width(), indicator + qCeil(QFontMetricsF(widget->font()).horizontalAdvance(check->text())));
        const int height = std::min(widget->height(), std::max(style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget),
                                                               QFontMetrics(widget->font()).height()));
        // Indicator and text are centred vertically: 20 px of content in a widget 40 px high
        // starts at y = 10.
        const QPoint topLeft = widget->mapTo(root, QPoint(0, (widget->height() - height) / 2));
        return QRect(topLeft, QSize(width, height));
    }
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// A widget that fills its rectangle, hiding what lies under it.
bool isOpaque(const QWidget *widget)
{
    return widget->autoFillBackground()
           || (widget->testAttribute(Qt::WA_StyledBackground) && widget->styleSheet().contains(QLatin1String("background")));
}

// Whether `other` is drawn over `widget` (neither holds the other): siblings are drawn in the order
// of their parent's children, compared at the two widgets' nearest common ancestor. `coveredBelow`
// tells, for `other` drawn first, whether a filled ancestor of `widget` hides it.
bool drawnAbove(const QWidget *other, const QWidget *widget, bool *coveredBelow)
{
    QList<const QWidget *> path;
    for (const QWidget *up = widget; up; up = up->parentWidget())
        path.prepend(up);
    QList<const QWidget *> otherPath;
    for (const QWidget *up = other; up; up = up->parentWidget())
        otherPath.prepend(up);
    qsizetype common = 0;
    while (common < path.size() && common < otherPath.size() && path[common] == otherPath[common])
        ++common;
    *coveredBelow = false;
    // Without a common ancestor, or when one widget holds the other, there is no order to compare,
    // and `coveredBelow` stays false.
    if (common == 0 || common >= path.size() || common >= otherPath.size())
        return false;
    // This list is also the stacking order: `raise()` and `lower()` move a widget within it.
    const QObjectList siblings = path[common - 1]->children();
    const bool above = siblings.indexOf(const_cast<QWidget *>(otherPath[common]))
                       > siblings.indexOf(const_cast<QWidget *>(path[common]));
    // Runs from the branch's top widget down to the parent of `widget`, leaving out `widget`
    // itself. With a picture drawn first and then a filled page that holds the label, the page
    // hides the picture, so the two do not collide.
    for (qsizetype i = common; i < path.size() - 1 && !above; ++i)
        *coveredBelow = *coveredBelow || isOpaque(path[i]);
    return above;
}

// A neighbour that covers part of a text, or a picture or control that the text runs over (one that
// lies under all of the text is its background).
QString overlapFinding(const QWidget *widget, const QWidget *root, const QList<const QWidget *> &widgets)
{
    const QRect text = textRect(widget, root);
    if (text.isEmpty())
        return {};
    for (const QWidget *other : widgets) {
        // `widgets` is the whole list from `checkWidgets`, so neighbours are found at any depth,
        // unlike in `neighbourFinding`. Hidden widgets, plain containers and relatives of the text
        // are left out.
        if (other == widget || other == root || !other->isVisibleTo(root) || !drawsItself(other)
            || other->isAncestorOf(widget) || widget->isAncestorOf(other))
            continue;
        const QRect area = drawnRect(other, root);
        bool coveredBelow = false;
        // Must come before the test below, as it fills in `coveredBelow`. Unlike in the Qt Quick
        // check, a neighbour underneath counts too, so two colliding labels can each give a
        // finding.
        const bool above = drawnAbove(other, widget, &coveredBelow);
        // one over all of the text is a page or a dimming layer, not a collision
        if (area.contains(text) || coveredBelow)
            continue;
        const QRect common = area.intersected(text);
        if (common.width() > kOverlapPx && common.height() > kOverlapPx) {
            QString otherText;
            if (const auto *label = qobject_cast<const QLabel *>(other))
                otherText = label->text();
            else if (const auto *button = qobject_cast<const QAbstractButton *>(other))
                otherText = button->text();
            return describe(widget, widget->property("text").toString())
                   + QStringLiteral(": %1 %2 \"%3\"")
                         .arg(above ? QStringLiteral("covered by") : QStringLiteral("runs over"),
                              QString::fromLatin1(other->metaObject()->className()), otherText.simplified());
        }
    }
    return {};
}

} // namespace

// The root is checked even while it is hidden, and its descendants by whether they would show if
// it did, so the window need not be on screen.
QStringList checkWidgets(const QWidget *root)
{
    QStringList findings;
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        if (!widget->isVisibleTo(root) && widget != root)
            continue;
        QString finding;
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            text = label->text();
            const bool rich = label->textFormat() == Qt::RichText
                              || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            text = plainText(text, rich);
            finding = labelFinding(label);
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            text = button->text();
            finding = buttonFinding(button);
        } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
            // All entries are joined so that the glyph check also covers those in the closed list.
            // The joined text is never measured.
            text.clear();
            for (int i = 0; i < combo->count(); ++i)
                text += combo->itemText(i);
            finding = comboFinding(combo);
        }
        // The later checks run only while there is no finding, so one fault in a widget can hide
        // another until it is dealt with.
        if (finding.isEmpty() && !text.isEmpty())
            finding = glyphFinding(widget, widget->font(), text);
        if (finding.isEmpty() && !text.isEmpty())
            finding = overlapFinding(widget, root, widgets);
        if (!finding.isEmpty())
            findings << finding;
    }
    return findings;
}

// Lists visible labels that have a text, for instance "title 'Ready' 10,20 80x16". Position and
// size are relative to the label's parent, not to `root`.
QStringList shownLabels(const QWidget *root)
{
    QStringList shown;
    for (const QLabel *label : root->findChildren<const QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        const QRect box = label->geometry();
        shown << QStringLiteral("%1 '%2' %3,%4 %5x%6")
                     .arg(label->objectName(), label->text())
                     .arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
    }
    return shown;
}

// The root itself is checked too, if it is a text.
QStringList checkQuickItems(QQuickItem *root)
{
    QStringList findings;
    checkQuickTree(root, findings);
    return findings;
}

QString screenshotFolder(const QString &name)
{
    // Resolves the ".." so that the folder lies beside the binaries' one: from /build/bin it is
    // /build/screenshots/ plus the name. Nothing is created here; `saveScreenshot` does that.
    return QDir::cleanPath(TestPaths::binDir() + QStringLiteral("/../screenshots/") + name);
}

bool saveScreenshot(const QImage &image, const QString &folder, const QString &name)
{
    // `mkpath` creates missing parent folders and also succeeds if the folder exists. An empty
    // image, a folder that cannot be made and a failed write all give false.
    if (image.isNull() || !QDir().mkpath(folder))
        return false;
    return image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace Legibility
