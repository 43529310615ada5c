/*
 * Loads plug-ins on demand and shows one editor at a time in a single reused window. An open finds
 * the handle, closes another file's editor, sizes and places the window, embeds the editor and
 * then records it as open; a close saves parameters, clears that record, calls the plug-in and
 * hides the window. Plug-in sizes are pixels while Qt sizes are device-independent, so values are
 * converted at that border. Several steps run nested events, so members can change in the middle
 * of a method and are tested again. Other threads read mutex-guarded copies of the handles and the
 * current path.
 */
#include "vstmanageisolated.h"

#include "crashcontext.h"
#include "namedlock.h"
#include "vsteditoraccess.h"
#include "vsteditorhostwidget.h"
#include "vstparameterpreset.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QMutexLocker>

#include <cmath>

// A null argument selects the default implementation. The window is not built here but by
// ensureEditorWindow() on first need.
VstManageIsolated::VstManageIsolated(VstEditorAccess *editors, NativeWindows *windows, QObject *parent)
    : QObject(parent)
    , m_editors(editors ? editors : VstEditorAccess::library())
    , m_windows(windows ? windows : NativeWindows::instance())
{
}

VstManageIsolated::~VstManageIsolated()
{
    // ensureEditorWindow() creates the window without a parent, so no Qt parent deletes it. An
    // open editor is not closed here and its parameters are not saved; closeVstEditorView() or
    // resetSessionState() does that beforehand.
    delete m_editorWindow.data();
}

// --- the worker's queries -------------------------------------------------------------------

qint64 VstManageIsolated::getVstHandle(const QString &path) const
{
    // Reads the published copy, not m_vstIdHash, which the main thread changes without this mutex.
    // An unknown path gives 0.
    QMutexLocker lock(&m_publishedMutex);
    return m_publishedHandles.value(path, 0);
}

// True while the path is the published current one. openVstEditorView() publishes its path before
// the plug-in has opened the editor, so this can be true slightly early. An empty path gives false
// even when nothing is current.
bool VstManageIsolated::isVstWindowOpen(const QString &path) const
{
    QMutexLocker lock(&m_publishedMutex);
    return !m_publishedPath.isEmpty() && m_publishedPath == path;
}

// Changes to m_currentPath go through here so that the published copy follows; a direct assignment
// needs a publish() after it.
void VstManageIsolated::setCurrentPath(const QString &path)
{
    m_currentPath = path;
    publish();
}

void VstManageIsolated::setVstIdHash(const QHash<QString, qintptr> &hash)
{
    m_vstIdHash = hash;
    publish();
}

// Copies both members under one lock, so a reader never meets a half-written hash. The lock covers
// two assignments of implicitly shared Qt types and no plug-in call, so readers wait briefly at
// most.
void VstManageIsolated::publish()
{
    QMutexLocker lock(&m_publishedMutex);
    m_publishedHandles = m_vstIdHash;
    m_publishedPath = m_currentPath;
}

// --- arithmetic -----------------------------------------------------------------------------

int VstManageIsolated::dipToPx(int value, double scale)
{
    // Zero and negative sizes mean "unknown" to the callers and pass through unscaled. A positive
    // size never shrinks to 0: 1 at scale 0.25 rounds to 0 and is raised to 1. A scale of 0 or
    // less counts as 1.
    if (value <= 0)
        return value;
    const double s = scale > 0.0 ? scale : 1.0;
    return std::max(1, int(std::round(value * s)));
}

// Inverse of dipToPx(), but rounding makes the round trip inexact: 601 px at 1.5 gives 401, and
// 401 converts back to 602 px.
int VstManageIsolated::pxToDip(int value, double scale)
{
    if (value <= 0)
        return value;
    const double s = scale > 0.0 ? scale : 1.0;
    return std::max(1, int(std::round(value / s)));
}

