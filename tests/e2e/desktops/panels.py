"""The real panels people run, each on a private X desktop of its own (Xvfb, openbox, a
private session bus, a private XDG_CONFIG_HOME that the suite writes before the panel
starts), with one panel whose only item is the tray.

Each panel is started once per desktop (and again where a check is about a panel that comes
late); test_panels.py drives the program against it as a user would, with the pointer.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile

import dbus

from desktops.desktop import Desktop, DesktopError, XConnection, _is_alive, kill_tree, wait_for

WATCHER = "org.kde.StatusNotifierWatcher"
BUS, BUS_PATH = "org.freedesktop.DBus", "/org/freedesktop/DBus"
PROPERTIES = "org.freedesktop.DBus.Properties"
XEMBED_SELECTION = "_NET_SYSTEM_TRAY_S0"


def gnome_schemas(folder, extensions):
    """The machine's compiled settings schemas in `folder`, with GNOME Shell's defaults for a
    suite on top: these extensions on, no welcome tour, no animations, and no notification
    banners over the program's windows. Readable by the shell's own user."""
    system = "/usr/share/glib-2.0/schemas"
    for name in os.listdir(system):
        if name.endswith((".xml", ".override")):
            shutil.copy2(os.path.join(system, name), folder)
    enabled = ", ".join(f"'{name}'" for name in extensions)
    with open(os.path.join(folder, "zz_kikrik-e2e.gschema.override"), "w") as f:
        f.write(f"""\
[org.gnome.shell]
disable-user-extensions=false
enabled-extensions=[{enabled}]
welcome-dialog-last-shown-version='999'

[org.gnome.desktop.interface]
enable-animations=false

