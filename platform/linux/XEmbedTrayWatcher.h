#pragma once

#include "XEmbedTray.h"

#include <xcb/xcb.h>

class QSocketNotifier;

// Follows the owner of the _NET_SYSTEM_TRAY_S<screen> selection through X events on a
// connection of its own: the MANAGER client message that a new tray sends to the root
// window, and XFixes' selection notifications when the owner changes, closes or dies. The
// program sleeps until one of them arrives.
class XEmbedTrayWatcher : public XEmbedTray
{
    Q_OBJECT
public:
    // display: as in $DISPLAY; empty for the default.
    explicit XEmbedTrayWatcher(const QByteArray &display = QByteArray());
    ~XEmbedTrayWatcher() override;

    bool present() const override { return m_owner != XCB_NONE; }
    // Whether the watcher reaches an X server at all.
    bool connected() const { return m_connection != nullptr; }

private:
    void readEvents();
    bool readQueuedEvents();
    void ownerChanged(xcb_window_t owner);
    xcb_window_t currentOwner();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_manager = XCB_NONE;
    uint8_t m_xfixesEvent = 0;
    xcb_window_t m_owner = XCB_NONE;
    QSocketNotifier *m_notifier = nullptr;
};
