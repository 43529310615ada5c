/*
 * Builds a fixed-size dialog from a type number, which chooses the message, the OK text and
 * whether the name field shows. Either button ends the dialog through done(), so the caller learns
 * the choice from the result and can still read the name field while the object exists. The mouse
 * handlers keep presses and moves to themselves.
 */
#include "msgbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace KavroFirmwareUpdata {

namespace {

// What differs between the dialog types; the rest of the layout is shared.
struct BoxTexts
{
    bool nameField;
    QString message;
    QString okText;
};

BoxTexts textsFor(int type)
{
    switch (type) {
    case 1:
        return {true, QStringLiteral("修改名称\n\n请为此输入名称"), QStringLiteral("确认")};
    case 2:
        return {false, QStringLiteral("提示\n\n确认删除预设音效吗？"), QStringLiteral("确认")};
    case 3:
        return {true, QStringLiteral("保存设置\n\n请为此输入名称"), QStringLiteral("保存")};
    case 4:
        return {false, QStringLiteral("提示\n\n已经存在相同的音效"), QStringLiteral("确认")};
    default:
        return {true, QString(), QString()};
    }
}

} // namespace

// The dialog has no parent, so whoever creates it must also destroy it.
MsgBox::MsgBox(int type, const QString &text)
    : QDialog(nullptr)
{
    Q_UNUSED(text)
    resize(201, 125);
    // The sheet also applies to the child widgets, whose clear backgrounds let the picture behind
    // them show.
    setStyleSheet(QStringLiteral("QWidget{background-color: rgba(255,255,255,0);}"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    // Created first, so it stays below the widgets that follow; later siblings are stacked on top.
    auto *background = new QLabel(this);
    background->setGeometry(0, 0, 201, 125);
    background->setPixmap(QPixmap(QStringLiteral(":/image/images/tzs300_dialog_backimage.png")));

    const BoxTexts texts = textsFor(type);

    message_label = new QLabel(this);
    message_label->setGeometry(0, 9, 201, 42);
    message_label->setAlignment(Qt::AlignCenter);
    message_label->setText(texts.message);

    name_edit = new QLineEdit(this);
    name_edit->setGeometry(18, 57, 171, 20);
    name_edit->setStyleSheet(QStringLiteral("border-image:url(:/image/images/tzs300_text_backimage.png)"));
    name_edit->setPlaceholderText(QStringLiteral("标题"));
    name_edit->setTextMargins(5, 0, 0, 0);
    // The field is hidden for types 2 and 4 but still created, so name_edit is valid for each
    // type.
    name_edit->setVisible(texts.nameField);

    ok_button = new QPushButton(this);
    ok_button->setGeometry(101, 90, 100, 35);
    ok_button->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/image/images/tzs300_dialog_configbtn.png)}"));
    ok_button->setText(texts.okText);

    cancel_button = new QPushButton(this);
    cancel_button->setGeometry(0, 90, 100, 35);
    cancel_button->setText(QStringLiteral("取消"));

    connect(ok_button, &QPushButton::clicked, this, &MsgBox::okBtn_press);
    connect(cancel_button, &QPushButton::clicked, this, &MsgBox::cancleBtn_press);
}

void MsgBox::okBtn_press()
{
    done(1);
}

void MsgBox::cancleBtn_press()
{
    done(0);
}

// Closing a visible QDialog rejects it, so the result is 0, as with the cancel button.
void MsgBox::closeBtn_press()
{
    close();
}

// A press or a move goes nowhere: the box stays where it is.
void MsgBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void MsgBox::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void MsgBox::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace KavroFirmwareUpdata