[org.gnome.desktop.notifications]
show-banners=false
""")
    subprocess.run(["glib-compile-schemas", folder], check=True, capture_output=True, timeout=60)
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o644)
    return folder


class PanelDesktop(Desktop):
    """Xvfb + openbox + a session bus, and nothing else: no tray, no sound server, no
    accessibility bus. The panel is what the case adds."""

    def start(self):
        self.env = self.base_env(**{
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CACHE_HOME": self.cache_dir,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            # No accessibility bus here: nothing should start one on demand.
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        os.makedirs(self.env["XDG_CONFIG_HOME"], mode=0o700, exist_ok=True)
        self._start_x()
        self._start_window_manager()
        self._start_session_bus()

    def _start_session_bus(self):
        self.start_bus(self.runtime_dir)

    # -- the bus, as the panels use it ------------------------------------------------------

    def bus(self):
        """The desktop's session bus, connected on first use. No main loop: each call waits
        for its reply, and no thread of the bindings runs beside the suite's forks."""
        if getattr(self, "_bus", None) is None:
            self._bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        return self._bus

    def bus_call(self, dest, path, interface, method, *args, signature=None, check=False):
        """A method's reply, or None where the peer does not answer (check: raise instead)."""
        try:
            proxy = self.bus().get_object(dest, path, introspect=False)
            return proxy.get_dbus_method(method, interface)(*args, signature=signature,
                                                            timeout=10)
        except dbus.DBusException as e:
            if check:
                raise DesktopError(f"{dest} {path} {interface}.{method}: {e}") from e
            return None

    def bus_property(self, dest, path, interface, name):
        return self.bus_call(dest, path, PROPERTIES, "Get", interface, name)

    def bus_names(self):
        return self.bus_call(BUS, BUS_PATH, BUS, "ListNames") or []

    def has_owner(self, name):
        """Whether a name has an owner on the bus; None where the bus does not answer."""
        owned = self.bus_call(BUS, BUS_PATH, BUS, "NameHasOwner", name)
        return None if owned is None else bool(owned)

    def name_owner_pid(self, name):
        pid = self.bus_call(BUS, BUS_PATH, BUS, "GetConnectionUnixProcessID", name)
        return None if pid is None else int(pid)

    def watcher_items(self):
        items = self.bus_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                  "RegisteredStatusNotifierItems")
        return [str(item) for item in items or []]

    def host_registered(self):
        return bool(self.bus_property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                      "IsStatusNotifierHostRegistered"))

    def item_of(self, pid):
        """The watcher's entry for the program's item, or None."""
        for entry in self.watcher_items():
            service = entry.split("/", 1)[0]
            if self.name_owner_pid(service) == pid:
                return entry
        return None

    def menu_labels(self, pid):
        """The labels of the items in the menu that the program's item offers now (its
        dbusmenu, read as a panel reads it), or None where the item or its menu does not
        answer."""
        entry = self.item_of(pid)
        if entry is None:
            return None
        # A watcher lists an item by its bus name alone where it sits at the usual path.
        service, _, path = entry.partition("/")
        menu = self.bus_property(service, f"/{path or 'StatusNotifierItem'}",
                                 "org.kde.StatusNotifierItem", "Menu")
        if not menu:
            return None
        layout = self.bus_call(service, str(menu), "com.canonical.dbusmenu", "GetLayout", 0, -1,
                               dbus.Array([], signature="s"), signature="iias")
        if layout is None:
            return None
        labels = []

        def walk(item):  # (id, properties, children), children as variants of the same
            _, properties, children = item
            if "label" in properties:
                labels.append(str(properties["label"]))
            for child in children:
                walk(child)
        walk(layout[1])
        return labels

    def xembed_owner(self):
        """The window that holds the XEmbed tray's selection, or None."""
        return self._xlib().selection_owner(XEMBED_SELECTION) or None

    # -- the screen --------------------------------------------------------------------------

    def top_windows(self):
        """{id: (x, y, width, height)} of every mapped child of the root window: frames,
        panels and the override-redirect pop-ups that menus are. Read in one go, as a menu
        may be open for a moment only."""
        return self._xlib().mapped_children()

    def _xlib(self):
        """The suite's own connection to the desktop's X server, open until it stops."""
        if getattr(self, "_x", None) is None:
            self._x = XConnection(self.display)
        return self._x

    def stop(self):
        if getattr(self, "_x", None) is not None:
            self._x.close()
            self._x = None
        super().stop()

    def grab(self, x, y, width, height):
        """The pixels of a screen rectangle as rows of (r, g, b)."""
        data = subprocess.run(["import", "-silent", "-window", "root", "-crop",
                               f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "ppm:-"],
                              env=self.env, capture_output=True, timeout=30, check=True).stdout
        # P6\n<w> <h>\n<max>\n<data>
        header = data.split(b"\n", 3)
        w, h = (int(v) for v in header[1].split())
        pixels = header[3]
        return [[struct.unpack_from("BBB", pixels, (row * w + col) * 3) for col in range(w)]
                for row in range(h)]

    def wm_state(self, wid):
        """"Normal", "Iconic" or "Withdrawn" from the window's WM_STATE, or None."""
        out = self.x("xprop", "-id", str(wid), "WM_STATE", check=False)
        found = re.search(r"window state: (\w+)", out)
        return found.group(1) if found else None


class GnomeDesktop(PanelDesktop):
    """Xvfb with GNOME Shell 43 as its window manager and compositor instead of openbox: the
    shell's X11 mode, where the suite's pointer reaches the shell's top bar (and the icons
    that the AppIndicator extension puts there) as a user's does. A headless Wayland shell
    would give the suite no pointer at all.

    The shell runs as an unprivileged user, as a desktop session does; the session bus,
    which is the suite's, lets that user in. Where the machine has systemd's folders the
    shell asks logind on the system bus and gives up at start when there is no system bus
    at all, so it gets a private one with nothing on it (logind, AccountsService, UPower
    and PolicyKit missing only make it log). Its settings live in memory, with defaults of
    the suite's own (compiled schemas with an override): no animations, so that a menu is
    read in full rather than half faded in, no notification banners (the shell greets a
    session without a display manager with one, over the top of the screen), and the
    extension (the panel) enabled and disabled through the shell itself, over the bus."""

    USER = 65534  # nobody
    SHELL = "org.gnome.Shell"
    BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">
    <allow user="*"/>
  </policy>
