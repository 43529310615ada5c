/*
 * Answers questions about native windows and changes them through xcb requests on Qt's own X
 * connection; without one, a stand-by implementation refuses everything but the screen size.
 * instance() chooses between the two once, while an override is looked at on every call. Queries
 * wait for the server's reply and take a missing one to mean that there is no such window. The xcb
 * changes are sent without waiting for an error, so true means sent, not carried out. Setting an
 * owner on a window of this application also installs an event filter that writes the hint again
 * later.
 */
#include "nativewindows.h"

#include "applicationid.h"

#include <QGuiApplication>
#include <QHash>
#include <QVariant>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A platform without native windows.
class NoNativeWindows : public NativeWindows
{
public:
    bool isWindow(WindowId) const override { return false; }
    double displayScale(WindowId) const override { return 0.0; }
    std::optional<QRect> windowRect(WindowId) const override { return std::nullopt; }
    std::optional<QSize> clientSize(WindowId) const override { return std::nullopt; }
    QSize screenSize() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Qt gives the size in device-independent pixels: 1280x720 at a ratio of 1.5 becomes
        // 1920x1080 physical ones.
        return screen ? screen->size() * screen->devicePixelRatio() : QSize();
    }
    bool setOwner(WindowId, WindowId) override { return false; }
    bool hideFromTaskbar(WindowId) override { return false; }
    QString applicationId(WindowId) const override { return QString(); }
    bool setApplicationId(WindowId, const QString &) override { return false; }
    std::optional<QRect> largestVisibleDescendant(WindowId) const override { return std::nullopt; }
    bool bringToFront(WindowId) override { return false; }
    bool redraw(WindowId) override { return false; }
};

// xcb hands replies over as malloc'ed memory that the caller must release with free(); a null
// reply is simply not freed.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}

