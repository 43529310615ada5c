#pragma once

// Answers the modal boxes and dialogs a test leads to: each modal dialog that is shown is read
// (title, text, buttons, whether it has a name field), then answered with the next scripted
// answer: a name typed into its line edit, then a press on the button with the given text.
// Without a scripted answer it is rejected. Construct it on the GUI thread before the dialog
// opens; it answers from the dialog's own event loop.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QStringList>

#include <algorithm>

class ModalAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QStringList buttons; // left to right, without '&'
        bool nameField = false;
        QString pressed;     // the button pressed, empty when rejected
    };

    ModalAnswerer() { qApp->installEventFilter(this); }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    // the next dialog: type name (when given) and press the button with this text
    void answer(const QString &button, const QString &name = QString()) { m_answers.enqueue({button, name}); }

    QList<Seen> seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow() && dialog->isModal() && !m_handled.contains(dialog)) {
                m_handled.append(dialog);
                QPointer<QDialog> guarded(dialog);
                QMetaObject::invokeMethod(
                    this, [this, guarded] { if (guarded) handle(guarded); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Answer
    {
        QString button;
        QString name;
    };

    static QString plain(QString text) { return text.remove(QLatin1Char('&')); }

    void handle(QDialog *dialog)
    {
        m_handled.removeAll(dialog);
        Seen record;
        record.title = dialog->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            record.text = box->text();
        } else {
            QStringList texts;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->isVisible() && !label->text().isEmpty())
                    texts << label->text();
            record.text = texts.join(QLatin1Char('\n'));
        }
        QList<QAbstractButton *> buttons;
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
            if (button->isVisible())
                buttons << button;
        std::sort(buttons.begin(), buttons.end(), [dialog](QAbstractButton *a, QAbstractButton *b) {
            return a->mapTo(dialog, QPoint()).x() < b->mapTo(dialog, QPoint()).x();
        });
        for (QAbstractButton *button : buttons)
            record.buttons << plain(button->text());
        QLineEdit *field = nullptr;
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
            if (edit->isVisible())
                field = edit;
        record.nameField = field != nullptr;

        QAbstractButton *toPress = nullptr;
        if (!m_answers.isEmpty()) {
            const Answer answer = m_answers.dequeue();
            if (field && !answer.name.isNull())
                field->setText(answer.name);
            for (QAbstractButton *button : buttons)
                if (plain(button->text()) == answer.button)
                    toPress = button;
        }
        record.pressed = toPress ? plain(toPress->text()) : QString();
        seen.append(record);
        QPointer<QDialog> guarded(dialog);
        if (toPress)
            toPress->click();
        // a button that does not end the dialog must not leave the test waiting
        if (guarded && guarded->isVisible())
            guarded->reject();
    }

    QQueue<Answer> m_answers;
    QList<QDialog *> m_handled;
};