</busconfig>
"""

    def start(self):
        # Not under the suite's own temporary folder, which the shell's user cannot enter.
        self.shared = tempfile.mkdtemp(prefix="kikrik-gnome-", dir="/tmp")
        os.chmod(self.shared, 0o755)
        super().start()
        self._start_shell()

    def stop(self):
        super().stop()
        shared = getattr(self, "shared", None)
        if shared:
            shutil.rmtree(shared, ignore_errors=True)

    def _shared_dir(self, name, mode=0o700, owner=True):
        path = os.path.join(self.shared, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        if owner:
            os.chown(path, self.USER, self.USER)
        return path

    def _start_window_manager(self):
        pass  # the shell is the window manager; it needs the bus first

    def _start_session_bus(self):
        config = os.path.join(self.shared, "bus.conf")
        with open(config, "w") as f:
            f.write(self.BUS_CONFIG)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.spawn_bus(
            "dbus", [f"--config-file={config}", f"--address=unix:path={self.shared}/bus"])
        self.system_bus = self.spawn_bus(
            "system-bus", [f"--config-file={config}",
                           f"--address=unix:path={self.shared}/system_bus"])

    def _schemas(self):
        return gnome_schemas(self._shared_dir("schemas", 0o755, owner=False), [])

    def _start_shell(self):
        env = {
            "PATH": self.env["PATH"],
            "HOME": self._shared_dir("home"),
            "XDG_RUNTIME_DIR": self._shared_dir("runtime"),
            "XDG_CONFIG_HOME": self._shared_dir("config"),
            "XDG_CACHE_HOME": self._shared_dir("cache"),
            "XDG_DATA_HOME": self._shared_dir("data"),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"],
            "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus,
            "GSETTINGS_BACKEND": "memory",
            "GSETTINGS_SCHEMA_DIR": self._schemas(),
            "XDG_SESSION_TYPE": "x11",
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            # What the extension does with the items, in the shell's log.
            "G_MESSAGES_DEBUG": "Ubuntu-AppIndicators",
            # When a window is managed, shown, minimized or withdrawn, and where the focus
            # goes: what tells a window the program failed to show from one the shell did not.
            "MUTTER_DEBUG": "window-state,focus",
            self.MARK: self.root,
        }
        self.shell_log = os.path.join(self.log_dir, f"{self.name}-gnome-shell.log")
        self.shell = self.spawn("gnome-shell", [
            "setpriv", f"--reuid={self.USER}", f"--regid={self.USER}", "--clear-groups", "--",
            "gnome-shell", "--x11", "--sm-disable"], env=env, cwd=self.shared)

        def up():
            self._expect_running("gnome-shell", self.shell)
            return "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                         check=False) and \
                self.shell_call("org.gnome.Shell.Extensions", "ListExtensions") is not None
        wait_for(up, 60, 0.2, "GNOME Shell to manage the screen and answer on the bus")
        # The shell's start ends in its overview, which takes the keyboard and hides the
        # windows: once it is there (not before, or the start opens it again) the desktop
        # leaves it, as a user does.
        wait_for(lambda: self.overview() is True, 60, 0.1, "the shell to open its overview")
        self.shell_call(PROPERTIES, "Set", "org.gnome.Shell", "OverviewActive", False,
                        signature="ssv", check=True)
        wait_for(lambda: self.overview() is False, 10, 0.1, "the shell to leave its overview")

    def overview(self):
        """Whether the shell shows its overview; None where it does not say."""
        active = self.shell_call(PROPERTIES, "Get", "org.gnome.Shell", "OverviewActive")
        return None if active is None else bool(active)

    def shell_call(self, interface, method, *args, signature=None, check=False):
        self._expect_running("gnome-shell", self.shell)
        return self.bus_call(self.SHELL, "/org/gnome/Shell", interface, method, *args,
                             signature=signature, check=check)


class PlasmaDesktop(PanelDesktop):
    """Xvfb with KDE Plasma 5.27 started as a Plasma session starts it: on a session bus whose
    environment is a Plasma session's, kded5 first (which then loads its StatusNotifierWatcher
    module), kwin_x11 as the window manager, and plasmashell, the panel with its tray, which
    is what the case starts and stops. The watcher is kded5's and stays when plasmashell goes;
    only the tray's host leaves with it. kwin runs without compositing: nothing here needs it,
    and a software renderer would only keep the processors busy."""

    SESSION = {
        "KDE_FULL_SESSION": "true",
        "KDE_SESSION_VERSION": "5",
        "XDG_CURRENT_DESKTOP": "KDE",
        "XDG_SESSION_DESKTOP": "KDE",
        "DESKTOP_SESSION": "plasma",
        "XDG_SESSION_TYPE": "x11",
    }

    def _start_window_manager(self):
        pass  # kwin needs the bus, which comes after the X server

    def _start_session_bus(self):
        self.env.update(self.SESSION)
        self.env["XDG_DATA_HOME"] = os.path.join(self.root, "data")
        os.makedirs(os.path.join(self.env["XDG_DATA_HOME"], "applications"), exist_ok=True)
        super()._start_session_bus()
        kded = self.spawn("kded5", ["kded5"])
        self.wait_ready("kded5", kded, lambda: self.has_owner(WATCHER), 30,
                        what="kded5's StatusNotifierWatcher")
        env = dict(self.env, KWIN_COMPOSE="N")
        kwin = self.spawn("kwin_x11", ["kwin_x11", "--replace"], env=env)
        self.wait_ready("kwin_x11", kwin, lambda: "window id" in self.x(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 30,
            what="kwin to manage the screen")

    def add_application(self, name, command, icon):
        """A desktop entry that Plasma's launchers (Kickoff, kstart5 --application) start,
        with startup notification as a packaged program's has; known to KService at once."""
        path = os.path.join(self.env["XDG_DATA_HOME"], "applications", f"{name}.desktop")
        with open(path, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Kikrik\n"
                    f"Exec={command}\nIcon={icon}\nStartupNotify=true\n")
        self.run("kbuildsycoca5", timeout=60)
        return name


