// Tells when a process's first window is mapped and when the program first draws into it,
// from the X server's own events, for the desktop bench's start-up figures. Polling the
// window list (an xdotool run every few milliseconds) took a processor of its own on a
// 2-core machine, beside the program it timed; this waits for the events.
//
//   bench_mapwatch          prints "ready" once it is watching, then reads the pid on its
//                           input and prints two CLOCK_MONOTONIC times in nanoseconds: when a
//                           window with that _NET_WM_PID (not a menu or a tray icon) was
//                           first mapped, and when the program first drew into that window
//                           (its first frame).
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct Window
{
    xcb_window_t window;
    xcb_damage_damage_t damage;
    int64_t mappedNs = 0;
    int64_t drawnNs = 0;
    uint32_t pid = 0;
};

template <typename T> using Reply = std::unique_ptr<T, decltype(&free)>;

int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

uint32_t pidOf(xcb_connection_t *c, xcb_atom_t netWmPid, xcb_window_t window)
{
    const auto cookie = xcb_get_property(c, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr), &free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return 0;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

} // namespace

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_mapwatch: no X display\n");
        return 1;
    }
    const xcb_query_extension_reply_t *damageExtension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExtension || !damageExtension->present) {
        std::fprintf(stderr, "bench_mapwatch: the X server has no DAMAGE extension\n");
        return 1;
    }
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const uint8_t damageNotify = damageExtension->first_event + XCB_DAMAGE_NOTIFY;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    // Everything created from here on is seen.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Window> windows;
    uint32_t pid = 0;
    char line[32];
    size_t lineLength = 0;
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const int64_t at = nowNs();
            const uint8_t type = event->response_type & 0x7f;
            const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
            // Override-redirect windows (menus, tool tips, Qt's XEmbed tray icon, which many
            // trays show before the window) are not what the user waits for.
            if (type == XCB_CREATE_NOTIFY && !create->override_redirect) {
                // A new top-level: its own map and its drawing are heard from now on, wherever
                // the window manager puts it.
                const xcb_window_t window = create->window;
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
                Window w{window, xcb_generate_id(c)};
                // Every drawing reported as it comes: the first one after the map is the
                // program's first frame.
                xcb_damage_create(c, w.damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                // Mapped before the selection took effect: that is seen here instead.
                Reply<xcb_get_window_attributes_reply_t> attributes(
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window),
                                                    nullptr),
                    &free);
                if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
                    w.mappedNs = at;
                    w.pid = pidOf(c, netWmPid, window);
                }
                windows.push_back(w);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                for (Window &w : windows) {
                    if (w.window == map->window && map->event == map->window && !w.mappedNs) {
                        w.mappedNs = at;
                        w.pid = pidOf(c, netWmPid, map->window);
                    }
                }
            } else if (type == damageNotify) {
                const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                for (Window &w : windows) {
                    if (w.damage == damage->damage && w.mappedNs && !w.drawnNs)
                        w.drawnNs = at;
                }
            }
            free(event);
        }
        if (pid) {
            for (const Window &w : windows) {
                if (w.pid == pid && w.drawnNs) {
                    std::printf("%lld\n%lld\n", static_cast<long long>(w.mappedNs),
                                static_cast<long long>(w.drawnNs));
                    return 0;
                }
            }
        }
        xcb_flush(c);
        if (xcb_connection_has_error(c))
            return 1;
        if (poll(fds, pid ? 1 : 2, -1) < 0)
            return 1;
        if (!pid && (fds[1].revents & (POLLIN | POLLHUP))) {
            char ch;
            while (read(STDIN_FILENO, &ch, 1) == 1 && ch != '\n' && lineLength + 1 < sizeof line)
                line[lineLength++] = ch;
            line[lineLength] = '\0';
            pid = uint32_t(std::strtoul(line, nullptr, 10));
            if (!pid)
                return 1;
        }
    }
}
