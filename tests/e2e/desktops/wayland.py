"""Headless Wayland compositors for the end-to-end cases, each with Xwayland, a session bus
and whatever tray it has, and a way to read what the compositor itself thinks of the
program's windows: which has the focus, which is above which, which is marked urgent.

- sway 1.7 (wlroots): refuses to run as root, so it, its bus, its helpers and the program
  run as an unprivileged user in a private runtime folder. swaybar is its tray host
  (StatusNotifierItem). State from `swaymsg -t get_tree`.
- mutter 43 (GNOME's compositor, without the shell): runs as root. No tray host, as on GNOME
  without an extension. State of X11 windows from its Xwayland (EWMH); mutter keeps no
  readable record of native Wayland windows, so only the Xwayland platform is driven there.
- kwin_wayland 5.27 (KDE Plasma) with kded5 and plasmashell inside it, as an unprivileged
  user: plasmashell's tray is the host. State of X11 windows from its Xwayland, as on
  mutter; only the Xwayland platform is driven.
"""

import contextlib
import glob
import json
import os
import re
import shutil
import time

from gi.repository import Gio, GLib

from desktops.desktop import PrivateSession, descendants, kill_tree, wait_for
from desktops.panels import PlasmaDesktop, changed_box, gnome_schemas

HERE = os.path.dirname(os.path.abspath(__file__))
UNPRIVILEGED = 65534  # nobody
X11_SOCKETS = "/tmp/.X11-unix"
DBUS = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")
REMOTE_DESKTOP = ("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                  "org.gnome.Mutter.RemoteDesktop")
KEYSYMS = {"escape": 0xff1b, "return": 0xff0d, "tab": 0xff09, "space": 0x20,
           "alt": 0xffe9, "shift": 0xffe1, "ctrl": 0xffe3, "super": 0xffeb,
           "down": 0xff54, "up": 0xff52, "left": 0xff51, "right": 0xff53}
BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}


class CompositorUnavailable(RuntimeError):
    """The compositor cannot start on this machine: the leg skips rather than fails."""


def _ensure_x11_socket_folder():
    # Xwayland of an unprivileged compositor would create the shared socket folder as its
    # own, which a later X server run by root (mutter's Xwayland, Xvfb) refuses to use.
    if not os.path.isdir(X11_SOCKETS) and os.geteuid() == 0:
        os.makedirs(X11_SOCKETS, exist_ok=True)
        os.chmod(X11_SOCKETS, 0o1777)


@contextlib.contextmanager
def _identity(user):
    """The process as `user` (uid, gid) for a moment, root again afterwards; None: as it is."""
    if not user:
        yield
        return
    uid, gid = user
    os.setresgid(gid, gid, 0)
    os.setresuid(uid, uid, 0)
    try:
        yield
    finally:
        os.setresuid(0, 0, 0)
        os.setresgid(0, 0, 0)


def keysym(name):
    if name.lower() in KEYSYMS:
        return KEYSYMS[name.lower()]
    if len(name) == 1:
        return ord(name)
    raise ValueError(f"unknown key {name}")


