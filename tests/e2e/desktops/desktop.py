"""A private desktop for the end-to-end cases: an X server, a window manager, a tray host,
a session bus with the accessibility bus, and a sound server whose output can be recorded
(Desktop); and PrivateSession, the lifecycle it shares with the panels' desktops
(panels.py) and the Wayland compositors (wayland.py).

Everything here is started by the suite and stopped by it; nothing that was running before
is touched, and nothing is left behind, also when a case blows up half way.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import dbus
import prctl
import Xlib.display
import Xlib.error
from Xlib import X
from Xlib.ext import xtest

from desktops.sound import Recorder


class DesktopError(RuntimeError):
    pass


def load_scale():
    """How much longer than on an idle machine anything may take right now.

    Deadlines are for a program that hangs, not for a slow one: on a machine that compiles or
    runs other suites beside this one, every step of a case (the program, the accessibility
    bus, the X server, xdotool) waits for a share of the processors. KIKRIK_E2E_TIMEOUT_SCALE
    fixes the factor; otherwise it follows the load per processor, never below 2.
    """
    fixed = os.environ.get("KIKRIK_E2E_TIMEOUT_SCALE")
    if fixed:
        return max(1.0, float(fixed))
    try:
        per_cpu = os.getloadavg()[0] / (os.cpu_count() or 1)
    except OSError:
        per_cpu = 1.0
    return min(8.0, max(2.0, 1.0 + per_cpu))


def quiet_time(seconds):
    """How long to watch for something that must not happen: `seconds` on an idle machine,
    longer where a loaded machine would also do it later."""
    return seconds * load_scale() / 2


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls until predicate() returns something true and returns it; raises on timeout.

    `timeout` is what an idle machine needs at most; the deadline is that times load_scale().
    """
    scaled = timeout * load_scale()
    deadline = time.monotonic() + scaled
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {scaled:.1f} s waiting for {what}")
        time.sleep(interval)


def within(predicate, timeout, interval=0.05):
    """What predicate() returned once it came true within `timeout` (scaled as by wait_for),
    or None: for an outcome that is recorded whatever it is."""
    try:
        return wait_for(predicate, timeout, interval)
    except TimeoutError:
        return None


def holds(predicate, timeout, interval=0.05):
    """True when predicate() came true within `timeout` (scaled as by wait_for), else False:
    for a case that records or reports the outcome instead of failing at once."""
    return within(predicate, timeout, interval) is not None


def stays(predicate, seconds, message, interval=0.05):
    """Fails with `message` should predicate() turn false at any moment of the next `seconds`
    (longer on a loaded machine, as quiet_time says)."""
    deadline = time.monotonic() + quiet_time(seconds)
    while time.monotonic() < deadline:
        assert predicate(), message
        time.sleep(interval)


