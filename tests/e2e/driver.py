"""Driving the real program as a person would, and reading its screen through the
accessibility bus (widget names, texts, states) and the X server (mapping, focus, tray).
"""

import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from desktops.desktop import (copy_program, die_with_suite, kill_tree, load_scale,  # noqa: E402
                              private_dir, wait_for)
from desktops.words import (BANNER, CAPTION_ARMED, CAPTION_OFF, DIALOG_TITLE,  # noqa: E402,F401
                            GROUP, PICKER, REPEAT, SELECT, SOUND, TEXT, TITLE_ARMED, TITLE_OFF)

# D-Bus calls to a program that hangs must not hang the suite: a few seconds per call, which
# a program that is merely slow on a loaded machine still answers within.
Atspi.set_timeout(5000, 15000)


S = Atspi.StateType
R = Atspi.Role


def has(acc, state):
    return acc.get_state_set().contains(state)


def acc_text(acc):
    if "Text" in acc.get_interfaces():
        return acc.get_text(0, -1)
    return None


def children(acc):
    # A window that comes or goes between the count and the look-up leaves a gap.
    found = (acc.get_child_at_index(i) for i in range(acc.get_child_count()))
    return [child for child in found if child is not None]


class Control:
    """What one widget shows, read in one go."""

    def __init__(self, acc):
        self.role = acc.get_role()
        self.name = acc.get_name()
        self.text = acc_text(acc)
        self.enabled = has(acc, S.ENABLED)
        self.showing = has(acc, S.SHOWING)
        self.focused = has(acc, S.FOCUSED)
        self.checked = has(acc, S.CHECKED)
        ext = acc.get_extents(Atspi.CoordType.SCREEN)
        self.centre = (ext.x + ext.width // 2, ext.y + ext.height // 2)
        self.extents = (ext.x, ext.y, ext.width, ext.height)

    def __repr__(self):
        return (f"<{self.role.value_nick} {self.name!r} text={self.text!r} "
                f"enabled={self.enabled} showing={self.showing} focused={self.focused}>")


class View:
    """A snapshot of the main window as the accessibility bus shows it.

    `taken` is the wall time (time.time()) just before and just after the reading: what the
    clock shows belongs somewhere in between, however long the machine took to answer."""

    def __init__(self, window, banner=BANNER):
        before = time.time()
        self.banner_pattern = banner
        self.title = window.get_name()
        self.showing = has(window, S.SHOWING)
        self.active = has(window, S.ACTIVE)
        self.controls = []
        todo = children(window)
        while todo:
            acc = todo.pop(0)
            control = Control(acc)
            self.controls.append(control)
            if control.role == R.PANEL:
                todo[0:0] = children(acc)
        self.taken = (before, time.time())

    def find(self, role, name=None):
        for control in self.controls:
            if control.role == role and (name is None or control.name == name):
                return control
        raise LookupError(f"no {role.value_nick} {name!r} in the window: {self.controls}")

    @property
    def clock(self):
        # The first label, above everything else.
        labels = [c for c in self.controls if c.role == R.LABEL]
        return min(labels, key=lambda c: c.extents[1]).name

    @property
    def toggle(self):
        for control in self.controls:
            if control.role == R.PUSH_BUTTON and control.name in (CAPTION_OFF, CAPTION_ARMED):
                return control
        raise LookupError(f"no toggle button in the window: {self.controls}")

    @property
    def picker(self):
        return self.find(R.SPIN_BUTTON, PICKER)

    @property
    def text_field(self):
        return self.find(R.TEXT, TEXT)

    @property
    def sound_field(self):
        return self.find(R.TEXT, SOUND)

    @property
    def select(self):
        return self.find(R.PUSH_BUTTON, SELECT)

    @property
    def repeat(self):
        return self.find(R.CHECK_BOX, REPEAT)

    @property
    def banner(self):
        for control in self.controls:
            if self.banner_pattern.fullmatch(control.name or ""):
                return control
        raise LookupError(f"no version banner in the window: {self.controls}")

    @property
    def inputs(self):
        return [self.picker, self.text_field, self.sound_field, self.select, self.repeat]

    @property
    def focused(self):
        names = [c.name for c in self.controls if c.focused]
        return names[0] if names else None


class Box:
    """A message box or question as the accessibility bus shows it."""

    def __init__(self, acc):
        self.acc = acc
        self.role = acc.get_role()
        self.title = acc.get_name()
        self.labels = []
        self.buttons = []
        todo = children(acc)
        while todo:
            node = todo.pop(0)
            role = node.get_role()
            if role == R.LABEL and node.get_name():
                self.labels.append(node.get_name())
            elif role == R.PUSH_BUTTON:
                self.buttons.append(node.get_name())
            todo[0:0] = children(node)

    @property
    def text(self):
        return "\n".join(self.labels)

    def __repr__(self):
        return f"<box {self.title!r} {self.labels} {self.buttons}>"


class Program:
    """The program installed into a folder of its own, as one user on one machine has it:
    its own Data.ini beside it, its own home, configuration and runtime folders."""

    def __init__(self, session, name, lang="C.UTF-8", banner=None):
        self.session = session
        self.banner = banner or BANNER
        self.desktop = session.desktop
        self.name = name
        self.root = tempfile.mkdtemp(prefix=f"{name}-", dir=self.desktop.root)
        self.folder = private_dir(self.root, "kikrik")
        os.chmod(self.folder, 0o755)
        self.path = os.path.join(self.folder, "kikrik")
        copy_program(session.program, self.path)
        self.home = private_dir(self.root, "home")
        self.config = private_dir(self.root, "config")
        self.runtime = private_dir(self.root, "runtime")
        self.lang = lang
        self.runs = []
        self.env = dict(self.desktop.env)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": lang,
            "LC_ALL": lang,
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        for passed_on in ("TZ",):
            if passed_on in os.environ:
                self.env[passed_on] = os.environ[passed_on]

    @property
    def ini_path(self):
        return os.path.join(self.folder, "Data.ini")

    @property
    def autostart_path(self):
        return os.path.join(self.config, "autostart", "kikrik.desktop")

    def write_ini(self, time_text, text, alarm, repeat, active, path=None):
        with open(path or self.ini_path, "w", encoding="utf-8") as f:
            f.write("[Nastavenie]\n"
                    f"Time={time_text}\nText={text}\nAlarm={alarm}\nRepeat={repeat}\n"
                    f"[Stav]\nActive={active}\n")

    def start(self, *args, wrapper=()):
        log_path = os.path.join(self.session.artifacts,
                                f"{self.name}-run{len(self.runs) + 1}.log")
        run = Run(self, list(wrapper) + [self.path, *args], log_path)
        self.runs.append(run)
        return run

    def cleanup(self):
        for run in self.runs:
            run.kill()
        shutil.rmtree(self.root, ignore_errors=True)


def read_ini(path):
    """Sections in file order, each with its keys in file order."""
    sections, current = [], None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            stripped = line.strip()
            if stripped.startswith("[") and stripped.endswith("]"):
                current = (stripped[1:-1], [])
                sections.append(current)
            elif "=" in line and current is not None:
                key, _, value = line.partition("=")
                current[1].append((key.strip(), value))
    return sections


def ini_values(path):
    return {f"{section}/{key}": value for section, keys in read_ini(path) for key, value in keys}


class Run:
    """One started process of the program."""

    def __init__(self, program, argv, log_path):
        self.program = program
        self.desktop = program.desktop
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.proc = subprocess.Popen(argv, env=program.env, cwd=program.home,
                                         stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, start_new_session=True,
                                         preexec_fn=die_with_suite)
        self.pid = self.proc.pid
        self._app = None
        self._wid = None

    # -- the process ------------------------------------------------------------------------

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        scaled = timeout * load_scale()
        try:
            return self.proc.wait(timeout=scaled)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"the program (pid {self.pid}) still runs after {scaled:.0f} s")

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def kill(self):
        kill_tree(self.proc, grace=1.0)

    # -- the accessibility bus --------------------------------------------------------------

    def app(self, timeout=15):
        if self._app is not None:
            return self._app

        def find():
            if not self.running():
                raise AssertionError(f"the program exited with {self.proc.returncode}:\n"
                                     f"{self.output()}")
            desktop = Atspi.get_desktop(0)
            desktop.clear_cache()
            for app in children(desktop):
                try:
                    if app.get_process_id() == self.pid:
                        return app
                except GLib.Error:
                    continue
            return None
        self._app = wait_for(find, timeout, 0.1, "the program on the accessibility bus")
        return self._app

    def toplevels(self):
        if not self.running():
            raise AssertionError(f"the program exited with {self.proc.returncode}")
        app = self.app()
        app.clear_cache()
        return children(app)

    def main_window(self):
        # Not by its name: Qt names a minimized window by its (empty) icon text.
        for acc in self.toplevels():
            if acc.get_role() not in (R.ALERT, R.DIALOG):
                return acc
        raise LookupError("the program has no main window on the accessibility bus")

    def view(self):
        return View(self.main_window(), self.program.banner)

    def wait_view(self, predicate, timeout=5, what="the window to change"):
        last = []

        def check():
            view = self.view()
            last[:] = [view]
            return view if predicate(view) else None
        try:
            return wait_for(check, timeout, 0.1, what)
        except TimeoutError as e:
            raise AssertionError(f"{e}; last seen: title={last[0].title!r} "
                                 f"controls={last[0].controls}" if last else str(e))

    def boxes(self):
        """Every message box or question on screen."""
        found = []
        for acc in self.toplevels():
            try:
                if acc.get_role() in (R.ALERT, R.DIALOG) and has(acc, S.SHOWING) and \
                        acc.get_name() != DIALOG_TITLE:
                    found.append(Box(acc))
            except GLib.Error:
                continue  # a box that closed while it was being read
        return found

    def box(self):
        boxes = self.boxes()
        return boxes[0] if boxes else None

    def wait_box(self, timeout=5, interval=0.1):
        return wait_for(self.box, timeout, interval, "a message box")

    def wait_no_box(self, timeout=5):
        wait_for(lambda: not self.boxes(), timeout, 0.1, "the message box to close")

    def file_dialog(self):
        for acc in self.toplevels():
            if acc.get_name() == DIALOG_TITLE and has(acc, S.SHOWING):
                return acc
        return None

    def file_dialog_field(self):
        """The sound dialog's file name field, once it has the focus; None before."""
        dialog = self.file_dialog()
        if dialog is None:
            return None
        todo = children(dialog)
        while todo:
            node = todo.pop(0)
            try:
                if node.get_role() == R.TEXT and has(node, S.EDITABLE) and has(node, S.FOCUSED):
                    return node
            except GLib.Error:
                return None  # the dialog closed while it was being read
            todo.extend(children(node))
        return None

    # -- the X side -------------------------------------------------------------------------

    def wid(self, timeout=10):
        """The main window's X id (the same through hiding and showing)."""
        if self._wid is None:
            def find():
                for wid in self.desktop.windows_of(self.pid, name="^Kikrik - "):
                    return wid
                if not self.running():
                    raise AssertionError(f"the program exited with {self.proc.returncode}:\n"
                                         f"{self.output()}")
                return None
            self._wid = wait_for(find, timeout, 0.1, "the main window on the X server")
        return self._wid

    def mapped(self):
        return self.desktop.is_mapped(self.wid())

    def wait_mapped(self, mapped=True, timeout=5):
        word = "shown" if mapped else "hidden"
        wait_for(lambda: self.mapped() == mapped, timeout, 0.05, f"the window to be {word}")

    def in_taskbar(self):
        return self.wid() in self.desktop.client_list()

    def tray_icons(self):
        return [icon for icon in self.desktop.tray_icons() if icon[1] == self.pid]

    def tray_icon(self, timeout=10):
        icons = wait_for(self.tray_icons, timeout, 0.1, "the program's icon in the tray")
        return icons[0]

    def box_wid(self):
        """The X id of the message box on screen (named "Kikrik", unlike the tray icon)."""
        icons = {icon[0] for icon in self.desktop.tray_icons()}
        for wid in self.desktop.windows_of(self.pid, name="^Kikrik$", visible_only=True):
            if wid not in icons:
                return wid
        return None

    def popup_windows(self):
        """Visible windows of the program that are neither its window, a box, nor its icon:
        what a menu opens."""
        icons = {icon[0] for icon in self.desktop.tray_icons()}
        self.wid()
        found = []
        for wid in self.desktop.windows_of(self.pid, visible_only=True):
            if wid in icons or wid == self._wid:
                continue
            kind = self.desktop.x("xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE", check=False)
            if "_NET_WM_WINDOW_TYPE_TOOLTIP" in kind:
                continue  # the tray icon's hint, shown while the pointer rests on it
            found.append(wid)
        return found

    def tray_hint(self):
        """The tray icon's tooltip, as the pointer resting on the icon shows it."""
        self.desktop.park_pointer()
        _, _, x, y = self.tray_icon()
        # Onto the icon in a few steps, as a hand moves, and then rest there.
        for step in (-4, -2, 0):
            self.desktop.move_pointer(x + step, y + step)

        def shown():
            for acc in self.toplevels():
                if acc.get_role() == R.TOOL_TIP and has(acc, S.SHOWING) and acc.get_name():
                    return acc.get_name()
            return None
        try:
            return wait_for(shown, 5, 0.1, "the tray icon's tooltip")
        finally:
            self.desktop.park_pointer()

    # -- acting ------------------------------------------------------------------------------

    def activate(self):
        """Gives the main window the keyboard focus and returns once the X server sends it
        the keys: keys sent from then on are the window's, and the program takes them in
        order after the focus change, however late it gets to them."""
        self.desktop.activate(self.wid())

    def click(self, control, button=1, repeat=1):
        self.desktop.click(*control.centre, button=button, repeat=repeat)

    def click_until(self, find, done, what, button=1, repeat=1, attempts=3, wait=2):
        """Clicks the control that find(view) returns until done(view) holds, and returns
        that view. Only for clicks that change nothing once they have had their effect (a
        click that puts the focus into a field, a double-click that copies the time), as one
        that did not change the view in time is made again."""
        for attempt in range(attempts):
            self.click(find(self.view()), button=button, repeat=repeat)
            try:
                return self.wait_view(done, timeout=wait, what=what)
            except AssertionError:
                if attempt == attempts - 1:
                    raise

    def double_click_tray(self):
        """Double-clicks the tray icon. The case checks the outcome itself."""
        _, _, x, y = self.tray_icon()
        self.desktop.click(x, y, repeat=2)
        self.desktop.park_pointer()

    def right_click_tray(self):
        _, _, x, y = self.tray_icon()
        self.desktop.click(x, y, button=3)