class Compositor(PrivateSession):
    """What every compositor offers the cases."""

    name = "?"
    has_tray = False
    platforms = ()
    # The kinds of another program's window the program is tried above (see other_window);
    # None: the compositor's one kind.
    other_kinds = (None,)
    # Whether Alt+Tab brings a minimized window back.
    switches_windows = False
    Failure = CompositorUnavailable
    _bus = None

    def __init__(self, log_dir):
        # Not under TMPDIR, which may lie in a folder closed to the session's user.
        super().__init__(log_dir, root_parent="/tmp")
        os.chmod(self.root, 0o755)

    def workdir(self):
        """Where the session's processes start: a folder of the session that its user can
        enter. The suite's own working folder (a checkout under /root, a home of mode 0700)
        is often one the unprivileged user cannot, and a terminal or a program that cannot
        change into its working folder gives up before it opens a window."""
        return self.root

    def share(self, path):
        """A copy of one of the suite's files where the session's user can read it: the
        checkout itself may be closed to that user."""
        copy = os.path.join(self.root, os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copy2(path, copy)
            os.chmod(copy, 0o644)
        return copy

    def bus(self):
        """The session bus (GLib's Gio), connected as the session's user: a session bus lets
        no other user in, root neither. The process takes the user's identity only for the
        moment of connecting; the bus knows a connection by the credentials it was made with."""
        if self._bus is None or self._bus.is_closed():
            flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | \
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
            with _identity(self.user):
                self._bus = Gio.DBusConnection.new_for_address_sync(
                    self.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)
        return self._bus

    def call(self, name, path, interface, method, args=None, timeout=15):
        """A method call on the session bus; its reply unpacked into Python values, or None
        where the name, the object or the method is not there (yet)."""
        try:
            reply = self.bus().call_sync(name, path, interface, method, args, None,
                                         Gio.DBusCallFlags.NONE, int(timeout * 1000), None)
        except GLib.Error:
            return None
        return reply.unpack()

    def property(self, name, path, interface, prop):
        reply = self.call(name, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (interface, prop)))
        return None if reply is None else reply[0]

    def stop(self):
        if self._bus is not None:
            self._bus.close_sync(None)
            self._bus = None
        super().stop()

    def bus_names(self):
        reply = self.call(*DBUS, "ListNames")
        return reply[0] if reply else []

    def tray_items(self):
        """The items registered with the session's StatusNotifierItem watcher."""
        return self.property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                             "org.kde.StatusNotifierWatcher",
                             "RegisteredStatusNotifierItems") or []

    def owner_of(self, name):
        """The unique bus name behind a name an item registered with (its own or a
        well-known org.kde.StatusNotifierItem-PID-N)."""
        if name.startswith(":"):
            return name
        reply = self.call(*DBUS, "GetNameOwner", GLib.Variant("(s)", (name,)))
        return reply[0] if reply else None

    def bus_name_of(self, pid):
        """The unique bus names that the process holds."""
        return [name for name in self.bus_names() if name.startswith(":") and
                (self.call(*DBUS, "GetConnectionUnixProcessID",
                           GLib.Variant("(s)", (name,))) or (None,))[0] == pid]

    def menu_labels(self, item):
        """The labels of the items in the menu that a tray item (as the watcher lists it:
        bus name and path) exports now, as a host reads it (com.canonical.dbusmenu); None
        where it exports none."""
        name, _, path = item.partition("/")
        menu = self.property(name, "/" + (path or "StatusNotifierItem"),
                             "org.kde.StatusNotifierItem", "Menu")
        if not menu or menu == "/NO_DBUSMENU":
            return None
        reply = self.call(name, menu, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])))
        if reply is None:
            return None
        _, (_, _, children) = reply
        return [child[1].get("label", "") for child in children
                if child[1].get("visible", True) and child[1].get("type") != "separator"]

    # -- what the cases need -----------------------------------------------------------------

    def program_env(self, platform):
        """The environment a program of this session starts with; platform None leaves the
        choice to the program, as a user who sets nothing has it."""
        env = dict(self.env)
        if platform:
            env["QT_QPA_PLATFORM"] = platform
        return env

    def windows(self):
        """Every window the compositor manages, as dicts: pid, name, focused, urgent,
        order (higher is above), kind ("xwayland" or "wayland")."""
        raise NotImplementedError

    def other_window(self):
        """Starts a plain window of another program and gives it the focus; returns its pid."""
        raise NotImplementedError

    def focus(self, pid):
        raise NotImplementedError

    def minimized(self, pid):
        """The program's windows that are minimized but still offered in the task list."""
        return []

    def key(self, platform_kind, *keys):
        raise NotImplementedError

    def screen_shot(self, path):
        """The screen as the compositor's Xwayland shows it (its X11 windows), the moment a
        case goes wrong."""
        shot = os.path.join(self.private_dir("shots"), os.path.basename(path))
        self.run("import", "-silent", "-window", "root", shot, timeout=30)
        shutil.copyfile(shot, path)
        return path


