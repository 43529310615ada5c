#pragma once

#include <QObject>

class QLabel;
class QWidget;

// Keeps the one-line plain-text labels of a window with fixed geometry readable whole. The
// layouts were sized for the Windows UI font; with this platform's fonts a text can come out a
// few pixels wider, or much wider in the other language. A text up to kGrowLimitPx wider than its
// box widens the box on the side its alignment leaves free (both sides when centred); a longer
// one is elided at its end with "…" and shown whole in the label's tooltip. Every label's text
// is fitted again whenever it or its box changes, for as long as the window lives. A label that
// a layout sizes from its text (its width not fixed) is left to the layout.
class LabelTextFit : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGrowLimitPx = 6;

    // Watches the window and every widget below it, including those added later.
    static void keepFitted(QWidget *window);
    // Watches every widget of the application (a program's one call, before its windows).
    static void keepFittedEverywhere();
    // Fits one label's current text now.
    static void fit(QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit LabelTextFit(QObject *parent, bool everywhere = false);
    void watch(QWidget *widget);
    void fitChildren(QWidget *parent);

    bool m_everywhere;
};