// X11 windows on the application's own connection to the display.
class X11NativeWindows : public NativeWindows
{
public:
    // Takes the root of the first screen in the setup data, which serves as the origin for
    // windowRect() and as the target of the message in hideFromTaskbar(). The connection is
    // borrowed and not closed here.
    explicit X11NativeWindows(xcb_connection_t *connection)
        : m_connection(connection)
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root)
    {
    }

    // Costs a round trip and holds only for that moment, since another client may destroy the
    // window right after.
    bool isWindow(WindowId window) const override { return geometry(window) != nullptr; }

    double displayScale(WindowId window) const override
    {
        const std::optional<QRect> rect = windowRect(window);
        if (!rect)
            return 0.0;
        // The centre decides for a window that spans two screens. For a screen at (1920, 0) of
        // 1280x720 with ratio 1.5, the native rectangle is 1920x1080 from (1920, 0), so a centre
        // at (3000, 500) gives 1.5.
        const QPoint centre = rect->center();
        for (QScreen *screen : QGuiApplication::screens()) {
            // a screen's origin is the same in both units, its size scales
            const QRect nativeRect(screen->geometry().topLeft(), screen->geometry().size() * screen->devicePixelRatio());
            if (nativeRect.contains(centre))
                return screen->devicePixelRatio();
        }
        // Reached when the centre lies on no screen, as for a window moved out of view.
        const QScreen *primary = QGuiApplication::primaryScreen();
        return primary ? primary->devicePixelRatio() : 0.0;
    }

    std::optional<QRect> windowRect(WindowId window) const override
    {
        const auto box = geometry(window);
        if (!box)
            return std::nullopt;
        // The geometry's own position is relative to the parent, which may be a window manager's
        // frame, so the window's corner (0, 0) is translated to the root instead.
        const auto origin = reply(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, xcb_window_t(window), m_root, 0, 0), nullptr));
        if (!origin)
            return std::nullopt;
        return QRect(origin->dst_x, origin->dst_y, box->width, box->height);
    }

    std::optional<QSize> clientSize(WindowId window) const override
    {
        const auto box = geometry(window);
        if (!box)
            return std::nullopt;
        return QSize(box->width, box->height);
    }

    QSize screenSize() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->size() * screen->devicePixelRatio() : QSize();
    }

    bool setOwner(WindowId window, WindowId owner) override
    {
        if (!isWindow(window) || !isWindow(owner))
            return false;
        writeOwner(xcb_window_t(window), xcb_window_t(owner));
        // Qt drops the hint of a plain window whenever it maps it: a window of ours gets it back
        // each time it is shown
        if (QWindow *own = qtWindow(window)) {
            // The filter reads the owner from this property, so a later call with another owner
            // replaces the id that is written on the next show.
            own->setProperty(kOwnerProperty, QVariant::fromValue(quint64(owner)));
            own->removeEventFilter(&m_ownerKeeper);
            own->installEventFilter(&m_ownerKeeper);
        }
        return true;
    }

    bool hideFromTaskbar(WindowId window) override
    {
        // One reply serves both as the check that the window exists and as the source of its map
        // state.
        const auto attributes = reply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, xcb_window_t(window)), nullptr));
        if (!attributes)
            return false;
        const xcb_atom_t state = atom("_NET_WM_STATE");
        const xcb_atom_t skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
        if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
            // an unmapped window carries its state itself (Qt keeps hints it does not know)
            xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, xcb_window_t(window), state, XCB_ATOM_ATOM, 32, 1,
                                &skipTaskbar);
        } else {
            // Once a window is mapped, its state is the window manager's to change, so the change
            // is requested with a client message to the root.
            xcb_client_message_event_t event;
            // The unused data fields must go out as zero; data32[2] at 0 says that there is no
            // second state to change.
            std::memset(&event, 0, sizeof event);
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = xcb_window_t(window);
            event.type = state;
            event.data.data32[0] = 1; // add
            event.data.data32[1] = skipTaskbar;
            xcb_send_event(m_connection, false, m_root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&event));
        }
        // xcb buffers requests, so without a flush this one could wait until something else sends
        // the buffer.
        xcb_flush(m_connection);
        return true;
    }

    QString applicationId(WindowId window) const override
    {
        return ApplicationId::windowAppUserModelID(window);
    }

    bool setApplicationId(WindowId window, const QString &id) override
    {
        return isWindow(window) && ApplicationId::setWindowAppUserModelID(window, id);
    }

    std::optional<QRect> largestVisibleDescendant(WindowId window) const override
    {
        // The window is both the origin and the start of the walk, so it is not listed itself. An
        // unknown id yields no tree, an empty list and so no result.
        QList<QRect> visible;
        collectVisible(xcb_window_t(window), xcb_window_t(window), visible);
        return largestOf(visible);
    }

    bool bringToFront(WindowId window) override
    {
        if (!isWindow(window))
            return false;
        // Only a minimised window goes through showNormal(), which would also take a maximised one
        // out of that state.
        if (QWindow *own = qtWindow(window)) {
            if (own->windowStates() & Qt::WindowMinimized)
                own->showNormal();
            own->raise();
        }
        // Windows of other clients are reached only by this request; with no sibling named, it
        // means above all siblings.
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_connection, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(m_connection);
        return true;
    }

    bool redraw(WindowId window) override
    {
        if (!isWindow(window))
            return false;
        // exposes the window; its children are exposed with it
        xcb_clear_area(m_connection, true, xcb_window_t(window), 0, 0, 0, 0);
        xcb_flush(m_connection);
        return true;
    }