class Sway(Compositor):
    name = "sway"
    has_tray = True
    platforms = (None, "wayland")

    CONFIG = """\
xwayland enable
output HEADLESS-1 resolution 1024x768
for_window [app_id="e2e-other"] floating enable
bar {
    tray_output *
}
"""

    def start(self):
        if not shutil.which("sway"):
            raise CompositorUnavailable("sway is not installed")
        if os.geteuid() == 0:
            self.user = (UNPRIVILEGED, UNPRIVILEGED)
        _ensure_x11_socket_folder()
        runtime = self.private_dir("runtime")
        home = self.private_dir("home")
        config = os.path.join(self.root, "sway.conf")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        os.chmod(config, 0o644)
        self.env = self.base_env(**{
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_SESSION_TYPE": "wayland",
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
        })
        if "TZ" in os.environ:
            self.env["TZ"] = os.environ["TZ"]
        self.start_bus(runtime)
        proc = self.spawn("sway", ["sway", "-c", config])

        def up():
            self._expect_running("sway", proc)
            socks = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
            displays = [d for d in os.listdir(runtime) if re.fullmatch(r"wayland-\d+", d)]
            return (socks[0], displays[0]) if socks and displays else None
        sock, display = wait_for(up, 20, 0.1, "sway to start")
        self.env.update({"SWAYSOCK": sock, "WAYLAND_DISPLAY": display})
        self.env["DISPLAY"] = wait_for(lambda: self._xwayland_display(proc), 20, 0.1,
                                       "sway's Xwayland")
        if self.has_tray:
            self.start_bar()
        # One-shot virtual keyboards lose their first keys; one kept alive does not.
        self.spawn("wtype", ["wtype", "-s", "100000000"])

    def start_bar(self):
        """swaybar comes with sway's configuration; its tray is up when its watcher is."""
        wait_for(lambda: "org.kde.StatusNotifierWatcher" in self.bus_names(), 15, 0.1,
                 "swaybar's tray watcher")

    def _xwayland_display(self, sway):
        # Xwayland is started detached from sway; the programs sway starts know its display.
        self._expect_running("sway", sway)
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], "x-display")
        if not os.path.exists(path):
            self.run("swaymsg", f'exec printenv DISPLAY > "{path}"', check=False)
            return None
        with open(path) as f:
            display = f.read().strip()
        if not display:
            os.unlink(path)
            return None
        return display

    def windows(self):
        tree = json.loads(self.run("swaymsg", "-t", "get_tree", "--raw"))
        found = []

        def walk(node, floating_index=None):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append({
                    "pid": node["pid"], "name": node.get("name") or "",
                    "focused": node.get("focused", False), "urgent": node.get("urgent", False),
                    # Floating windows stack in list order; tiled ones lie below all of them.
                    "order": -1 if floating_index is None else floating_index,
                    "kind": "xwayland" if node.get("shell") == "xwayland" else "wayland",
                })
            for child in node.get("nodes", []):
                walk(child, floating_index)
            for index, child in enumerate(node.get("floating_nodes", [])):
                walk(child, index)
        walk(tree)
        return found

    def other_window(self):
        proc = self.spawn("foot", ["foot", "-a", "e2e-other", "sleep", "100000"])
        wait_for(lambda: any(w["pid"] == proc.pid and w["focused"] for w in self.windows()),
                 15, 0.1, "the other program's window with the focus")
        return proc

    def focus(self, pid):
        self.run("swaymsg", f"[pid={pid}] focus")

    def key(self, platform_kind, *keys):
        if platform_kind == "xwayland":
            # wtype's keys reach Xwayland windows unreliably; XTEST reaches them.
            self.run("xdotool", "key", "--delay", "60", *keys)
            return
        for key in keys:
            mods, _, name = key.rpartition("+")
            argv = ["wtype"]
            for mod in filter(None, mods.split("+")):
                argv += ["-M", mod]
            argv += ["-k", name]
            for mod in filter(None, mods.split("+")):
                argv += ["-m", mod]
            self.run(*argv)

    def screen_shot(self, path):
        """The whole output, native windows too."""
        shot = os.path.join(self.private_dir("shots"), os.path.basename(path))
        self.run("grim", shot, timeout=30)
        shutil.copyfile(shot, path)
        return path

    def activation_token(self):
        """A token from the compositor, as a launcher gets one for the program it starts."""
        script = self.share(os.path.join(HERE, "activation_token.py"))
        return self.run("/usr/bin/python3", script).strip()


class SwayWithoutTray(Sway):
    """sway without its bar: no tray host at all, and no minimize either."""

    name = "sway-notray"
    has_tray = False
    CONFIG = Sway.CONFIG.split("bar {")[0]