// Centres the window over the owner, then keeps it on the screen. An owner at x 100, 800 wide,
// with a window 400 wide gives 100 + 400 - 200 = 300. With the owner at x 1800 the result 2000 is
// cut to 1920 - 400 = 1520 on a 1920 screen. The lower bound is applied last, so a window larger
// than the screen starts at 0 and keeps its title bar reachable.
QPoint VstManageIsolated::placementOver(const QRect &owner, const QSize &window, const QSize &screen)
{
    // right and bottom as exclusive edges of the owner's rectangle
    const int left = owner.x();
    const int top = owner.y();
    const int right = owner.x() + owner.width();
    const int bottom = owner.y() + owner.height();
    int x = left + (right - left) / 2 - window.width() / 2;
    x = std::min(x, screen.width() - window.width());
    if (x <= 0)
        x = 0;
    int y = top + (bottom - top) / 2 - window.height() / 2;
    y = std::min(y, screen.height() - window.height());
    if (y <= 0)
        y = 0;
    return QPoint(x, y);
}

QPoint VstManageIsolated::editorOffset(double scale, const QSize &embedPx, const QSize &editorPx)
{
    // The base inset grows with the scale. Where the container is larger than the editor, half of
    // the surplus is added: 620 px around a 600 px editor adds 10. An invalid container size,
    // which offsetFor() passes when the editor reported no size, leaves the base inset alone.
    const int base = int(std::round(scale * kBaseOffsetPerScale));
    QPoint offset(base, base);
    if (editorPx.width() > 0 && editorPx.height() > 0 && embedPx.isValid()) {
        if (embedPx.width() > editorPx.width())
            offset.rx() += (embedPx.width() - editorPx.width()) / 2;
        if (embedPx.height() > editorPx.height())
            offset.ry() += (embedPx.height() - editorPx.height()) / 2;
    }
    return offset;
}

QString VstManageIsolated::editorLockKey(const QString &path, WindowId owner)
{
    // Lower-casing the absolute path makes spellings that differ in case share one lock, and
    // hashing keeps the key short and free of path separators. The owner comes first in hex, so
    // owner 255 gives "ff_" and 40 hex digits, and the same file under another owner has another
    // key.
    const QByteArray absolute = QFileInfo(path).absoluteFilePath().toLower().toUtf8();
    return QString::number(quint64(owner), 16) + QLatin1Char('_')
           + QString::fromLatin1(QCryptographicHash::hash(absolute, QCryptographicHash::Sha1).toHex());
}

// Prefers the scale of the parent window, since the editor is placed over it. The fallback may
// create the editor window, so this is not a plain getter; 1.0 is the last resort.
double VstManageIsolated::displayScale()
{
    if (m_windows->isWindow(m_parentHWND)) {
        const double scale = m_windows->displayScale(m_parentHWND);
        if (scale > 0.0)
            return scale;
    }
    ensureEditorWindow();
    const double own = m_windows->displayScale(windowHandle());
    return own > 0.0 ? own : 1.0;
}

// --- the window -----------------------------------------------------------------------------

