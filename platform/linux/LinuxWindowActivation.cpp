#include "WindowActivation.h"

#include "LinuxActivationTokens.h"
#include "Logging.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The launcher's user time, which startup ids carry at their end as "_TIME<number>".
uint32_t startupTime(const QByteArray &startupId)
{
    const int at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    const uint value = startupId.mid(at + 5).toUInt(&ok);
    return ok ? value : 0;
}

// One piece of a startup notification message: 20 bytes of text.
void sendInfoPiece(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
                   xcb_atom_t type, const char *piece, qsizetype length)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = type;
    std::copy_n(piece, std::min<qsizetype>(20, length), event.data.data8);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char *>(&event));
}

// X11: the window takes the launcher's id, as a freshly started window would have it. Mutter
// and KWin activate a mapped window whose id changes, with the id's time; other window
// managers judge the activation request by the same time. The launcher's busy cursor ends
// with the "remove" message, since no new window will ever claim the id.
void activateOnX11(QWidget *window, const QByteArray &startupId)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t time = startupTime(startupId);

    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_STARTUP_ID"),
                        atom(connection, "UTF8_STRING"), 8, uint32_t(startupId.size()),
                        startupId.constData());
    if (time != 0) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom(connection, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 1; // an application's request, judged by its time
        event.data.data32[1] = time;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    }

    QByteArray message = "remove: ID=";
    for (const char c : startupId) {
        if (c == '"' || c == '\\')
            message += '\\';
        message += c;
    }
    message += '\0';
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    for (qsizetype offset = 0; offset < message.size(); offset += 20)
        sendInfoPiece(connection, root, id, offset == 0 ? begin : more,
                      message.constData() + offset, message.size() - offset);
    xcb_flush(connection);
    qCDebug(lcDesktop) << "X11 activation with startup id" << startupId << "time" << time;
}

// The window the window manager names active (_NET_ACTIVE_WINDOW), or else the one with the X
// input focus: the X server's word, whatever the toolkit believes.
xcb_window_t x11ActiveWindow(xcb_connection_t *connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_window_t active = XCB_NONE;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atom(connection, "_NET_ACTIVE_WINDOW"),
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool named = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4;
    if (named)
        active = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    if (named)
        return active;
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (focus)
        active = focus->focus;
    std::free(focus);
    return active;
}

// The startup notification id on X11 and the activation token on Wayland, each spent the way
// its window system takes it. Whether the window then got the focus is told by the X server's
// focus events on X11 (the toolkit counts a window active on a mere activation message, also
// one the window manager refused), and by the compositor's activation of the window, which is
// what the toolkit reports, on Wayland.
class LinuxWindowActivation : public WindowActivation, public QAbstractNativeEventFilter
{
public:
    ~LinuxWindowActivation() override;
    ActivationRight fromEnvironment() const override;
    void bringForward(QWidget *window, const ActivationRight &right) override;
    bool cameForwardSinceRequest(QWidget *window) const override;
    void demandAttention(QWidget *window) override;
    void forgetIconicState(QWidget *window) override;
    bool reportsIconicState() const override
    {
        return QGuiApplication::platformName() == QLatin1String("xcb");
    }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    void watch(QWidget *window);

    bool m_filtering = false;
    QPointer<QWindow> m_watched;
    xcb_window_t m_watchedId = XCB_NONE;
    bool m_focusedSinceRequest = false;
    QMetaObject::Connection m_focusChanges;
};

} // namespace

std::unique_ptr<WindowActivation> createWindowActivation()
{
    return std::make_unique<LinuxWindowActivation>();
}

ActivationRight LinuxWindowActivation::fromEnvironment() const
{
    ActivationRight right;
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    if (ActivationRight::isAcceptableToken(startupId))
        right.setToken(LinuxActivationTokens::StartupId, startupId);
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (ActivationRight::isAcceptableToken(token))
        right.setToken(LinuxActivationTokens::ActivationToken, token);
    else if (ActivationRight::isAcceptableToken(startupId))
        // Launchers that predate XDG activation (GLib's in Debian 12) hand over only the startup
        // id, even to a program that runs natively on Wayland; mutter accepts it as a token.
        right.setToken(LinuxActivationTokens::ActivationToken, startupId);
    return right;
}

LinuxWindowActivation::~LinuxWindowActivation()
{
    if (m_filtering && qApp)
        qApp->removeNativeEventFilter(this);
    QObject::disconnect(m_focusChanges);
}

