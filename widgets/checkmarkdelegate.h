#pragma once

#include <QStyledItemDelegate>

class QComboBox;

// Rows of a drop-down list: a rounded highlight under the current and the hovered row, and a
// check mark at the right of the current one.
class CheckMarkDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CheckMarkDelegate(QComboBox *list, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QComboBox *m_list;
};