def red_spots(rows):
    """The centre and size of each red icon of the program (an alarm clock in red) among the
    pixels, left to right: no panel here draws anything that red by itself, and icons in a
    horizontal bar stand side by side with a gap between them."""
    columns = {}
    for y, row in enumerate(rows):
        for x, (r, g, b) in enumerate(row):
            if r > 170 and g < 90 and b < 90:
                columns.setdefault(x, []).append(y)
    spots, current = [], []
    for x in sorted(columns) + [None]:
        if current and (x is None or x - current[-1] > 2):
            ys = [y for c in current for y in columns[c]]
            if len(ys) >= 12:
                spots.append(((current[0] + current[-1]) // 2, (min(ys) + max(ys)) // 2,
                              current[-1] - current[0] + 1, max(ys) - min(ys) + 1))
            current = []
        if x is not None:
            current.append(x)
    return spots


def changed_box(before, after, threshold=0):
    """The box (x, y, width, height) around the pixels that differ by more than threshold in
    a channel between two grabs of the same place (rows of (r, g, b)), or None: how a menu
    that a compositor draws on its own stage, not as a window, is found."""
    xs, ys = [], []
    for y, (old_row, new_row) in enumerate(zip(before, after)):
        if old_row == new_row:
            continue
        for x, (a, b) in enumerate(zip(old_row, new_row)):
            if max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) > threshold:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class FlakyStart(DesktopError):
    """A panel's start failed in the way that panel's start is known to fail now and then,
    whatever the program does; another start is worth it (the retry fixture)."""


