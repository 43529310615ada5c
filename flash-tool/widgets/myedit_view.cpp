/*
 * Lets QTextEdit handle the drop first, then emits the first URL as a local path, which is empty
 * for a non-file URL.
 */
#include "myedit_view.h"

#include <QDropEvent>
#include <QMimeData>

namespace KavroFirmwareUpdata {

myEdit_view::myEdit_view(QWidget *parent)
    : QTextEdit(parent)
{
}

void myEdit_view::dropEvent(QDropEvent *event)
{
    QTextEdit::dropEvent(event);
    const QMimeData *data = event->mimeData();
    if (data && !data->urls().isEmpty())
        emit drop_block(data->urls().first().toLocalFile());
}

} // namespace KavroFirmwareUpdata
