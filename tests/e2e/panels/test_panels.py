"""The panel leg: the same checks on every real panel (xfce4-panel, lxqt-panel, gtk-sni-tray,
tint2, GNOME Shell's AppIndicator extension, plasmashell), each on a private X desktop of its
own that comes up once for all of that panel's cases (panel_desktop). Every case starts a
fresh program in a fresh folder and drives it with the pointer as a user does: a click on its
icon in the panel, a right click for the menu, a click on the item in the menu the panel
draws. A panel that is not installed skips its cases. Where the panel comes with its
desktop's window manager (Plasma), that desktop's handling of the window is checked as well
(the cases on WHOLE desktops).

    python3 -m pytest tests/e2e -m panels --program build/app/kikrik -n 6 --dist loadgroup
"""

import contextlib
import os
import re
import shutil
import time
import types

import pytest

import suite
from desktops import panels
from desktops.clocktext import C, now_seconds
from desktops.desktop import holds, kill_tree, load_scale, quiet_time, stays, wait_for, within
from desktops.words import STAMPED_LOG, TITLE_ARMED, TITLE_OFF
from driver import Program

pytestmark = pytest.mark.panels

LOG_RULES = "kikrik.tray.debug=true;kikrik.desktop.debug=true"
SOURCE_ICONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "res",
                            "icons")
ALARM_TEXT = "Ranná káva"

# What every panel is checked for, in the order a user meets it.
PANEL_TABLE = suite.Table("The real panels on X11", ["panel", "protocol"], [
    "icon", "click restores", "menu at 1st gesture", "Zobraziť kikrik", "Ukončiť asks, quits",
    "late panel", "panel gone", "--minimized, no tray", "no empty menu while shown"])
# What a whole desktop (window manager and panel) does with the window.
DESKTOP_TABLE = suite.Table("The whole desktops on X11", ["desktop", "platform"], [
    "on top", "raised at alarm", "box focused", "second start (Kickoff)",
    "second start (launcher)", "second start (terminal)", "arming"])

ATTENTION = "_NET_WM_STATE_DEMANDS_ATTENTION"
# What the program logs when it has looked whether its window came forward after a request.
CAME_FORWARD = "the window came forward"
REFUSED = "asking for attention"


def _params(kinds, role=""):
    """A desktop per panel; `role` names a second copy of one for cases of its own."""
    return [pytest.param((kind, role), id=kind.name,
                         marks=pytest.mark.xdist_group(f"{kind.name}{role}"))
            for kind in kinds]


# The whole desktops' own cases get a copy of that desktop of their own, which runs beside
# its panel's cases on a worker of its own. The whole desktops come first: pytest orders a
# run of one case after another by each parameter's place in its list, which is then the
# same in both lists, and so starts each copy once.
KINDS = sorted(panels.PANELS, key=lambda kind: not kind.whole_desktop)
WHOLE = _params([kind for kind in KINDS if kind.whole_desktop], "-whole-desktop")
on_whole_desktops = pytest.mark.parametrize("panel_desktop", WHOLE, indirect=True)


@pytest.fixture(scope="module", params=_params(KINDS))
def panel_desktop(request, config):
    """One panel's private desktop, up for all of that panel's cases; the panel itself is
    started by the first case (see case), which counts a retry of its start."""
    kind, role = request.param
    if not kind.available():
        pytest.skip(f"{kind.binary} is not installed ({', '.join(kind.packages)})")
    logs = suite.folder(config.artifacts, kind.name + role)
    desktop = kind.desktop_class(logs)
    panel = None
    desktop.__enter__()
    try:
        panel = kind(desktop)
        yield types.SimpleNamespace(kind=kind, desktop=desktop, panel=panel, logs=logs)
    finally:
        try:
            if panel is not None:
                if panel.running():
                    panel.stop()
                panel.end_helpers()
        finally:
            desktop.__exit__(None, None, None)