class SwayWaybar(Sway):
    """sway with waybar instead of swaybar: waybar's tray is a StatusNotifierItem host whose
    menus are libdbusmenu-gtk3's (EventGroup, never Event). Started by the suite, so that a
    case can take it away and bring it back, and clicked with a virtual pointer (vpointer.py),
    as the headless sway has no mouse."""

    name = "sway-waybar"
    CONFIG = Sway.CONFIG.split("bar {")[0]
    BAR_HEIGHT = 30
    WAYBAR_CONFIG = ('{"layer": "top", "position": "bottom", "height": %d, '
                     '"modules-right": ["tray"], "tray": {"icon-size": 24, "spacing": 4}}'
                     % BAR_HEIGHT)
    WAYBAR_STYLE = "* { border: none; } window#waybar { background: #303030; }\n"
    bar = None

    def start_bar(self):
        config = os.path.join(self.root, "waybar.json")
        style = os.path.join(self.root, "waybar.css")
        for path, text in ((config, self.WAYBAR_CONFIG), (style, self.WAYBAR_STYLE)):
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o644)
        self.bar = self.spawn("waybar", ["waybar", "-c", config, "-s", style])

        def up():
            self._expect_running("waybar", self.bar)
            return "org.kde.StatusNotifierWatcher" in self.bus_names()
        wait_for(up, 20, 0.1, "waybar's tray watcher")

    def stop_bar(self):
        if self.bar is not None:
            kill_tree(self.bar)
            self.forget(self.bar)
            self.bar = None
        wait_for(lambda: "org.kde.StatusNotifierWatcher" not in self.bus_names(), 10, 0.1,
                 "waybar's watcher to leave the bus")

    def bar_running(self):
        return self.bar is not None and self.bar.poll() is None

    def start(self):
        super().start()
        # Plugged in once for the session: see vpointer.py.
        self.share(os.path.join(HERE, "activation_token.py"))
        self.pointer = self.share(os.path.join(HERE, "vpointer.py"))
        self.spawn("vpointer", ["/usr/bin/python3", self.pointer, "--hold"])

    def click(self, x, y, button="left"):
        """A click with the pointer at x, y of the screen, as the session's user."""
        self.run("/usr/bin/python3", self.pointer, "click", str(x), str(y), button)

    def park_pointer(self):
        """The pointer to the bar's empty left end, where it opens nothing, focuses no window
        and hides nothing that a case reads off the screen."""
        self.run("/usr/bin/python3", self.pointer, "move", "4", str(768 - self.BAR_HEIGHT // 2))

    def grab(self, x, y, width, height):
        """The pixels of a part of the 1024x768 output as rows of (r, g, b), taken by grim as
        the session's user."""
        path = os.path.join(self.root, "runtime", "grab.ppm")
        self.run("grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", path)
        with open(path, "rb") as f:
            data = f.read()
        magic, size, maxval, pixels = data.split(b"\n", 3)
        width, height = (int(v) for v in size.split())
        rows = (pixels[row * width * 3:(row + 1) * width * 3] for row in range(height))
        return [list(zip(row[0::3], row[1::3], row[2::3])) for row in rows]

    def grab_bar(self):
        """The pixels of the bar (at the bottom of the output)."""
        return self.grab(0, 768 - self.BAR_HEIGHT, 1024, self.BAR_HEIGHT)

    # Where waybar's menus open: from the icon at the bar's right end upwards, clear of the
    # program's window in the middle of the screen. The bar is part of it, as a pop-up too
    # small to need the room above opens over the bar.
    MENU_AREA = (512, 500, 512, 768 - 500)

    def popup(self, before):
        """The box (x, y, width, height) of what changed in the menu area since the rows
        `before` (a grab of MENU_AREA), or None: a menu waybar opened there."""
        box = changed_box(before, self.grab(*self.MENU_AREA))
        if box is None:
            return None
        x, y, width, height = box
        return self.MENU_AREA[0] + x, self.MENU_AREA[1] + y, width, height


class Mutter(Compositor):
    name = "mutter"
    has_tray = False
    platforms = (None,)

    def start(self):
        if not shutil.which("mutter"):
            raise CompositorUnavailable("mutter is not installed")
        _ensure_x11_socket_folder()
        runtime = self.private_dir("runtime")
        home = self.private_dir("home")
        self.env = self.base_env(**{
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": self.private_dir("config"),
            "XDG_SESSION_TYPE": "wayland",
            "GSETTINGS_BACKEND": "memory",
            # Where the focus goes and why, which windows it shows or hides, and whom it marks
            # as asking for attention: what tells an activation the program never asked for
            # from one mutter turned down ("last_user_time … is more recent") and an attention
            # request it dropped ("in full view").
            "MUTTER_DEBUG": "focus,window-state,window-ops",
        })
        if "TZ" in os.environ:
            self.env["TZ"] = os.environ["TZ"]
        self.start_bus(runtime)
        display = "wayland-kikrik"
        proc = self.spawn("mutter", ["mutter", "--headless", "--virtual-monitor", "1024x768",
                                     "--wayland", f"--wayland-display={display}"])
        log = os.path.join(self.log_dir, "mutter-mutter.log")

        def xwayland():
            self._expect_running("mutter", proc)
            with open(log, errors="replace") as f:
                found = re.search(r"Using public X11 display (:\d+)", f.read())
            auth = glob.glob(os.path.join(runtime, ".mutter-Xwaylandauth.*"))
            return (found.group(1), auth[0]) if found and auth and \
                os.path.exists(os.path.join(runtime, display)) else None
        x_display, auth = wait_for(xwayland, 30, 0.1, "mutter and its Xwayland")
        self.env.update({"WAYLAND_DISPLAY": display, "DISPLAY": x_display, "XAUTHORITY": auth})
        # Xwayland starts on the first X client; the window manager's check window follows.
        wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                 check=False, timeout=30),
                 30, 0.2, "mutter to manage its Xwayland screen")

    def windows(self):
        root = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW",
                        check=False)
        stacking = [int(w, 16) for w in
                    re.findall(r"0x[0-9a-f]+", root.split("_NET_ACTIVE_WINDOW")[0])]
        active = re.search(r"_NET_ACTIVE_WINDOW\(WINDOW\): window id # (0x[0-9a-f]+)", root)
        active = int(active.group(1), 16) if active else None
        found = []
        for order, wid in enumerate(stacking):
            props = self.run("xprop", "-id", str(wid), "_NET_WM_PID", "_NET_WM_NAME",
                             "_NET_WM_STATE", check=False)
            pid = re.search(r"_NET_WM_PID\(CARDINAL\) = (\d+)", props)
            name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
            state = props.partition("_NET_WM_STATE")[2]
            if "_NET_WM_STATE_HIDDEN" in state:
                continue  # minimized: not on screen
            found.append({
                "pid": int(pid.group(1)) if pid else None,
                "name": name.group(1) if name else "",
                "focused": wid == active,
                "urgent": "_NET_WM_STATE_DEMANDS_ATTENTION" in state,
                "above": "_NET_WM_STATE_ABOVE" in state,
                "order": order, "kind": "xwayland", "wid": wid,
            })
        return found

    def startup_id(self, wid):
        out = self.run("xprop", "-id", str(wid), "_NET_STARTUP_ID", check=False)
        found = re.search(r'= "(.*)"', out)
        return found.group(1) if found else None

    def minimized(self, pid):
        """The program's windows that are minimized but still offered in the task list."""
        root = self.run("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        hidden = []
        for wid in (int(w, 16) for w in re.findall(r"0x[0-9a-f]+", root)):
            props = self.run("xprop", "-id", str(wid), "_NET_WM_PID", "_NET_WM_STATE",
                             check=False)
            if f"= {pid}" in props and "_NET_WM_STATE_HIDDEN" in props:
                hidden.append(wid)
        return hidden

    def other_window(self):
        proc = self.spawn("xmessage", ["xmessage", "-geometry", "400x300+300+200", "-name",
                                       "e2e-other", "another program"])

        def focused():
            wids = self.run("xdotool", "search", "--onlyvisible", "--classname", "e2e-other",
                            check=False).split()
            if not wids:
                return False
            # xmessage does not name its process; the cases know windows by it.
            self.run("xprop", "-id", wids[0], "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
                     str(proc.pid), check=False)
            self.run("xdotool", "windowactivate", wids[0], check=False)
            return any(w["pid"] == proc.pid and w["focused"] for w in self.windows())
        wait_for(focused, 15, 0.2, "the other program's window with the focus")
        return proc

    def focus(self, pid):
        for w in self.windows():
            if w["pid"] == pid:
                self.run("xdotool", "windowactivate", str(w["wid"]))
                return

    def key(self, platform_kind, *keys):
        self.run("xdotool", "key", "--delay", "60", *keys)


class GnomeShellWayland(Compositor):
    """GNOME Shell 43 as a headless Wayland compositor, with its Xwayland, as a GNOME session on
    Wayland has it (Debian's default desktop). It runs as an unprivileged user, with a private
    empty system bus (the shell asks logind there, and gives up without any system bus) and
    settings in memory with the suite's defaults: no animations, no banners (a session
    without a display manager is greeted with one; notifications still reach the message
    tray, where the suite reads them), and the suite's probe extension (shell_extension/),
    which tells what the shell knows of windows, the top bar and notifications. The keyboard
    and the pointer come through mutter's remote-desktop interface.

    With the AppIndicator extension the top bar is the tray; without it, GNOME's default,
    there is no tray at all."""

    name = "gnome-shell"
    has_tray = True
    platforms = (None, "wayland")
    other_kinds = ("xwayland", "wayland")
    switches_windows = True
    SHELL = "org.gnome.Shell"
    PROBE = "kikrik-e2e@kikrik"
    APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
    EXTENSIONS = "/usr/share/gnome-shell/extensions"
    SCREEN = (1280, 800)

    def start(self):
        if not shutil.which("gnome-shell"):
            raise CompositorUnavailable("gnome-shell is not installed")
        if self.has_tray and not os.path.isdir(os.path.join(self.EXTENSIONS, self.APPINDICATOR)):
            raise CompositorUnavailable("the AppIndicator extension is not installed")
        if os.geteuid() == 0:
            self.user = (UNPRIVILEGED, UNPRIVILEGED)
        self.pids = {}  # X11 window -> pid, for clients that do not say
        _ensure_x11_socket_folder()
        runtime = self.private_dir("runtime")
        data = self.private_dir("data")
        probe = os.path.join(data, "gnome-shell", "extensions", self.PROBE)
        shutil.copytree(os.path.join(HERE, "shell_extension"), probe)
        for folder in (os.path.join(data, "gnome-shell"), os.path.dirname(probe), probe):
            os.chmod(folder, 0o755)
        self.applications = self.private_dir("data/applications", 0o755)
        self.env = self.base_env(**{
            "HOME": self.private_dir("home"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": self.private_dir("config"),
            "XDG_CACHE_HOME": self.private_dir("cache"),
            "XDG_DATA_HOME": data,
            "XDG_SESSION_TYPE": "wayland",
            "XDG_CURRENT_DESKTOP": "GNOME",
            "GSETTINGS_BACKEND": "memory",
            "GSETTINGS_SCHEMA_DIR": self._schemas(),
            "NO_AT_BRIDGE": "1",
            # What the AppIndicator extension does with the items; where the focus goes,
            # which requests to raise a window mutter refuses, and whom it marks as wanting
            # attention.
            "G_MESSAGES_DEBUG": "Ubuntu-AppIndicators",
            "MUTTER_DEBUG": "focus,window-state,window-ops,stack",
        })
        if "TZ" in os.environ:
            self.env["TZ"] = os.environ["TZ"]
        self.start_bus(runtime)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.spawn_bus(
            "system-bus", ["--session", f"--address=unix:path={runtime}/system_bus"])
        display = "wayland-kikrik"
        width, height = self.SCREEN
        argv = ["gnome-shell", "--headless", "--wayland", "--sm-disable",
                f"--virtual-monitor={width}x{height}", f"--wayland-display={display}"]
        procs = self._user_unit_cgroup()
        if procs:
            self._start_systemd_standin()
            # Into the unit's cgroup first (as root), then the shell as its user.
            argv = ["sh", "-c", 'echo $$ > "$0" && exec "$@"', procs, *self.as_user(argv)]
            user, self.user = self.user, None
            try:
                self.shell = self.spawn("gnome-shell", argv)
            finally:
                self.user = user
        else:
            self.shell = self.spawn("gnome-shell", argv)
        log = os.path.join(self.log_dir, f"{self.name}-gnome-shell.log")
        self.shell_log = log

        def xwayland():
            self._expect_running("gnome-shell", self.shell)
            with open(log, errors="replace") as f:
                found = re.search(r"Using public X11 display (:\d+)", f.read())
            auth = glob.glob(os.path.join(runtime, ".mutter-Xwaylandauth.*"))
            return (found.group(1), auth[0]) if found and auth and \
                os.path.exists(os.path.join(runtime, display)) else None
        x_display, auth = wait_for(xwayland, 60, 0.1, "GNOME Shell and its Xwayland")
        self.env.update({"WAYLAND_DISPLAY": display, "DISPLAY": x_display, "XAUTHORITY": auth})
        wait_for(lambda: self.probe("Pointer") is not None, 60, 0.2,
                 "GNOME Shell to answer on the bus with the suite's probe")
        # The shell starts in its overview, which takes the keyboard: once it is there (not
        # before, or the start opens it again), leave it, as a user does.
        wait_for(lambda: self.overview() is True, 30, 0.1, "the shell to open its overview")
        self.shell_call("org.freedesktop.DBus.Properties", "Set", GLib.Variant(
            "(ssv)", (self.SHELL, "OverviewActive", GLib.Variant("b", False))))
        wait_for(lambda: self.overview() is False, 20, 0.1, "the shell to leave its overview")
        if self.has_tray:
            self.shell_call("org.gnome.Shell.Extensions", "EnableExtension",
                            GLib.Variant("(s)", (self.APPINDICATOR,)))
            wait_for(lambda: "org.kde.StatusNotifierWatcher" in self.bus_names(), 30, 0.1,
                     "the AppIndicator extension's watcher")
        self._start_input()

    CGROUPS = "/sys/fs/cgroup/unified"

    def _user_unit_cgroup(self):
        """A cgroup whose path makes the shell a systemd user unit, as a GNOME session on
        Wayland starts it: mutter then starts Xwayland only when the first X11 client
        connects, and the shell has the unit gnome-session-x11-services-ready.target started
        before it sets up its X11 display. The cgroup.procs file to move a process into it;
        None where no cgroup can be made here (then Xwayland starts with the shell)."""
        self.on_demand = False
        if not os.path.isdir(self.CGROUPS) or os.geteuid() != 0:
            return None
        uid = self.user[0] if self.user else os.geteuid()
        top = os.path.join(self.CGROUPS, f"{os.path.basename(self.root)}.slice")
        leaf = os.path.join(top, "user.slice", f"user-{uid}.slice", f"user@{uid}.service",
                            "session.slice", "org.gnome.Shell@wayland.service")
        try:
            os.makedirs(leaf)
        except OSError:
            return None
        self.cgroup = top
        self.on_demand = True
        return os.path.join(leaf, "cgroup.procs")

    def _start_systemd_standin(self):
        script = self.share(os.path.join(HERE, "systemd_standin.py"))
        proc = self.spawn("systemd-standin", ["/usr/bin/python3", "-u", script])
        self.wait_ready("systemd-standin", proc,
                        lambda: "org.freedesktop.systemd1" in self.bus_names(), 15)

    def stop(self):
        super().stop()
        top = getattr(self, "cgroup", None)
        if top:
            for folder, _, _ in sorted(os.walk(top), key=lambda w: -len(w[0])):
                try:
                    os.rmdir(folder)
                except OSError:
                    pass

    def _schemas(self):
        return gnome_schemas(self.private_dir("schemas", 0o755), [self.PROBE])

    def _start_input(self):
        """A remote-desktop session of mutter's, held on the suite's own connection for the
        shell's life: the shell ends it when that connection goes."""
        created = self.call(*REMOTE_DESKTOP, "CreateSession")
        if not created:
            raise CompositorUnavailable("mutter offers no remote-desktop session")
        self.input = (REMOTE_DESKTOP[0], created[0], f"{REMOTE_DESKTOP[2]}.Session")
        self.remote("Start")
        # The virtual keyboard's first key to an X11 client is lost: spend it on Shift.
        self.press(KEYSYMS["shift"])

    def remote(self, method, signature=None, *args):
        self._expect_running("gnome-shell", self.shell)
        if self.call(*self.input, method, GLib.Variant(signature, args) if signature
                     else None) is None:
            raise RuntimeError(f"mutter's remote desktop did not take {method}{args}")

    def press(self, sym, down=(True, False)):
        for pressed in down:
            self.remote("NotifyKeyboardKeysym", "(ub)", sym, pressed)

    def move(self, x, y):
        """The pointer to (x, y): relative motion lands exactly, without acceleration."""
        for _ in range(20):
            at_x, at_y = self.probe("Pointer")
            if (at_x, at_y) == (x, y):
                return
            self.remote("NotifyPointerMotionRelative", "(dd)", float(x - at_x), float(y - at_y))
            time.sleep(0.02)
        raise RuntimeError(f"the pointer did not reach {x},{y}")

    def shell_call(self, interface, method, args=None):
        self._expect_running("gnome-shell", self.shell)
        return self.call(self.SHELL, "/org/gnome/Shell", interface, method, args)

    def overview(self):
        self._expect_running("gnome-shell", self.shell)
        return self.property(self.SHELL, "/org/gnome/Shell", self.SHELL, "OverviewActive")

    def probe(self, method, args=None):
        """What the probe extension answers (JSON, parsed); None while it cannot."""
        self._expect_running("gnome-shell", self.shell)
        reply = self.call("org.kikrik.E2E", "/org/kikrik/E2E", "org.kikrik.E2E", method, args)
        if reply is None:
            return None
        return json.loads(reply[0]) if isinstance(reply[0], str) else reply[0]

    # -- what the cases need -----------------------------------------------------------------

    def windows(self):
        # The shell keeps an X11 window of its own, of one pixel, off the screen.
        return [w for w in self.all_windows() if w["showing"] and w["width"] > 1]

    def all_windows(self):
        found = self.probe("Windows") or []
        for w in found:
            w["pid"] = self.pids.get(w["wid"], w["pid"])
        return found

    def minimized(self, pid):
        return [w for w in self.all_windows() if w["pid"] == pid and w["minimized"]]

    def indicators(self):
        return self.probe("Indicators") or []

    def notifications(self):
        """Every notification the shell posted, also those gone again."""
        return self.probe("Notifications") or []

    def attention_marks(self):
        """Every window that mutter marked as demanding attention, in order."""
        return self.probe("Attention") or []

    def other_window(self, kind="xwayland"):
        """A plain window of another program with the focus: xmessage through Xwayland, foot
        natively."""
        if kind == "wayland":
            proc = self.spawn("other-foot", ["foot", "-a", "e2e-other", "sleep", "100000"])
        else:
            proc = self.spawn("other-xmessage", [
                "xmessage", "-geometry", "400x300+300+200", "-name", "e2e-other",
                "another program"])

            def wid():
                found = self.run("xdotool", "search", "--onlyvisible", "--classname",
                                 "e2e-other", check=False).split()
                return int(found[0]) if found else None
            # xmessage does not name its process; the cases know windows by it.
            self.pids[wait_for(wid, 20, 0.1, "the other program's window")] = proc.pid
        window = wait_for(lambda: next((w for w in self.windows() if w["pid"] == proc.pid),
                                       None), 20, 0.1, "the other program's window")
        if not window["focused"]:
            self.focus(proc.pid)
        wait_for(lambda: any(w["pid"] == proc.pid and w["focused"] for w in self.windows()),
                 20, 0.1, "the other program's window with the focus")
        return proc

    def launch(self, program, env, desktop_id):
        """Starts the program as the shell's own launcher does (the dash, the overview's
        search): from a desktop entry, with the shell's startup notification."""
        entry = os.path.join(self.applications, f"{desktop_id}.desktop")
        assignments = " ".join(f"{k}={v}" for k, v in env.items())
        with open(entry, "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Kikrik\n"
                    f"Exec=env {assignments} {program}\nStartupNotify=true\n")
        os.chmod(entry, 0o644)
        # The shell reads new entries a moment after they appear.
        wait_for(lambda: self.probe("Launch", GLib.Variant("(s)", (f"{desktop_id}.desktop",))),
                 20, 0.2, f"the shell to know {desktop_id}.desktop")

    def screen_shot(self, path):
        """The whole stage, native windows and the top bar too, taken by the probe."""
        shot = os.path.join(self.private_dir("shots"), os.path.basename(path))
        if not self.probe("Screenshot", GLib.Variant("(s)", (shot,))):
            raise RuntimeError("the probe took no screenshot: see the shell's log")
        shutil.copyfile(shot, path)
        return path

    def focus(self, pid):
        # As a user does: a click into the window.
        window = next(w for w in self.windows() if w["pid"] == pid)
        self.click(window["x"] + window["width"] // 2, window["y"] + window["height"] - 10)

    def key(self, platform_kind, *keys):
        """Each key with its modifiers: "Escape", "alt+a", "alt+Tab"."""
        for combo in keys:
            *mods, name = combo.split("+")
            held = [keysym(m) for m in mods]
            for sym in held:
                self.press(sym, (True,))
            self.press(keysym(name))
            for sym in reversed(held):
                self.press(sym, (False,))
            time.sleep(0.06)

    def click(self, x, y, button="left", count=1, gap_ms=250):
        """`count` clicks at (x, y), `gap_ms` from press to press."""
        self.move(int(x), int(y))
        code = BUTTONS[button]
        for i in range(count):
            started = time.monotonic()
            self.remote("NotifyPointerButton", "(ib)", code, True)
            time.sleep(0.03)
            self.remote("NotifyPointerButton", "(ib)", code, False)
            if i + 1 < count:
                time.sleep(max(0.0, gap_ms / 1000 - (time.monotonic() - started)))

    def park_pointer(self):
        self.move(self.SCREEN[0] // 2, self.SCREEN[1] - 2)


class GnomeShellWithoutTray(GnomeShellWayland):
    """GNOME Shell as it comes: no tray at all."""

    name = "gnome-shell-notray"
    has_tray = False


class KWinWayland(Mutter):
    """KDE Plasma 5.27 on Wayland: kwin_wayland on a virtual output with its Xwayland, and in
    it, as a Plasma session starts them, kded5 (the StatusNotifierWatcher) and plasmashell
    (the panel with its tray), on a session bus with a Plasma session's environment; all as
    an unprivileged user. kwin is the window manager of its Xwayland too, so the state of X11
    windows is read from there (EWMH), as on mutter. Native Wayland windows it shows to no
    test: only the Xwayland platform is driven.

    Debian gives kwin_wayland the file capability CAP_SYS_RESOURCE (for real-time
    scheduling), which a machine whose capability bounding set lacks it refuses to execute
    at all: the session then runs the same program from a copy without it."""

    name = "kwin_wayland"
    has_tray = True
    platforms = (None,)
    SESSION = {**PlasmaDesktop.SESSION, "XDG_SESSION_TYPE": "wayland"}

    def kwin_binary(self):
        binary = shutil.which("kwin_wayland")
        try:
            capabilities = os.getxattr(binary, "security.capability")
        except OSError:
            capabilities = None
        if not capabilities:
            return binary
        copy = os.path.join(self.root, "kwin_wayland")
        shutil.copyfile(binary, copy)
        os.chmod(copy, 0o755)
        return copy

    def start(self):
        for needed in ("kwin_wayland", "plasmashell", "kded5", "Xwayland"):
            if not shutil.which(needed):
                raise CompositorUnavailable(f"{needed} is not installed")
        if os.geteuid() == 0:
            self.user = (UNPRIVILEGED, UNPRIVILEGED)
        _ensure_x11_socket_folder()
        runtime = self.private_dir("runtime")
        self.env = self.base_env(**{
            "HOME": self.private_dir("home"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": self.private_dir("config"),
            "XDG_DATA_HOME": self.private_dir("data"),
            "XDG_CACHE_HOME": self.private_dir("cache"),
            **self.SESSION,
        })
        if "TZ" in os.environ:
            self.env["TZ"] = os.environ["TZ"]
        self.start_bus(runtime)
        display = "wayland-kikrik"
        proc = self.spawn("kwin_wayland", [
            self.kwin_binary(), "--virtual", "--xwayland", "--socket", display,
            "--width", "1024", "--height", "768", "--no-lockscreen", "--no-global-shortcuts",
            "--no-kactivities"])

        def xwayland():
            self._expect_running("kwin_wayland", proc)
            for pid in descendants(proc.pid):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        argv = f.read().split(b"\0")
                except OSError:
                    continue
                if os.path.basename(argv[0]) == b"Xwayland" and len(argv) > 1 and \
                        argv[1].startswith(b":"):
                    return argv[1].decode()
            return None
        x_display = wait_for(xwayland, 30, 0.1, "kwin_wayland and its Xwayland")
        self.env.update({"WAYLAND_DISPLAY": display, "DISPLAY": x_display})
        wait_for(lambda: os.path.exists(os.path.join(runtime, display)), 30, 0.1,
                 "kwin's Wayland socket")
        wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                 check=False, timeout=30),
                 30, 0.2, "kwin to manage its Xwayland screen")
        # What the bus starts on demand (kactivitymanagerd, which plasmashell waits for)
        # reaches the displays too.
        self.call(*DBUS, "UpdateActivationEnvironment", GLib.Variant(
            "(a{ss})", ({"WAYLAND_DISPLAY": display, "DISPLAY": x_display},)))
        kded = self.spawn("kded5", ["kded5"])
        self.wait_ready("kded5", kded, lambda: "org.kde.StatusNotifierWatcher" in
                        self.bus_names(), 30, what="kded5's StatusNotifierWatcher")
        stages = self._splash_screen()
        shell = self.spawn("plasmashell", ["plasmashell", "--no-respawn"],
                           env=dict(self.env, QT_QPA_PLATFORM="wayland"))
        self.wait_ready("plasmashell", shell, lambda: any(
            n.startswith("org.kde.StatusNotifierHost-") for n in self.bus_names()), 60,
            what="plasmashell's tray host")
        # Until its desktop is up, plasmashell's own windows still come and take the focus
        # from a window that has just got it.
        context = GLib.MainContext.default()

        def desktop_up():
            while context.iteration(False):
                pass
            return "desktop" in stages
        self.wait_ready("plasmashell", shell, desktop_up, 60, what="plasmashell's desktop")

    KSPLASH = """<node><interface name="org.kde.KSplash">
      <method name="setStage"><arg type="s" direction="in"/></method>
    </interface></node>"""

    def _splash_screen(self):
        """The stages of its start that plasmashell tells the splash screen (org.kde.KSplash),
        as they come: the suite plays the splash screen on its own connection."""
        stages = []

        def called(connection, sender, path, interface, method, args, invocation):
            stages.append(args.unpack()[0])
            invocation.return_value(None)
        interface = Gio.DBusNodeInfo.new_for_xml(self.KSPLASH).interfaces[0]
        self.bus().register_object("/KSplash", interface, called)
        self.call(*DBUS, "RequestName", GLib.Variant("(su)", ("org.kde.KSplash", 4)))
        return stages