def _children_of():
    """Maps each process id to the ids of its direct children, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        # The command name is in parentheses and may itself hold blanks or parentheses.
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def descendants(pid):
    """The process ids below pid (children, grandchildren, ...)."""
    tree = _children_of()
    found, todo = [], [pid]
    while todo:
        for child in tree.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def kill_tree(proc, grace=2.0):
    """Ends a process that this suite started, and whatever it started in turn.

    Daemons such as the accessibility bus launcher start helpers of their own (a bus, the
    registry), so the tree is collected before the parent goes and takes its children with it.
    """
    if proc.poll() is not None:
        return
    pids = [proc.pid] + descendants(proc.pid)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.monotonic() + grace
    for pid in pids:
        while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}") and _is_alive(pid):
            time.sleep(0.02)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass


def _is_alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            state = f.read().rsplit(b")", 1)[1].split()[0]
        return state not in (b"Z", b"X")
    except OSError:
        return False


def die_with_suite():
    """Run in a child before exec: should the suite itself be killed outright (a timeout's
    SIGKILL), the kernel ends the helpers it started instead of leaving them behind."""
    prctl.set_pdeathsig(signal.SIGTERM)


# From one click's release to the next press of a double-click: a quarter of a second from
# press to press, a calm hand's double-click, well inside the 400 ms that GTK, Qt and GNOME
# Shell allow. Quicker ones lose a race on GNOME Shell: the AppIndicator extension opens an
# item's menu at the first press until a double-click has once activated that item, and a
# second press that comes soon after is now and then taken by that menu, which closes, and
# not by the icon; the quicker the clicks, the more often.
DOUBLE_CLICK_GAP_MS = 230


def copy_program(program, path):
    """The program copied to `path`: one file, as a user copies it."""
    shutil.copy2(program, path)
    return path


def private_dir(parent, name):
    path = os.path.join(parent, name)
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chmod(path, 0o700)
    return path


class XConnection:
    """What no command-line X client tells, through python3-xlib: the keyboard map (the
    calls xmodmap makes), the owners of selections, the root window's mapped children in one
    go, and clicks sent through XTEST with the X server's own spacing."""

    def __init__(self, display_name):
        try:
            self.dpy = Xlib.display.Display(display_name)
        except Xlib.error.DisplayError as e:
            raise DesktopError(f"cannot open display {display_name}: {e}")

    def close(self):
        self.dpy.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def keys(self):
        """{keycode: [keysym, ...]} of every key."""
        low = self.dpy.display.info.min_keycode
        count = self.dpy.display.info.max_keycode - low + 1
        return {low + i: list(syms)
                for i, syms in enumerate(self.dpy.get_keyboard_mapping(low, count))}

    def set_key(self, keycode, keysyms):
        self.dpy.change_keyboard_mapping(keycode, [tuple(keysyms)])
        self.dpy.sync()

    def selection_owner(self, name):
        """The window id that owns the selection, 0 when nobody does."""
        owner = self.dpy.get_selection_owner(self.dpy.intern_atom(name))
        return getattr(owner, "id", owner) or 0

    def mapped_children(self):
        """{id: (x, y, width, height)} of every mapped child of the root window. A window
        that goes away between the listing and the look at it is left out."""
        found = {}
        for child in self.dpy.screen().root.query_tree().children:
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
                geometry = child.get_geometry()
            except Xlib.error.XError:
                continue
            found[child.id] = (geometry.x, geometry.y, geometry.width, geometry.height)
        return found

    def clicks(self, button, count, gap_ms):
        """Clicks `button` `count` times where the pointer is, all sent at once with XTEST's
        delays: the X server spaces the clicks itself and stamps each press with its own
        clock, so a busy machine that holds the suite back between two clicks cannot stretch
        a double-click past the desktop's double-click time."""
        for i in range(count):
            xtest.fake_input(self.dpy, X.ButtonPress, button, time=gap_ms if i else 0)
            xtest.fake_input(self.dpy, X.ButtonRelease, button, time=20)
        self.dpy.sync()


def _keysym(char):
    # Latin-1 letters have keysyms equal to their code point; the rest use the Unicode range.
    code = ord(char)
    return code if 0xa0 <= code <= 0xff else 0x1000000 + code


# The vendor range of XFree86's multimedia and launcher keys: a headless session has no use
# for them, so their keys can carry letters instead.
_XF86_KEYSYMS = range(0x10080000, 0x10090000)