@pytest.fixture
def case(request, panel_desktop, config, retry, known_fault, measure):
    """A fresh program, ready to arm (a text and an alarm hours ahead), on the panel's
    desktop with the panel running and showing no icon of an earlier case's program."""
    folder = suite.folder(panel_desktop.logs, suite.case_file_name(request.node.nodeid))
    suite.screen_on_failure(request, panel_desktop.desktop, folder)
    on = OnPanel(panel_desktop, config, folder, retry, known_fault, measure)
    try:
        on.prepare()
        yield on
    finally:
        on.finish()


class OnPanel:
    """One case on one panel: the program, and what a user does with it through the panel."""

    def __init__(self, bench, config, folder, retry, known_fault, measure):
        self.kind = bench.kind
        self.desktop = bench.desktop
        self.panel = bench.panel
        self.retry = retry
        self.known_fault = known_fault
        self.measure = measure
        self.icon = None
        self.cleanups = []
        # Whether the case leaves the panel in a state the next case must not meet.
        self.panel_spent = False
        session = types.SimpleNamespace(desktop=self.desktop, program=config.program,
                                        artifacts=folder)
        self.program = Program(session, "kikrik")
        for name in ("QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
            self.program.env.pop(name, None)
        self.program.env["QT_LOGGING_RULES"] = LOG_RULES
        self.program.env["QT_MESSAGE_PATTERN"] = STAMPED_LOG
        self.write_ini(3 * 3600, active=False)

    def prepare(self):
        if not self.panel.running():
            self.start_panel()
        tries = []

        def no_icon_left():
            if tries:
                # The panel still shows the icon of a program that has ended (gtk-sni-tray,
                # now and then, after a case that started the panel late): started afresh it
                # shows none.
                self.panel.stop()
                self.start_panel()
            tries.append(1)
            wait_for(lambda: not self.icons(), 10, 0.1,
                     "the panel to show no icon of an earlier case's program")
        self.retry(f"{self.kind.name} to let go of an ended program's icon", 2, no_icon_left)
        self.desktop.park_pointer()
        self.host_log_mark = self.panel.host_log_mark()

    def finish(self):
        try:
            for cleanup in reversed(self.cleanups):
                cleanup()
            self.program.cleanup()
        finally:
            # The panel as the next case needs it: running, and afresh where this case left
            # it with something open.
            if self.panel_spent and self.panel.running():
                self.panel.stop()
            if not self.panel.running():
                self.start_panel()

    def write_ini(self, ahead, active):
        alarm = (now_seconds() + ahead) % 86400
        self.program.write_ini(C.picker_text(alarm), ALARM_TEXT, "", "false",
                               "true" if active else "false")

    def record(self, column, value):
        self.measure(PANEL_TABLE, (self.kind.name, self.kind.protocol), column, bool(value))

    def record_desktop(self, column, value):
        self.measure(DESKTOP_TABLE, (self.kind.name, "X11"), column, value)

    def panel_fault(self):
        """Around the steps that go through the program's icon and its menu: a failure there
        is the panel's own known fault (an expected failure naming it) where its log shows
        that fault, and a failure otherwise."""
        if not self.kind.host_fault_is:
            return contextlib.nullcontext()
        return self.known_fault(self.kind.component or self.kind.name, self.kind.host_fault_is,
                                lambda: self.panel.host_fault(self.host_log_mark))

    # -- the program and the panel -------------------------------------------------------------

    def start(self, *args):
        """The program started with the window on screen."""
        run = self.program.start(*args)
        run.wait_mapped(True, timeout=15)
        return run

    def start_panel(self):
        self.retry(f"{self.kind.name}'s start", 3, self.panel.start,
                   retry_on=(panels.FlakyStart,))
        self.icon = None

    def without_panel(self, *args):
        """The program started on the desktop without the panel."""
        if self.kind.watcher_outlives_host:
            pytest.skip(f"on {self.kind.name}: {self.kind.watcher_outlives_host}")
        if self.panel.running():
            self.panel.stop()
        return self.program.start(*args)

    def late_panel_takes(self, run):
        """Whether the panel, started now, takes the window into its tray."""
        self.start_panel()
        return holds(lambda: self.in_tray(run), 10)

    def hide(self, run):
        run.activate()
        self.desktop.key("Escape")
        self.wait_in_tray(run)

    def in_tray(self, run):
        return not run.mapped() and run.wid() not in self.desktop.client_list()

    def wait_in_tray(self, run, timeout=5):
        wait_for(lambda: self.in_tray(run), timeout, 0.05,
                 "the window hidden into the tray (off screen and off the taskbar)")

    def shown(self, run):
        return run.mapped() and run.wid() in self.desktop.client_list()

    def position(self, run):
        """Where the window stands once its window manager has framed it."""
        def framed():
            info = self.desktop.window_info(run.wid())
            return (info["x"], info["y"]) if info and info["mapped"] and info["y"] else None
        return wait_for(framed, 10, 0.05, "the window framed")

    def question(self, run):
        """The window of the question "quit while armed?" (or the alarm's box), or None."""
        for wid in self.desktop.windows_of(run.pid, name="^Kikrik$", visible_only=True):
            return wid
        return None

    # -- the panel on screen -----------------------------------------------------------------

    def icons(self):
        """Where the program's icons are in the panel (screen coordinates)."""
        bar = self.panel.window() if self.panel.running() else None
        if not bar:
            return []
        return [(bar["x"] + x, bar["y"] + y) for x, y, _, _ in
                panels.red_spots(self.desktop.grab(bar["x"], bar["y"], bar["width"],
                                                   bar["height"]))]

    def find_icon(self, timeout=0):
        """Where the program's icon is in the panel (screen coordinates), or None."""
        def look():
            found = self.icons()
            return found[0] if found else None
        self.icon = within(look, timeout, 0.2) if timeout else look()
        return self.icon

    def click_icon(self, button=1, repeat=1):
        where = self.icon or self.find_icon(5)
        assert where, "the program's icon is not in the panel"
        self.desktop.click(*where, button=button, repeat=repeat)

    def restore_gesture(self):
        self.click_icon(repeat=2 if self.kind.restore == "double-click" else 1)
        self.desktop.park_pointer()

    def open_menu(self):
        """Right-clicks the icon and returns the geometry of the menu that comes up, or None
        when nothing with room for the items did (an empty pop-up is a few pixels high)."""
        before = self.panel.screen_before()
        self.click_icon(button=3)

        def menu():
            found = [geo for geo in self.panel.popups_since(before).values() if geo[3] >= 30]
            return max(found, key=lambda geo: geo[3]) if found else None
        try:
            return wait_for(menu, 3, 0.1, "the icon's menu")
        except TimeoutError:
            self.desktop.key("Escape")  # a menu that came up empty
            return None

    def choose(self, menu, index, count=2):
        """Clicks the index-th of the menu's `count` items."""
        points = self.panel.item_points(menu, count)
        assert len(points) == count, f"the menu shows {len(points)} items, not {count}"
        self.desktop.click(*points[index])
        self.desktop.park_pointer()

    def menus(self, before):
        """The pop-ups on screen that came up since `before`, but for tooltips (toolkits also
        map helper windows off the screen): {id: geometry}."""
        found = {}
        for wid, geo in self.panel.popups_since(before).items():
            x, y, width, height = geo
            if x + width <= 0 or y + height <= 0:
                continue
            # A menu drawn on a compositor's stage is no window, and no tooltip either.
            kind = self.desktop.x("xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE",
                                  check=False) if isinstance(wid, int) else ""
            if "TOOLTIP" not in kind and "NOTIFICATION" not in kind:
                found[wid] = geo
        return found

    # -- the whole desktop (Plasma's) ---------------------------------------------------------

    def other_window(self):
        """A plain window of another program, given the focus."""
        proc, wid = self.desktop.other_window()
        self.cleanups.append(lambda: kill_tree(proc))
        return wid

    def terminal(self):
        """A window the user types into, as into a terminal before a command: its toolkit
        stamps the window with the time of the last key (_NET_WM_USER_TIME), which is what
        the window manager weighs a later activation request against."""
        title = "e2e-terminal"
        proc = self.desktop.spawn("zenity", ["zenity", "--entry", "--title", title,
                                             "--text", "$"])
        self.cleanups.append(lambda: kill_tree(proc))
        wid = int(wait_for(lambda: self.desktop.x("xdotool", "search", "--onlyvisible",
                                                  "--name", f"^{title}$", check=False).split(),
                           15, 0.1, "the terminal's window")[0])
        # Out of the way of the program's window, which sits in the middle above everything.
        self.desktop.x("xdotool", "windowmove", str(wid), "40", "600")
        wait_for(lambda: (i := self.desktop.window_info(wid)) and i["y"] >= 600, 10, 0.1,
                 "the terminal to move")
        return wid

    def net_wm_state(self, wid):
        return self.desktop.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)

    def stacking(self):
        out = self.desktop.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def verdicts(self, run):
        """The program's verdicts on its activation requests so far, in order."""
        return [CAME_FORWARD if CAME_FORWARD in line else REFUSED
                for line in run.output().splitlines()
                if CAME_FORWARD in line or REFUSED in line]

    def next_verdict(self, run, seen):
        """The program's verdict on its last activation request; None where it gave none in
        time (it did not look, or looked and logged nothing)."""
        try:
            return wait_for(lambda: self.verdicts(run)[seen:], 10, 0.05,
                            "the program's verdict on the activation request")[0]
        except TimeoutError:
            return None

    def launcher(self):
        """The desktop entry of the program's own copy, and the environment it starts in."""
        wrapper = os.path.join(self.program.folder, "launch")
        env = {k: self.program.env[k] for k in (
            "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "QT_LOGGING_RULES",
            "QT_MESSAGE_PATTERN", "QT_QPA_PLATFORM")}
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n" + "".join(f"export {k}='{v}'\n" for k, v in env.items()) +
                    f"exec '{self.program.path}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        # The program's own red icon, by which its line among Kickoff's results is known.
        icon = os.path.join(self.program.folder, "kikrik.png")
        shutil.copyfile(os.path.join(SOURCE_ICONS, "kikrik-48.png"), icon)
        return self.desktop.add_application("kikrik-e2e", wrapper, icon)

    def start_from_kickoff(self):
        """A second start as a user makes it in Kickoff: its button at the panel's start, the
        program's name typed into its search, Return on the result."""
        self.launcher()
        bar = self.panel.panel_bar()
        before = self.desktop.top_windows()
        self.desktop.click(bar["x"] + bar["height"] // 2, bar["y"] + bar["height"] // 2)
        self.desktop.park_pointer()

        def popup():
            found = [geo for geo in self.panel.popups_since(before).values() if geo[3] >= 200]
            return max(found, key=lambda geo: geo[2] * geo[3]) if found else None
        x, y, width, height = wait_for(popup, 10, 0.1, "Kickoff to open")
        self.desktop.type("Kikrik")
        wait_for(lambda: panels.red_spots(self.desktop.grab(x, y, width, height)), 15, 0.2,
                 "the program among Kickoff's results")

        # Kickoff now and then is still filling its results and takes no Return; a user
        # presses it again.
        def press_return():
            self.desktop.key("Return")
            wait_for(lambda: popup() is None, 5, 0.1, "Kickoff to close on Return")
        self.retry("Kickoff takes Return while it fills its results", 3, press_return)


# -- the checks, in the order a user meets them -------------------------------------------------

def test_late_panel(case):
    """Without a tray Esc minimizes; the panel that comes later (slower than the logon
    start) takes the window into its tray."""
    run = case.without_panel()
    run.wait_mapped(True, timeout=15)
    run.activate()
    case.desktop.key("Escape")
    wait_for(lambda: case.desktop.wm_state(run.wid()) == "Iconic", 5, 0.1,
             "Esc without a tray to minimize the window")
    taken = case.late_panel_takes(run)
    case.record("late panel", taken)
    assert taken, f"{case.kind.name}, started after the program, did not take the minimized " \
                  "window into its tray"


def test_minimized_start_without_tray(case):
    """The logon start of an armed alarm before the panel is up: iconic with its taskbar
    entry, taken into the tray by the panel that comes, and brought back on screen (not
    into the taskbar) by the icon."""
    run = case.without_panel("--minimized")
    wid = run.wid()
    wait_for(lambda: case.desktop.wm_state(wid), 10, 0.1, "the window to be managed")
    holds(lambda: case.desktop.wm_state(wid) == "Iconic", 3, 0.1)
    state = case.desktop.wm_state(wid)
    listed = wid in case.desktop.client_list()
    taken = case.late_panel_takes(run)
    if not (state == "Iconic" and listed and taken):
        case.record("--minimized, no tray", False)
    assert (state, listed) == ("Iconic", True), "--minimized without a tray: the window is " \
                                                "not iconic with its taskbar entry"
    assert taken, f"{case.kind.name}, started after the program, did not take the window " \
                  "started with --minimized into its tray"
    with case.panel_fault():
        case.restore_gesture()
        back = holds(lambda: case.shown(run), 5)
        case.record("--minimized, no tray", back)
        assert back, f"a {case.kind.restore} on the icon did not bring back the window of " \
                     f"the --minimized start (WM_STATE {case.desktop.wm_state(wid)})"


def test_icon_shown(case):
    run = case.start()
    with case.panel_fault():
        icon = case.find_icon(10)
        at_watcher = case.kind.protocol != "sni" or case.desktop.item_of(run.pid) is not None
        # One icon: an item registered twice is drawn twice by some panels.
        icons = case.icons()
        case.record("icon", icon is not None and len(icons) == 1)
        assert at_watcher, "no item of the program at the panel's watcher"
        assert icon is not None, "the program's icon is not in the panel"
        assert len(icons) == 1, f"the panel shows the program's icon {len(icons)} times"


def test_click_restores(case):
    run = case.start()
    case.hide(run)
    with case.panel_fault():
        case.restore_gesture()
        restored = holds(lambda: case.shown(run), 5)
        case.record("click restores", restored)
        assert restored, f"a {case.kind.restore} on the icon did not bring the window back"


def test_position_kept_across_tray_cycles(case):
    run = case.start()
    placed = case.position(run)
    for cycle in range(5):
        case.hide(run)
        with case.panel_fault():
            case.restore_gesture()
            wait_for(lambda: case.shown(run), 5, 0.05, "the window back on screen")
        assert case.position(run) == placed, f"moved after {cycle + 1} tray cycles"


def test_menu_at_the_first_gesture_after_hiding(case):
    run = case.start()
    case.hide(run)
    with case.panel_fault():
        menu = case.open_menu()
        case.record("menu at 1st gesture", menu is not None)
        assert menu is not None, "the first right click after hiding opened no menu"
        case.choose(menu, 0)
        restored = holds(lambda: case.shown(run), 5)
        case.record("Zobraziť kikrik", restored)
        assert restored, "the menu's first item (Zobraziť kikrik) did not bring the window back"


def test_no_empty_menu_while_the_window_shows(case):
    """A right click while the window shows: the item offers no menu then (the menu is the
    tray's only while the program hides there); the panel must show no empty pop-up either.
    """
    run = case.start()
    # lxqt-panel keeps such a right click's (invisible) menu open until the next click: the
    # panel starts afresh for the next case.
    case.panel_spent = True
    with case.panel_fault():
        before = case.panel.screen_before()
        case.click_icon(button=3)
    time.sleep(quiet_time(1.0))
    opened = case.menus(before)
    if opened:
        case.desktop.key("Escape")
        wait_for(lambda: not case.menus(before), 5, 0.1, "the pop-up to close")
    empty = [geo for geo in opened.values() if geo[3] < 30]
    case.record("no empty menu while shown", not empty)
    with empty_menu_fault(case, run, empty):
        assert empty == [], "an empty pop-up at a right click while the window shows"


def empty_menu_fault(case, run, empty):
    """A panel known to pop the item's menu whatever it holds: its empty pop-up is that
    fault where the program's menu is indeed empty as the pop-up came up empty."""
    fault = case.kind.empty_menu_while_shown
    if not fault:
        return contextlib.nullcontext()

    def seen():
        labels = case.desktop.menu_labels(run.pid)
        if labels != [] or not case.shown(run):
            return None
        return f"the item's menu holds no items while the window shows, and {case.kind.name} " \
               f"popped it: {empty}"
    return case.known_fault(case.kind.component or case.kind.name, fault, seen)


def test_panel_gone_brings_the_window_back(case):
    if case.kind.watcher_outlives_host:
        pytest.skip(f"on {case.kind.name}: {case.kind.watcher_outlives_host}")
    run = case.start()
    case.hide(run)
    case.panel.stop()
    back = holds(lambda: run.mapped(), 10)
    case.record("panel gone", back)
    assert back, "the window stays hidden after the panel went away"


def test_quit_asks_while_armed(case):
    """Ukončiť from the tray's menu while armed: No keeps the program, Yes quits it."""
    run = case.start()
    run.activate()
    case.desktop.key("alt+a")
    wait_for(lambda: case.desktop.window_name(run.wid()) == TITLE_ARMED, 5, 0.05,
             "the title to say Armed")
    case.wait_in_tray(run)
    steps = []
    for answer in ("alt+n", "alt+y"):
        with case.panel_fault():
            menu = case.open_menu()
            if menu is None:
                # A panel that shows the menu only at the second gesture still lets the rest
                # be checked; test_menu_at_the_first_gesture_after_hiding records that.
                menu = case.open_menu()
            assert menu is not None, "no menu while armed in the tray"
            case.choose(menu, 1)
            box = within(lambda: case.question(run), 5)
        steps.append(box is not None)
        if box is None:
            break
        case.desktop.activate(box)
        case.desktop.key(answer)
        if answer == "alt+n":
            wait_for(lambda: case.question(run) is None, 5, 0.05, "the question to go")
            stays(run.running, 1.0, "No quit the program", 0.1)
    case.record("Ukončiť asks, quits", steps == [True, True] and run.wait_exit(10) == 0)
    assert steps == [True, True], "Ukončiť did not ask before quitting while armed"
    assert not run.running()


# -- what the whole desktop does with the window ----------------------------------------------

@on_whole_desktops
def test_window_above_others(case):
    run = case.start()
    wid = run.wid()
    other = case.other_window()
    above = "_NET_WM_STATE_ABOVE" in case.net_wm_state(wid)
    order = case.stacking()
    on_top = above and wid in order and other in order and order.index(wid) > order.index(other)
    case.record_desktop("on top", on_top)
    assert on_top, f"the window is not kept above the focused window (stacking {order}, " \
                   f"state {case.net_wm_state(wid)!r})"


@on_whole_desktops
def test_second_start_from_kickoff(case):
    run = case.start()
    wid = run.wid()
    case.other_window()
    seen = len(case.verdicts(run))
    case.start_from_kickoff()
    forward = wait_for(lambda: case.desktop.has_focus(wid), 10, 0.05,
                       "the window to come forward with the focus")
    case.record_desktop("second start (Kickoff)", "forward" if forward else None)
    assert case.next_verdict(run, seen) == CAME_FORWARD


@on_whole_desktops
def test_second_start_from_the_launcher(case):
    """A second start as Plasma's launchers make it: through KIO, with a startup id."""
    run = case.start()
    wid = run.wid()
    other = case.other_window()
    seen = len(case.verdicts(run))
    case.desktop.run("kstart5", "--application", case.launcher(), timeout=30)
    forward = wait_for(lambda: case.desktop.has_focus(wid), 10, 0.05,
                       "the window to come forward with the focus")
    case.record_desktop("second start (launcher)", "forward" if forward else None)
    # The user goes on to another window before the program has looked: it came forward,
    # and asks for nothing.
    case.desktop.click(40 + 130, 40 + 40)
    wait_for(lambda: case.desktop.has_focus(other), 10, 0.05,
             "the other window to take the focus back")
    verdict = case.next_verdict(run, seen)
    assert verdict == CAME_FORWARD, "a window the desktop let forward asks for attention " \
                                    "once the user went to another window"
    assert ATTENTION not in case.net_wm_state(wid)


@on_whole_desktops
def test_second_start_from_a_terminal(case):
    run = case.start()
    wid = run.wid()
    case.other_window()
    terminal = case.terminal()
    case.desktop.activate(terminal)
    case.desktop.type("kikrik")
    seen = len(case.verdicts(run))
    case.program.start().wait_exit(10)
    verdict = case.next_verdict(run, seen)
    focused = case.desktop.has_focus(wid)
    marked = ATTENTION in case.net_wm_state(wid)
    case.record_desktop("second start (terminal)",
                        "forward" if focused else "urgent" if marked else "**no**")
    if not focused:
        assert verdict == REFUSED, "a window kept in the background asks for no attention"
        assert marked, "the window kept in the background is not marked"
        # Kept, and not taken back by the program a moment later.
        stays(lambda: ATTENTION in case.net_wm_state(wid), 1.0, "the mark went away")


@on_whole_desktops
def test_arming_hides_into_the_tray(case):
    run = case.start()
    wait_for(lambda: case.desktop.window_name(run.wid()) == TITLE_OFF, 10, 0.05,
             "the window, off")
    run.activate()
    case.desktop.key("alt+a")
    wait_for(lambda: case.desktop.window_name(run.wid()) == TITLE_ARMED, 5, 0.05,
             "the title to say Armed")
    hidden = holds(lambda: case.in_tray(run), 5)
    case.record_desktop("arming", "into the SNI tray" if hidden else "**no**")
    assert hidden, "the armed window did not hide into the tray (off screen and off the " \
                   "taskbar)"


@on_whole_desktops
def test_alarm_raises_the_window_above_others(case):
    """An alarm a few seconds ahead, armed, started into the tray as the logon start does:
    at the alarm the window is back above the window that has the focus, its box focused."""
    case.write_ini(int(6 * load_scale()), active=True)
    run = case.program.start("--minimized")
    wait_for(lambda: case.desktop.item_of(run.pid), 10, 0.05, "the program's item")
    other = case.other_window()
    box = wait_for(lambda: case.question(run), 30, 0.05, "the alarm's box")
    focused = wait_for(lambda: case.desktop.has_focus(box), 10, 0.05,
                       "the box to have the focus")
    case.record_desktop("box focused", bool(focused))
    order = case.stacking()
    raised = run.mapped() and order.index(run.wid()) > order.index(other)
    case.record_desktop("raised at alarm", raised)
    assert raised, "the window is not back above the other window at the alarm"
    assert case.desktop.window_name(run.wid()) == TITLE_OFF
    case.desktop.key("Return")
    wait_for(lambda: case.question(run) is None, 10, 0.05, "the box to close")