void LinuxWindowActivation::watch(QWidget *window)
{
    m_watched = window->windowHandle();
    m_watchedId = xcb_window_t(window->winId());
    m_focusedSinceRequest = false;
    QObject::disconnect(m_focusChanges);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (!m_filtering) {
            qApp->installNativeEventFilter(this);
            m_filtering = true;
        }
        return;
    }
    m_focusChanges =
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [this](QWindow *focused) {
            if (focused && focused == m_watched)
                m_focusedSinceRequest = true;
        });
}

bool LinuxWindowActivation::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_focusedSinceRequest || eventType != "xcb_generic_event_t")
        return false;
    // Only the X server's own focus events: one sent by another client carries the flag of
    // a sent event in its type and counts for nothing.
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (event->response_type != XCB_FOCUS_IN)
        return false;
    const auto *focus = static_cast<const xcb_focus_in_event_t *>(message);
    // A keyboard grab's start or end, and the focus merely passing by under the pointer, are
    // no activation.
    if (focus->event == m_watchedId &&
        (focus->mode == XCB_NOTIFY_MODE_NORMAL || focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
        focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
        m_focusedSinceRequest = true;
        qCDebug(lcDesktop) << "the X server gave the window the focus";
    }
    return false;
}

bool LinuxWindowActivation::cameForwardSinceRequest(QWidget *window) const
{
    if (m_focusedSinceRequest && m_watched && m_watched == window->windowHandle())
        return true;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return window->isActiveWindow();
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return window->isActiveWindow();
    const bool active = x11ActiveWindow(connection) == xcb_window_t(window->winId());
    if (!active && window->isActiveWindow())
        qCDebug(lcDesktop) << "the toolkit counts the window active, but the X server gives "
                              "the focus to another window";
    return active;
}

void LinuxWindowActivation::demandAttention(QWidget *window)
{
    // QApplication::alert() asks nothing of a window the toolkit counts active, which after
    // a refused activation it may well do.
    if (QWindow *handle = window->windowHandle())
        handle->alert(0);
}

void LinuxWindowActivation::bringForward(QWidget *window, const ActivationRight &right)
{
    watch(window);
    const QString platform = QGuiApplication::platformName();
    // Qt's Wayland plugin spends a token it finds in the environment on the next activation
    // request, and removes it; without one it can only ask with the program's own last input,
    // which a compositor refuses to a program in the background.
    const QByteArray token = right.token(LinuxActivationTokens::ActivationToken);
    if (platform == QLatin1String("wayland") && ActivationRight::isAcceptableToken(token))
        qputenv("XDG_ACTIVATION_TOKEN", token);
    window->raise();
    window->activateWindow();
    const QByteArray startupId = right.token(LinuxActivationTokens::StartupId);
    if (platform == QLatin1String("xcb") && ActivationRight::isAcceptableToken(startupId))
        activateOnX11(window, startupId);
}

void LinuxWindowActivation::forgetIconicState(QWidget *window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->internalWinId() ||
        window->isVisible())
        return;
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_window_t id = xcb_window_t(window->internalWinId());

    // WM_HINTS (ICCCM 4.1.2.4): flags, input, initial_state, then the icon fields.
    constexpr uint32_t StateHint = 1u << 1;
    constexpr uint32_t NormalState = 1;
    constexpr uint32_t HintsLength = 9;
    uint32_t hints[HintsLength] = {};
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, HintsLength),
        nullptr);
    if (reply && reply->format == 32) {
        const int length = std::min<int>(xcb_get_property_value_length(reply) / 4, HintsLength);
        std::copy_n(static_cast<const uint32_t *>(xcb_get_property_value(reply)), length, hints);
    }
    std::free(reply);
    if (!(hints[0] & StateHint) || hints[2] != NormalState) {
        hints[0] |= StateHint;
        hints[2] = NormalState;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, HintsLength, hints);
        qCDebug(lcDesktop) << "the hidden window's iconic start hint replaced by a normal one";
    }

    // _NET_WM_STATE_HIDDEN, which the toolkit sets on a window it maps minimized.
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t hidden = atom(connection, "_NET_WM_STATE_HIDDEN");
    reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        std::vector<xcb_atom_t> kept;
        std::copy_if(atoms, atoms + count, std::back_inserter(kept),
                     [hidden](xcb_atom_t a) { return a != hidden; });
        if (int(kept.size()) != count) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                                uint32_t(kept.size()), kept.data());
            qCDebug(lcDesktop) << "the hidden window's _NET_WM_STATE_HIDDEN removed";
        }
    }
    std::free(reply);
    xcb_flush(connection);
}
