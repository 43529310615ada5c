#include "labeltextfit.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>
#include <QtMath>

namespace {

// the text the code gave the label, and the elided form this class put in its place
constexpr char kFullText[] = "velmorixFullText";
constexpr char kShownText[] = "velmorixShownText";
constexpr char kOwnToolTip[] = "velmorixOwnToolTip";

bool isRich(const QLabel *label, const QString &text)
{
    return label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
}

bool holds(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && holds(item->layout(), widget)))
            return true;
    }
    return false;
}

// A layout sizes such a label from its text: a box of the moment is no limit to fit it to.
bool isSizedByLayout(const QLabel *label)
{
    const QWidget *parent = label->parentWidget();
    return parent && parent->layout() && label->minimumWidth() != label->maximumWidth()
           && holds(parent->layout(), label);
}

bool isOneLine(const QLabel *label, const QString &text)
{
    return !text.isEmpty() && !label->wordWrap() && !text.contains(QLatin1Char('\n'))
           && !text.contains(QLatin1String("<br"), Qt::CaseInsensitive) && label->pixmap().isNull();
}

int textWidth(const QLabel *label, const QString &text)
{
    if (!isRich(label, text))
        return QFontMetrics(label->font()).horizontalAdvance(text);
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(text);
    return qCeil(document.idealWidth());
}

} // namespace

LabelTextFit::LabelTextFit(QObject *parent, bool everywhere)
    : QObject(parent)
    , m_everywhere(everywhere)
{
}

void LabelTextFit::keepFittedEverywhere()
{
    if (!qApp || qApp->findChild<LabelTextFit *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new LabelTextFit(qApp, true));
}

void LabelTextFit::keepFitted(QWidget *window)
{
    auto *fitter = new LabelTextFit(window);
    fitter->watch(window);
    for (QWidget *child : window->findChildren<QWidget *>())
        fitter->watch(child);
    fitter->fitChildren(window);
}

void LabelTextFit::watch(QWidget *widget)
{
    // labels too: a picture label can hold text labels of its own
    widget->installEventFilter(this);
}

void LabelTextFit::fitChildren(QWidget *parent)
{
    for (QLabel *label : parent->findChildren<QLabel *>())
        fit(label);
}

bool LabelTextFit::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::ChildAdded: {
        if (m_everywhere)
            break;
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType()) {
            watch(static_cast<QWidget *>(child));
            for (QWidget *below : child->findChildren<QWidget *>())
                watch(below);
        }
        break;
    }
    // a box given a new size (a language's own geometry): its text is fitted to that
    case QEvent::Resize:
        if (auto *label = qobject_cast<QLabel *>(widget))
            fit(label);
        break;
    // a label without a layout asks its parent for one whenever its text changes
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::LanguageChange:
    case QEvent::StyleChange:
        for (QObject *child : widget->children()) {
            if (auto *label = qobject_cast<QLabel *>(child))
                fit(label);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Drops what the fitting kept of an elided text; the label's own tooltip comes back.
static void forgetElision(QLabel *label)
{
    if (!label->property(kFullText).isValid())
        return;
    if (label->toolTip() == label->property(kFullText).toString())
        label->setToolTip(label->property(kOwnToolTip).toString());
    label->setProperty(kFullText, QVariant());
    label->setProperty(kShownText, QVariant());
    label->setProperty(kOwnToolTip, QVariant());
}

void LabelTextFit::fit(QLabel *label)
{
    QString text = label->text();
    if (label->property(kFullText).isValid()) {
        if (!text.isEmpty() && text == label->property(kShownText).toString())
            text = label->property(kFullText).toString();
        else
            forgetElision(label); // the code set a text of its own
    }
    if (!isOneLine(label, text) || isSizedByLayout(label))
        return;

    label->ensurePolished();
    const int margins = label->width() - label->contentsRect().width() + 2 * label->margin();
    const int needed = textWidth(label, text) + margins;
    const int missing = needed - label->width();
    if (missing <= 0) {
        if (label->text() != text) {
            forgetElision(label);
            label->setText(text);
        }
        return;
    }
    // a rich text is not elided: it only grows
    if (missing <= kGrowLimitPx || isRich(label, text)) {
        QRect box = label->geometry();
        const Qt::Alignment alignment = label->alignment();
        if (alignment & Qt::AlignHCenter)
            box.adjust(-missing / 2, 0, missing - missing / 2, 0);
        else if (alignment & Qt::AlignRight)
            box.adjust(-missing, 0, 0, 0);
        else
            box.adjust(0, 0, missing, 0);
        if (label->minimumWidth() == label->maximumWidth())
            label->setFixedWidth(box.width());
        label->setGeometry(box);
        if (label->text() != text) {
            forgetElision(label);
            label->setText(text);
        }
        return;
    }
    const QString elided = QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->width() - margins);
    if (!label->property(kFullText).isValid())
        label->setProperty(kOwnToolTip, label->toolTip());
    label->setProperty(kFullText, text);
    label->setProperty(kShownText, elided);
    label->setToolTip(text);
    if (label->text() != elided)
        label->setText(elided);
}