private:
    Reply<xcb_get_geometry_reply_t> geometry(WindowId window) const
    {
        // X ids have 32 bits. Without the range check the cast would cut 0x100000005 to 5 and
        // answer for a different window.
        if (window == 0 || window > UINT32_MAX)
            return reply<xcb_get_geometry_reply_t>(nullptr);
        return reply(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, xcb_window_t(window)), nullptr));
    }

    xcb_atom_t atom(const char *name) const
    {
        // The false argument has the server create an atom that does not exist yet, so none comes
        // back only when the request fails.
        const auto found = reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, std::uint16_t(std::strlen(name)), name), nullptr));
        return found ? found->atom : XCB_ATOM_NONE;
    }

    static QWindow *qtWindow(WindowId window)
    {
        for (QWindow *candidate : QGuiApplication::allWindows()) {
            // handle() is tested first because winId() would create a native window for a QWindow
            // that has none. Foreign windows merely wrap another client's id and do not count as
            // ours.
            if (candidate->handle() && candidate->winId() == window && candidate->type() != Qt::ForeignWindow)
                return candidate;
        }
        return nullptr;
    }

    // Walks depth first and lists a window before its children, an order that decides which of two
    // equal areas largestOf() keeps. Positions are relative to top at every depth, not to the
    // direct parent.
    void collectVisible(xcb_window_t top, xcb_window_t parent, QList<QRect> &visible) const
    {
        const auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const auto attributes = reply(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
            const auto box = geometry(children[i]);
            const auto origin = reply(xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, children[i], top, 0, 0), nullptr));
            // Viewable means that the window and all its ancestors are mapped, so children of a
            // hidden window are visited but not listed. A window destroyed during the walk lacks
            // replies and is passed over.
            if (attributes && box && origin && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                visible.append(QRect(origin->dst_x, origin->dst_y, box->width, box->height));
            collectVisible(top, children[i], visible);
        }
    }

    static constexpr char kOwnerProperty[] = "velmorixNativeOwner";

    void writeOwner(xcb_window_t window, xcb_window_t owner)
    {
        // Replacing leaves exactly one owner, so writing the same hint repeatedly does no harm.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                            32, 1, &owner);
        xcb_flush(m_connection);
    }

    class OwnerKeeper : public QObject
    {
    public:
        explicit OwnerKeeper(X11NativeWindows *windows)
            : m_windows(windows)
        {
        }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Expose || event->type() == QEvent::Show) {
                // The cast holds because setOwner() installs this filter on QWindow objects only.
                auto *window = static_cast<QWindow *>(watched);
                const quint64 owner = window->property(kOwnerProperty).toULongLong();
                // A missing property reads as 0, and the handle test keeps winId() from creating a
                // native window here.
                if (owner != 0 && window->handle())
                    m_windows->writeOwner(xcb_window_t(window->winId()), xcb_window_t(owner));
            }
            // The event goes on to the window, which still needs it.
            return false;
        }

    private:
        X11NativeWindows *m_windows;
    };

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    OwnerKeeper m_ownerKeeper{this};
};

NativeWindows *g_override = nullptr;

} // namespace

NativeWindows *NativeWindows::instance()
{
    if (g_override)
        return g_override;
    // Built on the first call without an override and kept until the process ends. That call must
    // come after the QGuiApplication is created, because without one the choice falls on
    // NoNativeWindows and stays so.
    static NativeWindows *const platform = []() -> NativeWindows * {
        auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 && x11->connection())
            return new X11NativeWindows(x11->connection());
        return new NoNativeWindows;
    }();
    return platform;
}

void NativeWindows::setInstance(NativeWindows *windows)
{
    g_override = windows;
}

std::optional<QRect> NativeWindows::largestOf(const QList<QRect> &rects)
{
    std::optional<QRect> largest;
    qint64 largestArea = 0;
    for (const QRect &rect : rects) {
        // Computed in 64 bits: 50000 by 50000 is 2500000000, beyond the range of int.
        const qint64 area = qint64(rect.width()) * rect.height();
        // Both sides are tested because two negative ones, such as -3 and -4, would give a
        // positive area of 12. The strict comparison keeps the first of equal areas.
        if (rect.width() > 0 && rect.height() > 0 && area > largestArea) {
            largest = rect;
            largestArea = area;
        }
    }
    return largest;
}
