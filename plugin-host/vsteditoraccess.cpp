/*
 * Forwards the editor manager's calls to the VstHost library's global functions through one shared
 * object.
 */
#include "vsteditoraccess.h"

#include "vsthost.h"

namespace {

class LibraryEditorAccess : public VstEditorAccess
{
public:
    // The UTF-8 buffer is a temporary that lives until the call returns; the leading :: picks the
    // global function, not this method again.
    qint64 loadPlugin(const QString &path) override { return ::loadPlugin(path.toUtf8().constData()); }
    void getEditorSize(qint64 handle, quintptr window, int *width, int *height) override
    {
        ::getEditorSize(handle, window, width, height);
    }
    bool openEditor(qint64 handle, quintptr parentWindow, int x, int y) override
    {
        return ::openEditor(handle, parentWindow, x, y);
    }
    void resizeEditor(qint64 handle, int width, int height) override { ::resizeEditor(handle, width, height); }
    void closeEditor(qint64 handle) override { ::closeEditor(handle); }
};

} // namespace

VstEditorAccess *VstEditorAccess::library()
{
    // Created on the first call; callers share it and must not delete it.
    static LibraryEditorAccess access;
    return &access;
}