class Panel:
    """One real panel: its configuration, how it starts and when it is ready."""

    name = "?"
    # Who answers for the panel's own faults (the component an expected failure names).
    component = None
    # Why the panel pops an empty menu at a right click while the window shows, where it
    # does so whatever the item offers; None: it must not.
    empty_menu_while_shown = None
    protocol = "sni"          # or "xembed"
    restore = "click"         # the gesture that brings the window back: "click", "double-click"
    menu_call = "EventGroup"  # what the panel sends when an item is chosen
    packages = ()
    desktop_class = PanelDesktop  # the desktop the panel runs on
    # Whether the panel comes with its desktop's own window manager, whose handling of the
    # window (above others, second starts, the alarm) is checked too.
    whole_desktop = False
    # Why the program cannot tell the panel's absence from its watcher, where it cannot; the
    # checks of a panel that comes late or goes are then skipped with it.
    watcher_outlives_host = None

    def __init__(self, desktop):
        self.desktop = desktop
        self.proc = None
        self.extra = []  # helpers the panel's bus activation started (xfconfd), by pid

    @classmethod
    def available(cls):
        return shutil.which(cls.binary)

    def write_config(self, config_home):
        pass

    def argv(self):
        raise NotImplementedError

    def start(self):
        self.write_config(self.desktop.env["XDG_CONFIG_HOME"])
        self.proc = self.desktop.spawn(self.name, self.argv(), env=self.env())
        wait_for(self.ready, 30, 0.1, f"{self.name} to be ready")
        return self

    def env(self):
        return dict(self.desktop.env)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def ready(self):
        if self.proc.poll() is not None:
            raise DesktopError(f"{self.name} exited with {self.proc.returncode}; "
                               f"see desktop-{self.name}.log")
        if self.protocol == "sni":
            return self.desktop.host_registered() and self.window()
        return self.desktop.xembed_owner() and self.window()

    def window(self):
        """The panel's own bar on screen: the widest window of its process that is a bar's
        height (some panels keep a screen-sized window of their own besides)."""
        ids = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                             "--name", "", check=False).split()
        best = None
        for wid in ids:
            info = self.desktop.window_info(int(wid))
            if info and info["mapped"] and 16 <= info["height"] <= 100 and \
                    (best is None or info["width"] > best["width"]):
                best = info
        return best

    def stop(self):
        if self.proc is not None:
            kill_tree(self.proc)
            self.desktop.forget(self.proc)
            self.proc = None
        if self.protocol == "sni":
            wait_for(lambda: self.desktop.has_owner(WATCHER) is not True, 10, 0.1,
                     f"{self.name}'s watcher to leave the bus")
        else:
            wait_for(lambda: not self.desktop.xembed_owner(), 10, 0.1,
                     f"{self.name} to give up the tray selection")

    def end_helpers(self):
        """Ends what the bus started for the panel, by the pid the bus names."""

    # The panel's own fault with the program's item that its log can show (host_fault), in
    # words; None where it is known for none.
    host_fault_is = None

    def host_log_mark(self):
        """Where the panel's log stands now, for host_fault()."""
        return None

    def host_fault(self, mark):
        """The line of the panel's log that shows its own known fault with the program's
        item (host_fault_is) since the mark; None when there is none."""
        return None

    # -- its menus ---------------------------------------------------------------------------

    def screen_before(self):
        """What the screen holds before a gesture that may open a menu."""
        return self.desktop.top_windows()

    def popups_since(self, before):
        """{id: (x, y, width, height)} of what came up on screen since screen_before()."""
        return {wid: geo for wid, geo in self.desktop.top_windows().items()
                if wid not in before}

    def item_points(self, menu, count):
        """Where to click each of the `count` items of a menu on screen, top to bottom: the
        menus here have items of one height and no more than a frame's width around them."""
        x, y, width, height = menu
        return [(x + width // 2, y + int(height * (index + 0.5) / count))
                for index in range(count)]


class XfcePanel(Panel):
    """xfce4-panel 4.18 with only its systray plugin (StatusNotifierItems and XEmbed icons in
    one); its layout comes from xfconf, which the session bus starts on demand."""

    name = "xfce4-panel"
    binary = "xfce4-panel"
    packages = ("xfce4-panel", "xfconf")

    CHANNEL = """\
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=640;y=1008"/>
      <property name="length" type="uint" value="30"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="icon-size" type="int" value="24"/>
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
"""

    def write_config(self, config_home):
        folder = os.path.join(config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w") as f:
            f.write(self.CHANNEL)

    def argv(self):
        return ["xfce4-panel", "--disable-wm-check"]

    def end_helpers(self):
        # The bus started xfconfd for the panel; it outlives the panel and is ended by the
        # pid the bus names for it.
        pid = self.desktop.name_owner_pid("org.xfce.Xfconf")
        if pid:
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not _is_alive(pid), 10, 0.1, "xfconfd to end")


class LxqtPanel(Panel):
    """lxqt-panel 1.2 with its StatusNotifierItem plugin beside its XEmbed tray plugin."""

    name = "lxqt-panel"
    binary = "lxqt-panel"
    packages = ("lxqt-panel",)
    menu_call = "Event"

    CONFIG = """\
[General]
__userfile__=true
panels=panel1

[panel1]
alignment=0
desktop=0
lineCount=1
lockPanel=true
panelSize=32
iconSize=24
position=Bottom
width=30
widthPercent=true
plugins=statusnotifier,tray

[statusnotifier]
type=statusnotifier

[tray]
type=tray
"""

    def write_config(self, config_home):
        folder = os.path.join(config_home, "lxqt")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "panel.conf"), "w") as f:
            f.write(self.CONFIG)

    def argv(self):
        return ["lxqt-panel"]

    def env(self):
        env = super().env()
        env["QT_QPA_PLATFORM"] = "xcb"
        return env