class PrivateSession:
    """What every private session of the suite shares, whatever its display server: a folder
    of its own for everything it writes, helpers started in process groups of their own with
    their output in the artifacts, a session bus, an unprivileged user for the compositors
    that refuse root, and a stop that leaves nothing behind, also when a case blows up half
    way. Use as a context manager; a subclass's start() brings its pieces up."""

    name = "session"  # the prefix of its helpers' logs
    # Raised when a piece cannot start: an error here, a skip where the machine lacks it.
    Failure = DesktopError
    MARK = "KIKRIK_E2E_SESSION"

    def __init__(self, log_dir, root_prefix=None, root_parent=None):
        self.log_dir = log_dir
        self.procs = []  # (name, Popen), in start order
        self.root = tempfile.mkdtemp(prefix=root_prefix or f"kikrik-{self.name}-",
                                     dir=root_parent)
        self.env = {}
        self.user = None  # (uid, gid) the session runs as; None for the suite's own user
        self._alsa_conf = None

    # -- lifecycle ---------------------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        raise NotImplementedError

    def base_env(self, **extra):
        """The environment every process of the session starts from. Each carries the mark,
        also those that a bus starts on demand and that are no longer children of anything
        the suite started."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/local/bin:/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # A sound device, as every desktop has, where the machine may have no card: ALSA's
            # null device. A user's own .asoundrc (a case's) still decides over it.
            "ALSA_CONFIG_PATH": f"/usr/share/alsa/alsa.conf:{self._null_sound_device()}",
            self.MARK: self.root,
        }
        env.update(extra)
        return env

    def _null_sound_device(self):
        """An ALSA configuration whose default device is the null device, readable by any
        user the session runs as."""
        if self._alsa_conf is None:
            fd, self._alsa_conf = tempfile.mkstemp(prefix="kikrik-e2e-alsa-", suffix=".conf")
            with os.fdopen(fd, "w") as f:
                f.write("pcm.!default { type null }\n")
            os.chmod(self._alsa_conf, 0o644)
        return self._alsa_conf

    def stop(self):
        for name, proc in reversed(self.procs):
            kill_tree(proc)
        self.procs.clear()
        self._end_stragglers()
        shutil.rmtree(self.root, ignore_errors=True)
        if self._alsa_conf:
            os.unlink(self._alsa_conf)
            self._alsa_conf = None

    def _end_stragglers(self):
        mark = f"{self.MARK}={self.root}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if mark not in f.read().split(b"\0"):
                        continue
                os.kill(int(entry), signal.SIGKILL)
            except OSError:
                continue

    # -- folders and processes ---------------------------------------------------------------

    def private_dir(self, name, mode=0o700):
        """A folder of the session, owned by its user."""
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        if self.user:
            os.chown(path, *self.user)
        return path

    def as_user(self, argv):
        if not self.user:
            return list(argv)
        uid, gid = self.user
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--",
                *argv]

    def workdir(self):
        """Where the session's processes start; None: the suite's own working folder."""
        return None

    def spawn(self, name, argv, env=None, **kwargs):
        """Starts a helper in its own process group, as the session's user, its output in
        the log folder."""
        log = open(os.path.join(self.log_dir, f"{self.name}-{name}.log"), "ab")
        kwargs.setdefault("cwd", self.workdir())
        try:
            proc = subprocess.Popen(self.as_user(argv), env=env or self.env,
                                    stdin=subprocess.DEVNULL, stdout=kwargs.pop("stdout", log),
                                    stderr=log, start_new_session=True,
                                    preexec_fn=die_with_suite, **kwargs)
        finally:
            log.close()
        self.procs.append((name, proc))
        return proc

    def forget(self, proc):
        """Takes a helper that a case stopped itself off the list of those to stop."""
        self.procs = [p for p in self.procs if p[1] is not proc]

    def run(self, *argv, env=None, check=True, timeout=15):
        """Runs a client of the session as its user and returns its standard output."""
        result = subprocess.run(self.as_user(argv), env=env or self.env, cwd=self.workdir(),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise DesktopError(f"{argv[0]} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def _expect_running(self, name, proc):
        if proc.poll() is not None:
            raise self.Failure(f"{name} exited with {proc.returncode}; "
                               f"see {self.name}-{name}.log")

    def wait_ready(self, name, proc, ready, timeout, interval=0.05, what=None):
        """Waits until ready() returns something true and returns it; a helper that exits
        meanwhile ends the wait at once."""
        def up():
            self._expect_running(name, proc)
            return ready()
        return wait_for(up, timeout, interval, what or f"{name} to be ready")

    def start_bus(self, runtime):
        """The session bus, in the session's runtime folder."""
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.spawn_bus(
            "dbus", ["--session", f"--address=unix:path={runtime}/bus"])

    def spawn_bus(self, name, args):
        """A bus daemon with these arguments; its address."""
        read_end, write_end = os.pipe()
        try:
            self.spawn(name, ["dbus-daemon", "--nofork", "--nosyslog", *args,
                              f"--print-address={write_end}"], pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            address = pipe.readline().decode().strip()
        if not address:
            raise self.Failure(f"the bus {name} did not print its address")
        return address


class Desktop(PrivateSession):
    """The private X session: Xvfb, openbox, trayer, the session and accessibility buses and
    a recorded sound server."""

    name = "desktop"

    # Letters the cases type, given keys of their own before anything else connects. xdotool
    # types a letter that the map lacks by remapping a spare key for a moment and back; a
    # program that reads the map after it changed back gets another letter or none, and the
    # window manager drops shortcuts while it re-reads its bindings. Letters that sit in the
    # map for good avoid both.
    LETTERS = "áäčďéíĺľňóôŕšťúýžěřůöüőűß"

    SCREEN = (1280, 1024)

    SOUND_SERVERS = ("pulseaudio", "pipewire")

    def __init__(self, log_dir, sound_server=None):
        super().__init__(log_dir, root_prefix="kikrik-e2e-")
        self.sound_server = sound_server or os.environ.get("KIKRIK_E2E_SOUND_SERVER",
                                                           "pulseaudio")
        if self.sound_server not in self.SOUND_SERVERS:
            raise DesktopError(f"no sound server {self.sound_server!r}: "
                               f"one of {', '.join(self.SOUND_SERVERS)}")
        self.runtime_dir = self.private_dir("runtime")
        self.home = self.private_dir("home")
        self.cache_dir = self.private_dir("cache")
        self.display = None
        self.recorder = None

    # -- lifecycle ---------------------------------------------------------------------------

    def start(self):
        self.env = self.base_env(**{
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_CACHE_HOME": self.cache_dir,
            "XDG_CONFIG_HOME": self.private_dir("config"),
        })
        self._start_x()
        self.add_letters(self.LETTERS)
        self._start_window_manager()
        self._start_tray()
        self._start_buses()
        self._start_sound_server()

    def stop(self):
        if self.recorder:
            self.recorder.stop()
        super().stop()

    # -- the pieces --------------------------------------------------------------------------

    def _start_x(self):
        # -displayfd lets the server itself pick a display number nobody uses, without the
        # race of probing /tmp/.X11-unix first.
        read_end, write_end = os.pipe()
        try:
            proc = self.spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                       f"{self.SCREEN[0]}x{self.SCREEN[1]}x24", "-nolisten",
                                       "tcp", "-noreset"], pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            self._expect_running("xvfb", proc)
            raise DesktopError("Xvfb did not say which display it took")
        self.display = f":{int(number)}"
        self.env["DISPLAY"] = self.display

    def x(self, *argv, check=True, timeout=10):
        """Runs an X client against the private display and returns its standard output.
        `timeout` guards against a client that hangs, scaled as wait_for's deadlines are."""
        return self.run(*argv, check=check, timeout=timeout * load_scale())

    def _start_window_manager(self):
        proc = self.spawn("openbox", ["openbox", "--sm-disable"])
        self.wait_ready("openbox", proc, lambda: "window id" in self.x(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 15,
            what="openbox to manage the screen")

    def _start_tray(self):
        # Once in a CI run (of about ten desktops) trayer ran for 36 s without ever mapping
        # its panel; a second start is what a person would do, and is said in the log.
        for attempt in range(2):
            proc = self.spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right",
                                         "--widthtype", "pixel", "--width", "120",
                                         "--height", "32", "--transparent", "false"])

            def panel():
                ids = self.x("xdotool", "search", "--onlyvisible", "--pid", str(proc.pid),
                             check=False).split()
                return ids[0] if ids else None
            try:
                self.tray_window = self.wait_ready("trayer", proc, panel, 15,
                                                   what="the trayer panel")
                break
            except TimeoutError:
                if attempt == 1:
                    raise
                print("trayer mapped no panel; starting it again", flush=True)
                kill_tree(proc)
                self.procs.remove(("trayer", proc))
        # The panel maps before it owns the tray selection, and a program that starts before
        # then finds no tray.
        with XConnection(self.display) as xlib:
            wait_for(lambda: xlib.selection_owner("_NET_SYSTEM_TRAY_S0"), 15,
                     what="the tray to own its selection")

    def _start_buses(self):
        self.start_bus(self.runtime_dir)
        launcher = "/usr/libexec/at-spi-bus-launcher"
        proc = self.spawn("atspi", [launcher, "--launch-immediately"])

        session = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        try:
            # Asking the bus itself, not org.a11y.Bus: a call to that name would have the
            # session bus start a second launcher of its own.
            self.wait_ready("atspi", proc, lambda: session.name_has_owner("org.a11y.Bus"), 15,
                            what="the accessibility bus")
        finally:
            session.close()

    # The null sink PipeWire makes from its own configuration, so that it is there before
    # pipewire-pulse takes clients, as a desktop's sound card is.
    PIPEWIRE_SINK = """context.objects = [
    { factory = adapter
      args = {
        factory.name = support.null-audio-sink
        node.name = "nul"
        media.class = "Audio/Sink"
        audio.rate = 44100
        audio.position = [ FL FR ]
        monitor.channel-volumes = true
      }
    }
]
"""

    def _start_sound_server(self):
        """PulseAudio, or PipeWire with WirePlumber and pipewire-pulse (sound_server, by
        default KIKRIK_E2E_SOUND_SERVER); either way with a null sink "nul" that the recorder
        listens to."""
        if self.sound_server == "pipewire":
            name, proc = "pipewire-pulse", self._start_pipewire()
        else:
            name, proc = "pulseaudio", self.spawn("pulseaudio", [
                "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                "--use-pid-file=no", "--disallow-exit", "--log-target=stderr",
                "--load=module-null-sink sink_name=nul rate=44100 channels=2",
                # The cases run with homes of their own and so without the server's cookie;
                # the socket sits in a folder only this user can enter.
                "--load=module-native-protocol-unix auth-anonymous=1",
            ])
        self.pulse_socket = os.path.join(self.runtime_dir, "pulse", "native")
        self.env["PULSE_SERVER"] = f"unix:{self.pulse_socket}"
        self.wait_ready(name, proc, lambda: subprocess.run(
            ["pactl", "info"], env=self.env, capture_output=True, timeout=5).returncode == 0,
            20, what="the sound server")
        subprocess.run(["pactl", "set-default-sink", "nul"], env=self.env, check=True,
                       capture_output=True, timeout=5)
        self.recorder = Recorder(self.env, os.path.join(self.log_dir, "desktop-parec.log"),
                                 preexec_fn=die_with_suite)
        self.recorder.start()
        self.procs.append(("parec", self.recorder.proc))

    def _start_pipewire(self):
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "pipewire", "pipewire.conf.d")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "nul.conf"), "w") as f:
            f.write(self.PIPEWIRE_SINK)
        self.env["PIPEWIRE_RUNTIME_DIR"] = self.runtime_dir
        pipewire = self.spawn("pipewire", ["pipewire"])
        self.wait_ready("pipewire", pipewire, lambda: os.path.exists(
            os.path.join(self.runtime_dir, "pipewire-0")), 20, what="PipeWire")
        wireplumber = self.spawn("wireplumber", ["wireplumber"])
        # pipewire-pulse takes clients once WirePlumber has made the sink the default: a
        # client that came first left WirePlumber waiting 20 s for a stream it could not link.
        self.wait_ready("wireplumber", wireplumber, lambda: b'"name":"nul"' in subprocess.run(
            ["pw-metadata", "-n", "default", "0", "default.audio.sink"], env=self.env,
            capture_output=True, timeout=5).stdout, 20, what="WirePlumber's default sink")
        return self.spawn("pipewire-pulse", ["pipewire-pulse"])

    def screen_shot(self, path):
        """The whole screen, as it is the moment a case goes wrong."""
        self.x("import", "-silent", "-window", "root", path, timeout=30)
        return path

    # -- looking at the screen and acting on it ---------------------------------------------

    def window_info(self, wid):
        """Map state and the absolute geometry of a window, from xwininfo; None once it is gone."""
        out = self.x("xwininfo", "-id", str(wid), check=False)
        if "Map State" not in out:
            return None
        info = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        return {
            "mapped": info.get("Map State") == "IsViewable",
            "x": int(info["Absolute upper-left X"]),
            "y": int(info["Absolute upper-left Y"]),
            "width": int(info["Width"]),
            "height": int(info["Height"]),
        }

    def is_mapped(self, wid):
        info = self.window_info(wid)
        return bool(info and info["mapped"])

    def client_list(self):
        """The windows the window manager offers in a taskbar or switcher."""
        out = self.x("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def active_window(self):
        out = self.x("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def window_name(self, wid):
        return self.x("xdotool", "getwindowname", str(wid), check=False).rstrip("\n")

    def window_pid(self, wid):
        out = self.x("xprop", "-id", str(wid), "_NET_WM_PID", check=False)
        found = re.search(r"= (\d+)", out)
        return int(found.group(1)) if found else None

    def windows_of(self, pid, name=None, visible_only=False):
        argv = ["xdotool", "search", "--all", "--pid", str(pid)]
        if visible_only:
            argv.append("--onlyvisible")
        argv += ["--name", name or ""]
        return [int(w) for w in self.x(*argv, check=False).split()]

    def tray_icons(self):
        """(window id, pid, centre x, centre y) of every icon docked in the tray panel."""
        out = self.x("xwininfo", "-tree", "-id", str(self.tray_window), check=False)
        icons = []
        # An icon is a client window inside the panel's per-icon socket windows; the sockets
        # themselves carry no WM_CLASS.
        for line in out.splitlines():
            found = re.match(r"\s+(0x[0-9a-f]+) .*?: \(\"[^\"]*\" \"[^\"]*\"\)\s+"
                             r"(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            if not found:
                continue
            wid = int(found.group(1), 16)
            w, h, ax, ay = (int(found.group(i)) for i in range(2, 6))
            icons.append((wid, self.window_pid(wid), ax + w // 2, ay + h // 2))
        return icons

    def click(self, x, y, button=1, repeat=1):
        # Qt ignores a press that arrives with no motion before it, so the pointer moves first
        # and settles.
        self.move_pointer(x, y)
        if repeat == 1:
            self.x("xdotool", "click", str(button))
            return
        with XConnection(self.display) as xlib:
            xlib.clicks(button, repeat, DOUBLE_CLICK_GAP_MS)

    def move_pointer(self, x, y):
        # "mousemove --sync" would wait for ever when the pointer is already there.
        self.x("xdotool", "mousemove", str(int(x)), str(int(y)))
        wait_for(lambda: self.pointer() == (int(x), int(y)), 5, 0.02, "the pointer to move")
        time.sleep(0.15)

    def pointer(self):
        out = self.x("xdotool", "getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"])

    def park_pointer(self):
        """Moves the pointer out of the way, so that no tooltip or hover covers what is read."""
        self.move_pointer(5, self.SCREEN[1] // 2)

    def add_letters(self, text):
        """Puts every letter of `text` that the keyboard map lacks on a key of its own, the
        capital on the same key with Shift. The map only grows: once there, a letter stays
        where every program has seen it."""
        with XConnection(self.display) as keymap:
            keys = keymap.keys()
            present = {sym for syms in keys.values() for sym in syms[:2]}
            # Keys with nothing on them stay free for xdotool's own remapping.
            spare = [code for code, syms in sorted(keys.items())
                     if any(syms) and all(s == 0 or s in _XF86_KEYSYMS for s in syms)]
            added = []
            for char in dict.fromkeys(text):
                if char.isascii() or not char.isprintable() or _keysym(char) in present:
                    continue
                lower = char.lower() if len(char.lower()) == 1 else char
                upper = char.upper() if len(char.upper()) == 1 else char
                if not spare:
                    break  # xdotool types the rest its own way
                pair = [_keysym(lower), _keysym(upper)]
                keymap.set_key(spare.pop(0), pair)
                present.update(pair)
                added.append(char)
            return added

    def key(self, *keys, delay=40):
        self.x("xdotool", "key", "--delay", str(delay), *keys)

    def type(self, text, delay=30):
        """Types `text` into the window with the focus. Whether all of it arrived is for the
        caller to read back: the program's own view of it is the only proof."""
        self.add_letters(text)
        self.x("xdotool", "type", "--delay", str(delay), "--", text, timeout=30 + len(text))

    def focus_window(self):
        """The window that has the X input focus (what receives the keys), or None."""
        out = self.x("xdotool", "getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def has_focus(self, wid):
        return self.active_window() == wid and self.focus_window() == wid

    def activate(self, wid):
        """Brings the window forward with the keyboard focus and returns once the X server
        sends it the keys. The window manager acts on a request when it gets to it, so a
        request that a loaded machine left unanswered is repeated; asking again for the
        window that is to be active changes nothing."""
        last = [0.0]

        def focused():
            if self.has_focus(wid):
                return True
            if time.monotonic() - last[0] > 1.0:
                self.x("xdotool", "windowactivate", str(wid), check=False)
                last[0] = time.monotonic()
            return False
        wait_for(focused, 10, 0.05, f"window {wid:#x} to have the keyboard focus")

    def other_window(self):
        """A plain window of another program, given the focus: (its process, the window)."""
        proc = self.spawn("xmessage", ["xmessage", "-geometry", "260x80+40+40", "-name",
                                       "e2e-other", "another program"])
        try:
            found = wait_for(lambda: self.x("xdotool", "search", "--onlyvisible", "--classname",
                                            "e2e-other", check=False).split(),
                             10, 0.1, "the other program's window")
            wid = int(found[0])
            self.activate(wid)
        except BaseException:
            kill_tree(proc)
            raise
        return proc, wid

    def frame_extents(self, wid):
        out = self.x("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False)
        values = [int(v) for v in re.findall(r"\d+", out.partition("=")[2])]
        return values if len(values) == 4 else [0, 0, 0, 0]

    def screenshot(self, wid, path):
        """The window with its title bar, cut from the whole screen as a person sees it."""
        info = self.window_info(wid)
        if not info or not info["mapped"]:
            raise DesktopError(f"window {wid:#x} is not on screen for a screenshot")
        left, right, top, bottom = self.frame_extents(wid)
        x, y = max(0, info["x"] - left), max(0, info["y"] - top)
        width, height = info["width"] + left + right, info["height"] + top + bottom
        self.x("import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
               "+repage", path, timeout=30)
        return path
