/*
 * Tells whether a window owns the tray selection of one X screen, and signals when that answer
 * flips. The constructor subscribes to events before it reads the owner, because in the other
 * order a change between the two would go unnoticed. After that the socket notifier drives
 * everything: the queue is drained, the server is asked for the owner if an event concerned the
 * tray, and the result is stored and compared. Without a connection the watcher stays idle and
 * reports no tray.
 */
#include "XEmbedTrayWatcher.h"

#include "Logging.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for the server's answer. The 0 makes the server create a missing atom, so the selection
// can be watched before any tray has run; a failed request gives XCB_NONE.
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr));
    return reply ? reply->atom : XCB_NONE;
}

} // namespace

XEmbedTrayWatcher::XEmbedTrayWatcher(const QByteArray &display)
{
    int screenNumber = 0;
    xcb_connection_t *connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect() returns an object even on failure, and that too must be released with
    // xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        qCDebug(lcTray) << "no X server: no XEmbed tray to follow";
        return;
    }
    m_connection = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display ":0.1" gives screenNumber 1: one step to the second root, and a selection name
    // ending in "S1".
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_selection = internAtom(connection, QByteArrayLiteral("_NET_SYSTEM_TRAY_S") +
                                             QByteArray::number(screenNumber));
    m_manager = internAtom(connection, QByteArrayLiteral("MANAGER"));

    // A new tray announces itself to the root window's StructureNotify listeners.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, m_root, XCB_CW_EVENT_MASK, &mask);

    // The owner's end (it quits, crashes or hands over) comes from XFixes.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        // XFixes wants the client's version before its other requests; the reply itself is only
        // freed. The extension data above belongs to xcb and must not be.
        const Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            connection,
            xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION,
                                     XCB_XFIXES_MINOR_VERSION),
            nullptr));
        m_xfixesEvent = xfixes->first_event;
        xcb_xfixes_select_selection_input(
            connection, m_root, m_selection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    } else {
        qCWarning(lcTray) << "the X server has no XFixes: an XEmbed tray that goes away is "
                             "noticed only when the next one comes";
    }
    m_owner = currentOwner();
    xcb_flush(connection);

    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XEmbedTrayWatcher::readEvents);
    qCDebug(lcTray) << "XEmbed tray" << (present() ? "present" : "absent") << "at start";
}

XEmbedTrayWatcher::~XEmbedTrayWatcher()
{
    // The notifier goes first, since disconnecting closes the descriptor it watches.
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_window_t XEmbedTrayWatcher::currentOwner()
{
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

void XEmbedTrayWatcher::readEvents()
{
    // The events only say that something changed; the selection says who holds it now.
    // Events that come in while that answer is awaited wait in xcb's queue: read on.
    while (readQueuedEvents())
        ownerChanged(currentOwner());
}

// Empties the queue and tells whether any event concerned this tray, so a burst costs one owner
// query.
bool XEmbedTrayWatcher::readQueuedEvents()
{
    bool changed = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const Reply<xcb_generic_event_t> owned(event);
        // The top bit marks events sent by another client, as MANAGER messages are: 161 becomes
        // 33, XCB_CLIENT_MESSAGE.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == m_manager && message->format == 32 &&
                message->data.data32[1] == m_selection)
                changed = true;
        } else if (m_xfixesEvent && type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            // The check for a nonzero base matters: errors arrive here as type 0, which would
            // match a base of 0.
            const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
            if (notify->selection == m_selection)
                changed = true;
        }
    }
    // A dead connection's socket stays readable, so the notifier would fire without end. Returning
    // false also keeps readEvents() from querying the owner.
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(lcTray) << "lost the X connection that follows the XEmbed tray";
        m_notifier->setEnabled(false);
        ownerChanged(XCB_NONE);
        return false;
    }
    return changed;
}

// A handover from window 5 to 7 is stored silently; 5 to XCB_NONE emits false. The owner is stored
// before the signal, so slots calling present() see the new state.
void XEmbedTrayWatcher::ownerChanged(xcb_window_t owner)
{
    const bool was = present();
    m_owner = owner;
    if (present() == was)
        return;
    qCDebug(lcTray) << (present() ? "an XEmbed tray appeared" : "the XEmbed tray went away");
    Q_EMIT presentChanged(present());
}

namespace {

class NoXEmbedTray : public XEmbedTray
{
public:
    bool present() const override { return false; }
};

} // namespace

// Call it once the QGuiApplication exists, as the platform name is empty before. The result is
// never null.
std::unique_ptr<XEmbedTray> createXEmbedTray()
{
    // Only where the toolkit's own icon goes to X itself (also through Xwayland); a native
    // Wayland window has no XEmbed tray.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::make_unique<NoXEmbedTray>();
    return std::make_unique<XEmbedTrayWatcher>();
}
