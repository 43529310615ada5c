#pragma once

#include <QString>
#include <QtGlobal>

// The plug-in library's calls the editor manager makes, in physical pixels. The host reaches
// the VstHost library through library(); tests hand in a fake.
class VstEditorAccess
{
public:
    virtual ~VstEditorAccess() = default;

    // > 0 on success.
    virtual qint64 loadPlugin(const QString &path) = 0;
    virtual void getEditorSize(qint64 handle, quintptr window, int *width, int *height) = 0;
    virtual bool openEditor(qint64 handle, quintptr parentWindow, int x, int y) = 0;
    virtual void resizeEditor(qint64 handle, int width, int height) = 0;
    virtual void closeEditor(qint64 handle) = 0;

    // The VstHost library's functions; lives as long as the process.
    static VstEditorAccess *library();
};