void VstManageIsolated::processPendingEvents()
{
    // User input stays queued, but timers, sockets and posted events are still delivered, so other
    // methods of this object can run inside this call. Callers test m_editorWindow again before
    // using it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Creates the window once; later calls return at once, so the same window serves successive
// plug-ins. Calling winId() forces the container's native window into existence, which the plug-in
// needs as its parent.
void VstManageIsolated::ensureEditorWindow()
{
    if (m_editorWindow)
        return;
    m_editorWindow = new VstEditorHostWidget;
    m_editorWindow->titleLabel()->setText(QStringLiteral("VST Editor"));
    m_editorWindow->resize(VstEditorHostWidget::kDefaultWidth, VstEditorHostWidget::kDefaultHeight);
    connect(m_editorWindow, &VstEditorHostWidget::closeRequested, this, &VstManageIsolated::onWindowCloseRequested);
    connect(m_editorWindow, &VstEditorHostWidget::sizeChanged, this, &VstManageIsolated::onWindowSizeChanged);
    m_embedHwnd = m_editorWindow->embedContainer()->winId();
}

VstManageIsolated::WindowId VstManageIsolated::windowHandle() const
{
    return m_editorWindow ? WindowId(m_editorWindow->winId()) : 0;
}

// Takes the content size in device-independent units and adds the title bar and margin around it.
// An unknown size leaves the window as it is.
void VstManageIsolated::resizeForContent(int width, int height)
{
    if (!m_editorWindow || width <= 0 || height <= 0)
        return;
    QWidget *embed = m_editorWindow->embedContainer();
    embed->resize(width, height);
    m_editorWindow->resize(width + kContentMarginDip, m_editorWindow->titleBarHeight() + height + kContentMarginDip);
    embed->update();
    embed->repaint();
    m_editorWindow->applyRoundedMask();
}

void VstManageIsolated::bringWindowToFront()
{
    if (!m_editorWindow)
        return;
    m_editorWindow->show();
    m_editorWindow->raise();
    m_editorWindow->activateWindow();
    processPendingEvents();
    // The event processing above may have removed the window, hence the second test before the
    // native call.
    if (m_editorWindow && m_windows->isWindow(windowHandle()))
        m_windows->bringToFront(windowHandle());
}

// Needs an existing editor window, because its size is read without a test. Without a rectangle
// for the parent the window keeps its position.
void VstManageIsolated::setOwnerAndPlace(WindowId parent)
{
    const WindowId window = windowHandle();
    m_windows->setOwner(window, parent);
    m_windows->hideFromTaskbar(window);
    if (m_windows->isWindow(window) && m_windows->isWindow(parent)) {
        // The editor window takes over the parent's application id, so that the system treats both
        // as one application; the default id stands in when the parent has none.
        QString id = m_windows->applicationId(parent);
        if (id.isEmpty())
            id = QString::fromLatin1(kDefaultApplicationId);
        m_windows->setApplicationId(window, id);
    }
    if (const std::optional<QRect> owner = m_windows->windowRect(parent)) {
        // the window's own size, unconverted, against the screen's pixels; moved through Qt, which
        // must know where its window is before it shows it
        const QPoint px = placementOver(*owner, m_editorWindow->size(), m_windows->screenSize());
        const double ratio = m_editorWindow->devicePixelRatioF() > 0 ? m_editorWindow->devicePixelRatioF() : 1.0;
        // QWidget::move() expects device-independent coordinates: x 300 at ratio 1.5 becomes 200.
        m_editorWindow->move(QPoint(qRound(px.x() / ratio), qRound(px.y() / ratio)));
    }
}

void VstManageIsolated::onWindowCloseRequested()
{
    closeVstEditorView();
}

void VstManageIsolated::onWindowSizeChanged()
{
    // Size changes count only once the editor is recorded as open. While a new handle is being
    // opened, m_curVstId can already differ from m_openVstId, and the resize must not reach the
    // wrong plug-in.
    if (m_curVstId <= 0 || !m_editorOpen || m_openVstId != m_curVstId || !m_editorWindow)
        return;
    const QSize content = m_editorWindow->embedContainer()->size();
    const double scale = displayScale();
    const int pw = dipToPx(content.width(), scale);
    const int ph = dipToPx(content.height(), scale);
    {
        // The inner block ends the scope right after the plug-in call, so the event processing
        // below does not run under this path.
        const PluginCallScope scope(m_openPath);
        m_editors->resizeEditor(m_curVstId, pw, ph);
    }
    if (m_windows->isWindow(m_embedHwnd))
        m_windows->redraw(m_embedHwnd);
    m_editorWindow->embedContainer()->update();
    processPendingEvents();
    emit editorSizeChanged(pw, ph);
    qDebug() << "[VstManageIsolated] resizeEditor contentDip=" << content << "pluginPx=" << pw << "x" << ph
             << "scale=" << scale;
}

// --- opening --------------------------------------------------------------------------------

qint64 VstManageIsolated::lookUpOrLoad(const QString &path)
{
    // Both the -1 default and a stored value of 0 or less lead to a load, so an earlier failure is
    // tried again on the next open. A failed load stores nothing, and the caller gets the
    // non-positive handle.
    qint64 handle = m_vstIdHash.value(path, -1);
    if (handle <= 0) {
        {
            const PluginCallScope scope(path);
            handle = m_editors->loadPlugin(path);
        }
        if (handle > 0) {
            // The hash is replaced through setVstIdHash() so that the handle is already published
            // when addVstId is emitted. Parameters are restored only after a fresh load; a known
            // handle keeps its present values.
            QHash<QString, qintptr> handles = m_vstIdHash;
            handles.insert(path, handle);
            setVstIdHash(handles);
            emit addVstId(path, handle);
            VstParameterPreset::instance()->restoreParameters(path, handle);
        }
    }
    return handle;
}

// Returns the size in pixels, as the plug-in reported it, while the window is resized in
// device-independent units: 900 px at scale 1.5 makes the content 600 wide. Zeroing the results
// first makes an unanswered query read as "unknown", and the window then keeps its size.
void VstManageIsolated::sizeFromEditor(qint64 handle, const char *operation, const QString &path, int *width,
                                       int *height)
{
    *width = 0;
    *height = 0;
    WindowId window = m_parentHWND;
    if (!m_windows->isWindow(window)) {
        ensureEditorWindow();
        window = windowHandle();
    }
    {
        const PluginCallScope scope(path);
        m_editors->getEditorSize(handle, window, width, height);
    }
    qDebug().noquote() << QStringLiteral("[VstManageIsolated] %1: getEditorSize =").arg(QLatin1String(operation))
                       << "width:" << *width << "----height:" << *height;
    if (*width > 0 && *height > 0) {
        const double scale = displayScale();
        const int cw = pxToDip(*width, scale);
        const int ch = pxToDip(*height, scale);
        qDebug().noquote() << QStringLiteral("[VstManageIsolated] %1: sizeBridge").arg(QLatin1String(operation))
                 << "pluginPx=" << QSize(*width, *height) << "contentDip=" << QSize(cw, ch) << "scale=" << scale
                 << "path=" << path;
        resizeForContent(cw, ch);
    }
}

VstManageIsolated::WindowId VstManageIsolated::readEmbedHandle(bool warn)
{
    processPendingEvents();
    if (!m_editorWindow)
        return 0;
    // Read anew for every open, because Qt may recreate a native window and leave the stored
    // handle stale. One more round of events gives the window a second chance; 0 tells the caller
    // not to open.
    m_embedHwnd = m_editorWindow->embedContainer()->winId();
    if (m_embedHwnd == 0) {
        if (warn)
            qWarning() << "[VstManageIsolated] Failed to get embed HWND, retrying...";
        processPendingEvents();
        m_embedHwnd = m_editorWindow ? m_editorWindow->embedContainer()->winId() : 0;
        if (m_embedHwnd == 0 && warn)
            qWarning() << "[VstManageIsolated] Failed to get embed HWND after retry";
    }
    return m_embedHwnd;
}

QPoint VstManageIsolated::offsetFor(const QString &path, int width, int height)
{
    const double scale = displayScale();
    // Stays invalid unless the editor reported a size, which makes editorOffset() skip the
    // centring. The container size is converted first so that both sizes are compared in pixels.
    QSize embedPx(-1, -1);
    if (width > 0 && height > 0 && m_editorWindow) {
        const QSize embed = m_editorWindow->embedContainer()->size();
        embedPx = QSize(dipToPx(embed.width(), scale), dipToPx(embed.height(), scale));
    }
    const QPoint offset = editorOffset(scale, embedPx, QSize(width, height));
    qDebug() << "[VstManageIsolated] openEditor centerOffset"
             << "path=" << path << "embedPlugin=" << embedPx.width() << "x" << embedPx.height()
             << "editorSize=" << width << "x" << height << "offset=" << offset.x() << "x" << offset.y();
    return offset;
}

// Corrects the window after opening when the plug-in's real child window is smaller than the
// container by about the display scale. Any missing or empty measurement leaves the size alone.
void VstManageIsolated::calibrateRuntimeSize(const QString &path, int width, int height)
{
    if (!m_editorWindow || !m_windows->isWindow(m_embedHwnd))
        return;
    const std::optional<QSize> host = m_windows->clientSize(m_embedHwnd);
    if (!host || host->width() <= 0 || host->height() <= 0)
        return;
    const std::optional<QRect> embedded = m_windows->largestVisibleDescendant(m_embedHwnd);
    if (!embedded || embedded->width() <= 0 || embedded->height() <= 0)
        return;
    const int embW = embedded->width();
    const int embH = embedded->height();
    // Mean of the height and width ratios. A 1200x900 px container around an 800x600 px child
    // gives 1.5; at display scale 1.5 the gap is 0, so, if 1.5 exceeds kCalibrationMinRatio, the
    // content becomes 533x400 units, about 800x600 px again.
    const double ratio = (double(host->height()) / embH + double(host->width()) / embW) * 0.5;
    const double scale = displayScale();
    if (!(ratio > kCalibrationMinRatio && std::abs(ratio - scale) < kCalibrationMaxScaleGap))
        return;
    const int cw = pxToDip(embW, scale);
    const int ch = pxToDip(embH, scale);
    if (cw <= 0 || ch <= 0)
        return;
    resizeForContent(cw, ch);
    processPendingEvents();
    emit editorSizeChanged(embW, embH);
    qDebug() << "[VstManageIsolated] runtimeSizeCalibrated"
             << "path=" << path << "reportedPluginPx=" << QSize(width, height) << "hostClientPx=" << *host
             << "embeddedPx=" << QSize(embW, embH) << "scale=" << scale << "ratio=" << ratio
             << "calibratedContentDip=" << QSize(cw, ch);
}

// Opens the editor of a file over the given parent window. The request is dropped when it is
// invalid, repeated too soon or locked by another process; an editor that is already open is just
// brought to the front.
void VstManageIsolated::setParentHWND(qulonglong requestId, const QString &path, qint64 parentHWND)
{
    const WindowId parent = WindowId(parentHWND);
    if (path.isEmpty() || parent == 0) {
        qWarning() << "[PluginHostProcess:VstManageIsolated] setParentHWND: path/parentHWND is invalid";
        return;
    }
    if (path == m_openingPath) {
        // the open of this file runs nested event processing further up the stack
        qDebug() << "[PluginHostProcess:VstManageIsolated] setParentHWND: skip while same path is opening."
                 << requestId << path;
        return;
    }
    m_openingPath = path;

    // The body is a lambda so that each early return still reaches the clearing of m_openingPath
    // after it.
    [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // closeEditorView() sets m_lastRequestMs to 0, so an open that follows a close is not
        // mistaken for a repeat.
        if (path == m_lastRequestPath && m_lastRequestMs > 0 && now - m_lastRequestMs < kDebounceMs) {
            qDebug() << "[PluginHostProcess:VstManageIsolated] setParentHWND: ignore duplicate request in debounce window."
                     << requestId << path << "deltaMs=" << (now - m_lastRequestMs);
            return;
        }
        m_lastRequestPath = path;
        m_lastRequestMs = now;

        // Taken before the plug-in is loaded, so a file whose editor another process holds costs
        // no load here.
        if (!acquireEditorLock(path, parent)) {
            qDebug() << "[PluginHostProcess:VstManageIsolated] setParentHWND: editor lock occupied by another process, skip open."
                     << path << "ownerHWND=" << parentHWND;
            return;
        }
        // closeEditorView() compares close requests with this id, so it is recorded only for an
        // open that passed the checks above.
        m_latestOpenRequestId = requestId;
        CrashContext::instance()->setCurrentPluginPath(path);

        // m_curVstId must still name the old plug-in here, because the close below uses it to save
        // and close the right editor. It is replaced only afterwards.
        const qint64 handle = lookUpOrLoad(path);
        if (m_editorOpen && !m_currentPath.isEmpty() && m_currentPath != path)
            closeEditorView(0, LockHeld::Keep); // the new plug-in's lock stays held
        if (handle <= 0) {
            releaseEditorLock();
            return;
        }
        ensureEditorWindow();
        if (m_editorOpen && handle == m_curVstId && m_currentPath == path) {
            qDebug() << "[PluginHostProcess:VstManageIsolated] setParentHWND: editor already open, skip duplicate openEditor";
            bringWindowToFront();
            return;
        }
        m_curVstId = handle;
        // Stored before sizeFromEditor(), which takes both the query window and the scale from it.
        m_parentHWND = parent;

        int width = 0;
        int height = 0;
        sizeFromEditor(handle, "setParentHWND", path, &width, &height);
        m_editorWindow->titleLabel()->setText(QFileInfo(path).completeBaseName());

        // native windows exist before the editor is embedded
        m_editorWindow->hide();
        m_editorWindow->winId();
        m_editorWindow->embedContainer()->winId();
        if (windowHandle() != 0 && m_windows->isWindow(parent))
            setOwnerAndPlace(parent);

        const WindowId embed = readEmbedHandle(false);
        bool ok = false;
        if (embed != 0) {
            const QPoint offset = offsetFor(path, width, height);
            const PluginCallScope scope(path);
            ok = m_editors->openEditor(handle, embed, offset.x(), offset.y());
        }
        qDebug().nospace() << "[PluginHostProcess:VstManageIsolated] setParentHWND: openEditor is ok=" << ok
                           << " vstId=" << handle << " hostHWND=" << embed << " ownerHWND=" << parentHWND
                           << " path=" << path;
        if (!m_editorWindow) // only a teardown of the process takes it away
            return;
        // The open state is recorded only after the plug-in has accepted the container, unlike in
        // openVstEditorView(), where the path is published earlier.
        if (ok) {
            m_editorWindow->embedContainer()->show();
            m_editorWindow->embedContainer()->update();
            processPendingEvents();
            setCurrentPath(path);
            m_editorOpen = true;
            m_openVstId = handle;
            m_openPath = path;
            qDebug() << "[VstManageIsolated] VST window opened for:" << path << "vstId:" << handle;
            bringWindowToFront();
            calibrateRuntimeSize(path, width, height);
            // The calibration runs events, so the window is tested once more. Without it the size
            // reported by the plug-in is signalled instead of the real content size.
            if (m_editorWindow) {
                const QSize content = m_editorWindow->embedContainer()->size();
                emit editorSizeChanged(dipToPx(content.width()), dipToPx(content.height()));
            } else {
                emit editorSizeChanged(width, height);
            }
        } else {
            qWarning() << "[PluginHostProcess:VstManageIsolated] ✗ Failed to open editor for plugin:" << path
                       << "vstId:" << handle;
            // The path can still be current from an earlier open of the same file under another
            // handle; it is withdrawn so that isVstWindowOpen() stops answering true.
            if (m_currentPath == path) {
                setCurrentPath(QString());
                m_curVstId = 0;
            }
            m_editorWindow->hide();
            m_editorOpen = false;
            m_openVstId = 0;
            m_openPath.clear();
            releaseEditorLock();
        }
    }();

    // Nested work may have emptied the mark or put another file's path there, and a foreign mark
    // must stay.
    if (m_openingPath == path)
        m_openingPath.clear();
}

// Opens an editor by path and title without a new parent: it reuses the last m_parentHWND if that
// is still a window, and takes no editor lock and applies no debounce. The file must exist.
void VstManageIsolated::openVstEditorView(const QString &path, const QString &vstPluginName)
{
    if (path.isEmpty() || vstPluginName.isEmpty() || !QFileInfo::exists(path)) {
        qWarning() << "[VstManageIsolated] openVstEditorView: invalid parameters";
        return;
    }
    ensureEditorWindow();
    CrashContext::instance()->setCurrentPluginPath(path);
    const qint64 handle = lookUpOrLoad(path);
    if (m_editorOpen && !m_currentPath.isEmpty() && m_currentPath != path)
        closeVstEditorView(0);
    if (handle <= 0) {
        qWarning() << "[VstManageIsolated] openVstEditorView: Failed to load plugin, vstId <= 0, path:" << path;
        return;
    }
    ensureEditorWindow();
    if (m_editorOpen && handle == m_curVstId && m_currentPath == path) {
        qDebug() << "[VstManageIsolated] openVstEditorView: editor already open, skip duplicate openEditor";
        m_editorWindow->show();
        m_editorWindow->raise();
        m_editorWindow->activateWindow();
        return;
    }
    m_curVstId = handle;
    int width = 0;
    int height = 0;
    sizeFromEditor(handle, "openVstEditorView", path, &width, &height);
    m_editorWindow->titleLabel()->setText(vstPluginName);
    m_editorWindow->hide();
    m_editorWindow->winId();
    m_editorWindow->embedContainer()->winId();
    // Published before the plug-in is called; every failure below has to withdraw it.
    setCurrentPath(path);
    if (m_windows->isWindow(m_parentHWND))
        setOwnerAndPlace(m_parentHWND);
    const WindowId embed = readEmbedHandle(true);
    if (embed == 0 || !m_editorWindow) {
        setCurrentPath(QString());
        m_curVstId = 0;
        return;
    }
    const QPoint offset = offsetFor(path, width, height);
    // The lambda limits the scope to this one call and still lets the result be const.
    const bool ok = [&] {
        const PluginCallScope scope(path);
        return m_editors->openEditor(handle, embed, offset.x(), offset.y());
    }();
    qDebug() << "[VstManageIsolated] openVstEditorView: openEditor result =" << ok << "vstId:" << handle
             << "path:" << path;
    if (!m_editorWindow)
        return;
    if (ok) {
        // Set again because a close run from nested events empties the current path.
        setCurrentPath(path);
        m_editorOpen = true;
        m_openVstId = handle;
        m_openPath = path;
        m_editorWindow->embedContainer()->show();
        m_editorWindow->embedContainer()->update();
        processPendingEvents();
        if (!m_editorWindow)
            return;
        m_editorWindow->show();
        m_editorWindow->raise();
        m_editorWindow->activateWindow();
        // Unlike processPendingEvents(), this also delivers user input, so it comes after the open
        // state is complete.
        QCoreApplication::processEvents();
    } else {
        qWarning() << "[VstManageIsolated] ✗ openEditor failed for vstId:" << handle << "path:" << path;
        if (m_currentPath == path) {
            setCurrentPath(QString());
            m_curVstId = 0;
        }
        m_editorOpen = false;
        m_openVstId = 0;
        m_openPath.clear();
    }
}

// --- closing --------------------------------------------------------------------------------

void VstManageIsolated::closeVstEditorView(qulonglong requestId)
{
    closeEditorView(requestId, LockHeld::Release);
}

// Request id 0 is never outdated. The extra hide covers the case where closeEditorView() returns
// early because a close is already running.
void VstManageIsolated::closeVstEditorView()
{
    closeEditorView(0, LockHeld::Release);
    if (m_editorWindow)
        m_editorWindow->hide();
}

// Common path of all closes. LockHeld::Keep is for setParentHWND(), which has already taken the
// lock for the next plug-in and must not lose it here.
void VstManageIsolated::closeEditorView(quint64 requestId, LockHeld lock)
{
    // With a newest open of 9, close 7 is skipped because it was meant for an earlier editor,
    // while close 9 or 10 goes through. Id 0 marks an internal close and skips this test.
    if (requestId != 0 && requestId < m_latestOpenRequestId) {
        // a close the main application sent before its newest open
        qDebug() << "[PluginHostProcess:VstManageIsolated] Skip outdated close editor request."
                 << "requestId=" << requestId << "latestOpenRequestId=" << m_latestOpenRequestId;
        return;
    }
    if (m_closing) {
        qDebug() << "[PluginHostProcess:VstManageIsolated] closeVstEditorView: skip re-entrant close.";
        return;
    }
    qDebug() << "[PluginHostProcess:VstManageIsolated] closeVstEditorView: closeEditor is curVstId" << m_curVstId;
    QString closedPath;
    if (m_editorOpen && m_curVstId > 0) {
        m_closing = true;
        const qintptr handle = m_curVstId;
        // The path is found through the handle, so the hash must still hold the entry. If it does
        // not, the editor is closed without saving parameters.
        closedPath = m_vstIdHash.key(handle);
        if (!closedPath.isEmpty())
            VstParameterPreset::instance()->saveParameters(closedPath, handle);
        // Cleared before the plug-in is called, so a size change or query that arrives during
        // closeEditor() finds no open editor. m_closing stays set through the signal, so a slot
        // that closes again returns at once.
        m_curVstId = 0;
        setCurrentPath(QString());
        m_editorOpen = false;
        m_openVstId = 0;
        m_openPath.clear();
        {
            const PluginCallScope scope(closedPath);
            m_editors->closeEditor(handle);
        }
        emit editorClosed(handle);
        m_closing = false;
    }
    // Also runs when no editor was open, so an unfinished open leaves no current path, opening
    // mark or debounce time behind.
    setCurrentPath(QString());
    m_openingPath.clear();
    m_lastRequestPath.clear();
    m_lastRequestMs = 0;
    if (closedPath.isEmpty())
        qDebug() << "[VstManageIsolated] VST window closed";
    else
        qDebug() << "[VstManageIsolated] VST window closed for plugin: " << closedPath;
    if (m_editorWindow) {
        m_editorWindow->hide();
        QCoreApplication::processEvents();
    }
    // Released last, so another process cannot take the lock while this editor is still being
    // closed.
    if (lock == LockHeld::Release)
        releaseEditorLock();
}

void VstManageIsolated::onUpdataVstIdHash(const QHash<QString, qintptr> &vstList)
{
    setVstIdHash(vstList);
}

// Looks the current path up in m_vstIdHash, so it must run before the hash loses the entry;
// otherwise the lookup gives 0 and the path stays. Ids below 1 are ignored, as 0 is also the "not
// found" value.
void VstManageIsolated::onRemoveVstPlugin(qintptr vstId)
{
    if (vstId >= 1 && !m_currentPath.isEmpty() && m_vstIdHash.value(m_currentPath, 0) == vstId)
        setCurrentPath(QString());
}

void VstManageIsolated::resetSessionState()
{
    // Comes first because the close needs m_curVstId and the hash to save the parameters.
    closeVstEditorView(0);
    m_curVstId = 0;
    // Back to 0 so that a new session whose ids start low does not have its closes rejected as
    // outdated.
    m_latestOpenRequestId = 0;
    m_editorOpen = false;
    m_closing = false;
    m_openingPath.clear();
    m_lastRequestMs = 0;
    m_lastRequestPath.clear();
    m_openVstId = 0;
    m_openPath.clear();
    m_currentPath.clear();
    // Publishes the path cleared directly above together with the empty hash.
    setVstIdHash({});
    releaseEditorLock();
}

// --- the editor lock ------------------------------------------------------------------------

bool VstManageIsolated::acquireEditorLock(const QString &path, WindowId owner)
{
    // A lock already held for the same file and owner is kept. For any other key the old lock goes
    // first, so at most one is held.
    const QString key = editorLockKey(path, owner);
    if (m_editorLock && m_lockKey == key)
        return true;
    releaseEditorLock();
    auto lock = std::make_unique<NamedLock>(QLatin1String(kLockPrefix) + key);
    // Only an acquired lock is moved into the member; in the other cases the local object is
    // destroyed on return. A lock held elsewhere is an expected answer and gets no warning here,
    // while one that could not be created does. Both mean no open.
    switch (lock->tryLock()) {
    case NamedLock::State::Acquired:
        m_editorLock = std::move(lock);
        m_lockKey = key;
        return true;
    case NamedLock::State::HeldElsewhere:
        return false;
    case NamedLock::State::Unavailable:
        break;
    }
    qWarning() << "[VstManageIsolated] Failed to create editor ownership mutex."
               << "lockName=" << lock->name() << "error=" << lock->errorString();
    return false;
}

// Does nothing when no lock is held, so failure paths may call it freely. The key is cleared
// together with the lock, since acquireEditorLock() tests both.
void VstManageIsolated::releaseEditorLock()
{
    m_editorLock.reset();
    m_lockKey.clear();
}