class GtkSniTray(Panel):
    """gtk-sni-tray's stand-alone bar: a watcher and a host in one process, started after the
    program (it owns the watcher's name a moment before the object behind it exists)."""

    name = "gtk-sni-tray"
    component = "gtk-sni-tray (haskell-gtk-sni-tray-utils)"
    empty_menu_while_shown = ("it pops the menu behind any Menu path, even one without "
                              "items, and reads the path only once")
    binary = "gtk-sni-tray-standalone"
    packages = ("haskell-gtk-sni-tray-utils",)

    def argv(self):
        return ["gtk-sni-tray-standalone", "--bottom", "--watcher", "--size", "32"]

    def start(self):
        # Its host registers over a second bus connection with the watcher of its first, and
        # on a busy machine now and then before the watcher's object exists: it then dies at
        # once ("UnknownObject" from its own other connection, "Pattern match failure in do
        # expression at app/Main.hs:177"), whatever other programs do. A person would start
        # it again; so does the suite (FlakyStart), and only for that death.
        log = os.path.join(self.desktop.log_dir, f"{self.desktop.name}-{self.name}.log")
        seen = os.path.getsize(log) if os.path.exists(log) else 0
        try:
            return super().start()
        except DesktopError:
            with open(log, errors="replace") as f:
                f.seek(seen)
                said = f.read()
            if self.running() or "UnknownObject" not in said or \
                    "Pattern match failure" not in said:
                raise
            self.desktop.forget(self.proc)
            self.proc = None
            raise FlakyStart(f"{self.name} died at its start, as it does now and then "
                             "(UnknownObject, Pattern match failure)")


class Tint2(Panel):
    """tint2 with only its system tray: an XEmbed tray, where the program draws its own menu."""

    name = "tint2"
    binary = "tint2"
    protocol = "xembed"
    restore = "double-click"
    menu_call = None
    packages = ("tint2",)

    CONFIG = """\
panel_items = S
panel_position = bottom center horizontal
panel_size = 30% 32
panel_layer = top
panel_dock = 0
wm_menu = 0
systray_padding = 4 2 4
systray_icon_size = 24
systray_sort = ascending
"""

    def write_config(self, config_home):
        folder = os.path.join(config_home, "tint2")
        os.makedirs(folder, exist_ok=True)
        self.rc = os.path.join(folder, "tint2rc")
        with open(self.rc, "w") as f:
            f.write(self.CONFIG)

    def argv(self):
        return ["tint2", "-c", self.rc]


