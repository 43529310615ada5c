#pragma once

#include <QTextEdit>

namespace KavroFirmwareUpdata {

// The flashing window's path box: a drop is inserted as usual, and a drop of files also names the
// first file's local path.
class myEdit_view : public QTextEdit
{
    Q_OBJECT
public:
    explicit myEdit_view(QWidget *parent = nullptr);

signals:
    void drop_block(const QString &path);

protected:
    void dropEvent(QDropEvent *event) override;
};

} // namespace KavroFirmwareUpdata