class GnomeShell(Panel):
    """GNOME Shell 43 with the AppIndicator extension (46), Debian's tray for it: the icons sit
    in the shell's top bar, and the menus are the shell's own, drawn on its stage rather than
    as windows of their own. The shell stays for the whole desktop; the panel coming and
    going is the extension being enabled and disabled, which is what brings its watcher and
    host onto the bus and takes them away again.

    A click opens the menu (where the item has one) once the time for a double click has
    passed; a double click calls Activate."""

    name = "gnome-shell"
    component = "GNOME Shell's AppIndicator extension (gnome-shell-extension-appindicator)"
    binary = "gnome-shell"
    restore = "double-click"
    menu_call = "Event"
    packages = ("gnome-shell", "gnome-shell-extension-appindicator")
    desktop_class = GnomeDesktop
    EXTENSION = "ubuntu-appindicators@ubuntu.com"
    EXTENSIONS = "/usr/share/gnome-shell/extensions"
    BAR_HEIGHT = 32

    @classmethod
    def available(cls):
        return shutil.which(cls.binary) and \
            os.path.isdir(os.path.join(cls.EXTENSIONS, cls.EXTENSION))

    # The extension's own fault, met at its start in a few runs in ten on a busy machine:
    # when its first reading of the item lacks the Id or the Menu (in a race between the item
    # registering and the extension finding it on the bus by itself), it reads them again a
    # second later through a proxy whose fields are gone by then, and fails before it asks
    # anything ("Argument two may not be null" is JavaScript's check of a call's arguments).
    # It then either drops the item, which the program registers again, or keeps it without
    # its menu until the item registers anew. It says so in the shell's log.
    FAULT = "Argument two may not be null"

    def host_log_mark(self):
        try:
            return os.path.getsize(self.desktop.shell_log)
        except OSError:
            return 0

    host_fault_is = ("the AppIndicator extension failed to read the item at its start and "
                     "dropped it or kept it without its menu")

    def host_fault(self, mark):
        try:
            with open(self.desktop.shell_log, "rb") as f:
                logged = f.read().decode(errors="replace")
        except OSError:
            return None
        # Met during the check, or met by the item as it now stands: the extension keeps a
        # broken item until the item registers again.
        since = logged[mark or 0:]
        current = logged[logged.rfind("Registering StatusNotifierItem"):]
        for text in (since, current):
            for line in text.splitlines():
                if self.FAULT in line:
                    return line.strip()
        return None

    def _extension(self, method):
        self.desktop.shell_call("org.gnome.Shell.Extensions", method, self.EXTENSION,
                                check=True)

    def start(self):
        # Enabled again after it was disabled, the extension now and then brings its watcher
        # onto the bus without ever registering its own host with it: the tray never comes,
        # whatever other programs do. A person would switch it off and on again; so does the
        # suite (FlakyStart), and only for that.
        self._extension("EnableExtension")
        try:
            wait_for(self.ready, 10, 0.1, f"{self.name}'s AppIndicator extension to be ready")
        except TimeoutError:
            if not self.running() or self.desktop.host_registered():
                raise
            self.stop()
            raise FlakyStart(f"{self.name}'s AppIndicator extension came up with its watcher "
                             "but without its host")
        return self

    def ready(self):
        return self.desktop.host_registered() and self.window()

    def running(self):
        return self.desktop.has_owner(WATCHER) is True

    def stop(self):
        self._extension("DisableExtension")
        wait_for(lambda: not self.running(), 10, 0.1,
                 f"{self.name}'s watcher to leave the bus")

    def window(self):
        """The top bar, which is part of the shell's stage rather than a window."""
        return {"x": 0, "y": 0, "width": self.desktop.SCREEN[0], "height": self.BAR_HEIGHT,
                "mapped": True}

    # The shell's menus are drawn on its stage: what came up is told by the pixels that
    # changed below the bar's right end, where the menu of an icon there opens.
    MENU_AREA = (400, 300)

    def _menu_area(self):
        width, height = self.MENU_AREA
        x = self.desktop.SCREEN[0] - width
        return x, self.BAR_HEIGHT, self.desktop.grab(x, self.BAR_HEIGHT, width, height)

    def screen_before(self):
        """The area once it shows only the desktop: the shell takes a menu that closed off
        the screen at its next frame, not at once, and an area read with the last gesture's
        menu still on it would take the next menu, drawn in the same place, for no change."""
        def bare():
            area = self._menu_area()
            first = area[2][0][0]
            return area if all(pixel == first for row in area[2] for pixel in row) else None
        try:
            return wait_for(bare, 5, 0.1, "the last menu to leave the screen")
        except TimeoutError:
            return self._menu_area()

    def popups_since(self, before):
        x0, y0, old = before
        _, _, new = self._menu_area()
        box = changed_box(old, new, threshold=24)
        if box is None:
            return {}
        x, y, width, height = box
        return {"menu": (x0 + x, y0 + y, width, height)}

    def item_points(self, menu, count):
        """The middle of each line of text in the menu: the shell pads its menus and their
        items generously."""
        x, y, width, height = menu
        rows = self.desktop.grab(x, y, width, height)
        lit = [any(min(pixel) > 200 for pixel in row) for row in rows]
        lines, start = [], None
        for index, on in enumerate(lit + [False]):
            if on and start is None:
                start = index
            elif not on and start is not None:
                lines.append((start + index - 1) // 2)
                start = None
        return [(x + width // 2, y + line) for line in lines]


class PlasmaShell(Panel):
    """plasmashell 5.27 with its default layout: a bottom panel with the launcher (Kickoff),
    the task manager, the system tray and the clock. Its tray is a StatusNotifierItem host
    that calls Activate at a click and pops its own menu from the item's dbusmenu."""

    name = "plasmashell"
    binary = "plasmashell"
    menu_call = "Event"
    packages = ("plasma-workspace", "kwin-x11", "plasma-desktop",
                "qml-module-org-kde-kitemmodels", "qml-module-qt-labs-platform", "kde-cli-tools",
                "zenity")
    desktop_class = PlasmaDesktop
    whole_desktop = True
    watcher_outlives_host = ("kded5's watcher answers IsStatusNotifierHostRegistered with "
                             "true whether or not a host runs, and says nothing when one goes")
    # The tray's part of the panel: the task manager's icons, the program's among them, sit
    # to the left of it.
    TRAY_SHARE = 0.35

    @classmethod
    def available(cls):
        return all(shutil.which(b) for b in ("plasmashell", "kwin_x11", "kded5", "kstart5",
                                             "zenity"))

    def argv(self):
        return ["plasmashell", "--no-respawn"]

    def env(self):
        env = super().env()
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def panel_bar(self):
        return super().window()

    def window(self):
        bar = self.panel_bar()
        if not bar:
            return None
        width = int(bar["width"] * self.TRAY_SHARE)
        return dict(bar, x=bar["x"] + bar["width"] - width, width=width)

    def stop(self):
        if self.proc is not None:
            kill_tree(self.proc)
            self.desktop.forget(self.proc)
            self.proc = None
        # The watcher stays, and keeps saying a host is registered: the host's own name is
        # what goes.
        wait_for(lambda: not any(name.startswith("org.kde.StatusNotifierHost-")
                                 for name in self.desktop.bus_names()), 10, 0.1,
                 f"{self.name}'s tray host to leave the bus")


PANELS = [XfcePanel, LxqtPanel, GtkSniTray, Tint2, GnomeShell, PlasmaShell]
