"""The panel leg's cases: the same checks on every real panel (xfce4-panel, lxqt-panel,
gtk-sni-tray, tint2, GNOME Shell's AppIndicator extension, plasmashell), each on a private X
desktop of its own, started once per desktop. The program is driven with the pointer as a user
does: a click on its icon in the panel, a right click for the menu, a click on the item in the
menu the panel draws. A panel that is not installed skips its checks. Where the panel comes
with its desktop's window manager (Plasma), that desktop's handling of the window is checked
as well (DesktopChecks).
"""

import functools
import os
import re
import shutil
import time
import types
import unittest

from desktops.clocktext import C, now_seconds
from desktops.desktop import STAMPED_LOG, kill_tree, load_scale, quiet_time, wait_for
from driver import TITLE_ARMED, TITLE_OFF, Program
from desktops import panels

LOG_RULES = "kikrik.tray.debug=true;kikrik.desktop.debug=true"
SOURCE_ICONS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "res", "icons")
ALARM_TEXT = "Ranná káva"


class PanelCase(unittest.TestCase):
    """The checks on one panel; a subclass per panel. The desktop comes up once for all of
    them, and every check first brings the program and the panel into the state it starts
    from, so that one that fails does not take the others with it. The names keep them in
    the order a user meets them."""

    PANEL = None
    session = None  # the leg's PanelSession, which the runner hands every case class
    desktop = None
    panel = None
    program = None
    live = None  # the program's current run
    icon = None

    @classmethod
    def setUpClass(cls):
        if not cls.PANEL.available():
            raise unittest.SkipTest(f"{cls.PANEL.binary} is not installed "
                                    f"({', '.join(cls.PANEL.packages)})")
        cls.logs = os.path.join(cls.session.artifacts, cls.PANEL.name)
        os.makedirs(cls.logs, exist_ok=True)
        cls.desktop = cls.PANEL.desktop_class(cls.logs)
        cls.desktop.__enter__()
        try:
            cls.panel = cls.PANEL(cls.desktop)
            session = types.SimpleNamespace(desktop=cls.desktop,
                                            program=cls.session.config.program,
                                            artifacts=cls.logs)
            cls.program = Program(session, "kikrik")
            for name in ("QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
                cls.program.env.pop(name, None)
            cls.program.env["QT_LOGGING_RULES"] = LOG_RULES
            cls.program.env["QT_MESSAGE_PATTERN"] = STAMPED_LOG
            # Ready to arm: a text and an alarm hours ahead.
            alarm = (now_seconds() + 3 * 3600) % 86400
            cls.program.write_ini(C.picker_text(alarm), ALARM_TEXT, "", "false", "false")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.program is not None:
            cls.program.cleanup()
        if cls.panel is not None:
            if cls.panel.running():
                cls.panel.stop()
            cls.panel.end_helpers()
        if cls.desktop is not None:
            cls.desktop.__exit__(None, None, None)

    def setUp(self):
        self.desktop.park_pointer()
        self.host_log_mark = self.panel.host_log_mark()

    def check(self, ok, message):
        """Inside a subTest, whose failures are recorded rather than raised: fails unless ok,
        or skips where the panel's own known fault was logged (see skipped_on_known_fault)."""
        if not ok:
            fault = self.panel.host_fault(self.host_log_mark)
            if fault:
                self.skipTest(f"known on {self.PANEL.name}: {fault}")
        self.assertTrue(ok, message)

    def failure_screen(self):
        """Where the whole screen goes when a check fails: the panel's desktop and logs."""
        if self.desktop is None or not self.desktop.display:
            return None
        return self.desktop, self.logs

    def record(self, column, value):
        self.session.matrix.record((self.PANEL.name, self.PANEL.protocol), column, bool(value))

    # -- states ------------------------------------------------------------------------------

    def start_program(self, *args):
        run = self.program.start(*args)
        type(self).live = run
        return run

    def ensure_panel(self):
        if not self.panel.running():
            self.panel.start()
            type(self).icon = None

    def ensure_program(self):
        """A running program with its window on screen."""
        run = self.live
        if run is None or not run.running():
            run = self.start_program()
        if not run.mapped():
            # Taken into the tray (or minimized): the panel's gesture brings it back; the
            # window manager does where that gesture does not work.
            if self.panel.running() and self.find_icon():
                self.restore_gesture()
                try:
                    run.wait_mapped(True, timeout=3)
                except TimeoutError:
                    pass
            if not run.mapped():
                self.desktop.x("xdotool", "windowactivate", str(run.wid()), check=False)
                run.wait_mapped(True)
        return run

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

    # -- the panel on screen -----------------------------------------------------------------

    def icons(self):
        """Where the program's icons are in the panel (screen coordinates)."""
        bar = self.panel.window()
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
        if timeout:
            try:
                found = wait_for(look, timeout, 0.2, "the program's icon in the panel")
            except TimeoutError:
                found = None
        else:
            found = look()
        type(self).icon = found
        return found

    def click_icon(self, button=1, repeat=1):
        x, y = self.icon or self.find_icon(5)
        self.desktop.click(x, y, button=button, repeat=repeat)

    def restore_gesture(self):
        self.click_icon(repeat=2 if self.PANEL.restore == "double-click" else 1)
        self.desktop.park_pointer()

    def popups(self, before):
        return self.panel.popups_since(before)

    def open_menu(self):
        """Right-clicks the icon and returns the geometry of the menu that comes up, or None
        when nothing with room for the items did (an empty pop-up is a few pixels high)."""
        before = self.panel.screen_before()
        self.click_icon(button=3)

        def menu():
            found = [geo for geo in self.popups(before).values() if geo[3] >= 30]
            return max(found, key=lambda geo: geo[3]) if found else None
        try:
            return wait_for(menu, 3, 0.1, "the icon's menu")
        except TimeoutError:
            self.close_popups()
            return None

    def choose(self, menu, index, count=2):
        """Clicks the index-th of the menu's `count` items."""
        points = self.panel.item_points(menu, count)
        self.assertEqual(len(points), count, f"the menu shows {len(points)} items, not {count}")
        self.desktop.click(*points[index])
        self.desktop.park_pointer()

    def close_popups(self):
        """Closes a menu that is still open (one that came up empty, or a failed check's)."""
        self.desktop.key("Escape")

    def question(self, run):
        """The window of the question "quit while armed?" on screen, or None."""
        for wid in self.desktop.windows_of(run.pid, name="^Kikrik$", visible_only=True):
            return wid
        return None

    # -- the checks, in the order a user meets them -------------------------------------------

    def without_panel(self, *args):
        """A fresh start of the program on the desktop without the panel."""
        if self.PANEL.watcher_outlives_host:
            self.skipTest(f"on {self.PANEL.name}: {self.PANEL.watcher_outlives_host}")
        if self.panel.running():
            self.panel.stop()
        if self.live is not None:
            self.live.kill()
        return self.start_program(*args)

    def late_panel_takes(self, run):
        self.ensure_panel()
        try:
            self.wait_in_tray(run, timeout=10)
            return True
        except TimeoutError:
            return False

    def test_1_late_panel(self):
        # Without a tray Esc minimizes; the panel that comes later (slower than the logon
        # start) takes the window into its tray.
        run = self.without_panel()
        run.wait_mapped(True, timeout=15)
        run.activate()
        self.desktop.key("Escape")
        wait_for(lambda: self.desktop.wm_state(run.wid()) == "Iconic", 5, 0.1,
                 "Esc without a tray to minimize the window")
        taken = self.late_panel_takes(run)
        self.record("late panel", taken)
        self.assertTrue(taken, f"{self.PANEL.name}, started after the program, did not take "
                               "the minimized window into its tray")

    def test_2_minimized_start_without_tray(self):
        run = self.without_panel("--minimized")
        wid = run.wid()
        wait_for(lambda: self.desktop.wm_state(wid), 10, 0.1, "the window to be managed")
        try:
            wait_for(lambda: self.desktop.wm_state(wid) == "Iconic", 3, 0.1,
                     "the window iconic (WM_STATE Iconic)")
        except TimeoutError:
            pass
        state = self.desktop.wm_state(wid)
        listed = wid in self.desktop.client_list()
        taken = self.late_panel_takes(run)
        with self.subTest("--minimized without a tray"):
            self.assertEqual((state, listed), ("Iconic", True), "--minimized without a tray: "
                             "the window is not iconic with its taskbar entry")
        self.assertTrue(taken, f"{self.PANEL.name}, started after the program, did not take "
                               "the window started with --minimized into its tray")
        # The logon start of an armed alarm before the panel was up: the icon brings the
        # window back on screen, not into the taskbar.
        self.restore_gesture()
        try:
            wait_for(lambda: self.shown(run), 5, 0.05, "the window back on screen")
            back = True
        except TimeoutError:
            back = False
        self.record("--minimized, no tray", state == "Iconic" and listed and taken and back)
        self.assertTrue(back, f"a {self.PANEL.restore} on the icon did not bring back the "
                              f"window of the --minimized start (WM_STATE "
                              f"{self.desktop.wm_state(wid)})")

    def test_3_icon_shown(self):
        self.ensure_panel()
        run = self.live if self.live is not None and self.live.running() else self.ensure_program()
        icon = self.find_icon(10)
        if self.PANEL.protocol == "sni":
            with self.subTest("the item at the panel's watcher"):
                self.check(self.desktop.item_of(run.pid) is not None, "no item at the watcher")
        # One icon: an item registered twice is drawn twice by some panels.
        icons = self.icons()
        self.record("icon", icon is not None and len(icons) == 1)
        self.assertIsNotNone(icon, "the program's icon is not in the panel")
        self.assertEqual(len(icons), 1, f"the panel shows the program's icon {len(icons)} "
                                        "times")

    def test_4_click_restores(self):
        self.ensure_panel()
        run = self.ensure_program()
        self.hide(run)
        self.restore_gesture()
        try:
            wait_for(lambda: self.shown(run), 5, 0.05, "the window back on screen")
            restored = True
        except TimeoutError:
            restored = False
        self.record("click restores", restored)
        self.assertTrue(restored, f"a {self.PANEL.restore} on the icon did not bring the "
                                  "window back")

    def test_4b_position_kept_across_tray_cycles(self):
        self.ensure_panel()
        run = self.ensure_program()
        placed = self.position(run)
        for cycle in range(5):
            self.hide(run)
            self.restore_gesture()
            wait_for(lambda: self.shown(run), 5, 0.05, "the window back on screen")
            self.assertEqual(self.position(run), placed, f"moved after {cycle + 1} tray cycles")

    def position(self, run):
        """Where the window stands once its window manager has framed it."""
        def framed():
            info = self.desktop.window_info(run.wid())
            return (info["x"], info["y"]) if info and info["mapped"] and info["y"] else None
        return wait_for(framed, 10, 0.05, "the window framed")

    def menus(self, before):
        """The pop-ups on screen that came up since `before`, but for tooltips (toolkits also
        map helper windows off the screen): {id: geometry}."""
        found = {}
        for wid, geo in self.popups(before).items():
            x, y, width, height = geo
            if x + width <= 0 or y + height <= 0:
                continue
            # A menu drawn on a compositor's stage is no window, and no tooltip either.
            kind = self.desktop.x("xprop", "-id", str(wid), "_NET_WM_WINDOW_TYPE",
                                  check=False) if isinstance(wid, int) else ""
            if "TOOLTIP" not in kind and "NOTIFICATION" not in kind:
                found[wid] = geo
        return found

    def test_5_menu_at_the_first_gesture_after_hiding(self):
        self.ensure_panel()
        run = self.ensure_program()
        self.hide(run)
        menu = self.open_menu()
        self.record("menu at 1st gesture", menu is not None)
        self.assertIsNotNone(menu, "the first right click after hiding opened no menu")
        self.choose(menu, 0)
        try:
            wait_for(lambda: self.shown(run), 5, 0.05, "the window back on screen")
            restored = True
        except TimeoutError:
            restored = False
        self.record("Zobraziť kikrik", restored)
        self.assertTrue(restored, "the menu's first item (Zobraziť kikrik) did not bring the "
                                  "window back")

    def test_5b_no_empty_menu_while_the_window_shows(self):
        self.ensure_panel()
        self.ensure_program()
        # A right click while the window shows: the item offers no menu then (the menu is
        # the tray's only while the program hides there); the panel must show no empty
        # pop-up either.
        before = self.panel.screen_before()
        self.click_icon(button=3)
        time.sleep(quiet_time(1.0))
        opened = self.menus(before)
        if opened:
            self.desktop.key("Escape")
            wait_for(lambda: not self.menus(before), 5, 0.1, "the pop-up to close")
        empty = [geo for geo in opened.values() if geo[3] < 30]
        self.record("no empty menu while shown", not empty)
        if empty and self.PANEL.empty_menu_while_shown:
            self.skipTest(f"known on {self.PANEL.name}: {self.PANEL.empty_menu_while_shown}")
        self.assertEqual(empty, [], "an empty pop-up at a right click while the window shows")
        # lxqt-panel keeps such a right click's (invisible) menu open until the next click:
        # the panel starts afresh for the checks that follow.
        self.panel.stop()

    def test_6_panel_gone_brings_the_window_back(self):
        if self.PANEL.watcher_outlives_host:
            self.skipTest(f"on {self.PANEL.name}: {self.PANEL.watcher_outlives_host}")
        self.ensure_panel()
        run = self.ensure_program()
        self.hide(run)
        self.panel.stop()
        try:
            wait_for(lambda: run.mapped(), 10, 0.05, "the window back on screen")
            back = True
        except TimeoutError:
            back = False
        self.record("panel gone", back)
        self.assertTrue(back, "the window stays hidden after the panel went away")

    def test_7_quit_asks_while_armed(self):
        self.ensure_panel()
        run = self.ensure_program()
        run.activate()
        self.desktop.key("alt+a")
        wait_for(lambda: self.desktop.window_name(run.wid()) == TITLE_ARMED, 5, 0.05,
                 "the title to say Armed")
        self.wait_in_tray(run)

        steps = []
        for answer in ("alt+n", "alt+y"):
            menu = self.open_menu()
            if menu is None:
                # A panel that shows the menu only at the second gesture still lets the
                # rest be checked; the first check records that.
                menu = self.open_menu()
            self.assertIsNotNone(menu, "no menu while armed in the tray")
            self.choose(menu, 1)
            try:
                box = wait_for(lambda: self.question(run), 5, 0.05, "the question")
            except TimeoutError:
                box = None
            steps.append(box is not None)
            if box is None:
                break
            self.desktop.activate(box)
            self.desktop.key(answer)
            if answer == "alt+n":
                wait_for(lambda: self.question(run) is None, 5, 0.05, "the question to go")
                deadline = time.monotonic() + quiet_time(1.0)
                while time.monotonic() < deadline:
                    self.assertTrue(run.running(), "No quit the program")
                    time.sleep(0.1)
        quit_ok = steps == [True, True] and run.wait_exit(10) == 0
        self.record("Ukončiť asks, quits", quit_ok)
        self.assertEqual(steps, [True, True], "Ukončiť did not ask before quitting while armed")
        self.assertFalse(run.running())


ATTENTION = "_NET_WM_STATE_DEMANDS_ATTENTION"
# What the program logs when it has looked whether its window came forward after a request.
CAME_FORWARD = "the window came forward"
REFUSED = "asking for attention"


class DesktopChecks:
    """What a whole desktop (Plasma's: its window manager with its panel) does with the
    window, beside what its tray does: the window kept above others, the second starts the
    desktop's launchers and a terminal make, arming and the alarm."""

    def record_desktop(self, column, value):
        self.session.desktops.record((self.PANEL.name, "X11"), column, value)

    def other_window(self):
        """A plain window of another program, given the focus."""
        proc = self.desktop.spawn("xmessage", ["xmessage", "-geometry", "260x80+40+40",
                                               "-name", "e2e-other", "another program"])
        self.addCleanup(kill_tree, proc)
        wid = wait_for(lambda: self.desktop.x("xdotool", "search", "--onlyvisible",
                                              "--classname", "e2e-other", check=False).split(),
                       10, 0.1, "the other program's window")
        wid = int(wid[0])
        self.desktop.activate(wid)
        return wid

    def terminal(self):
        """A window the user types into, as into a terminal before a command: its toolkit
        stamps the window with the time of the last key (_NET_WM_USER_TIME), which is what
        the window manager weighs a later activation request against."""
        title = "e2e-terminal"
        proc = self.desktop.spawn("zenity", ["zenity", "--entry", "--title", title,
                                             "--text", "$"])
        self.addCleanup(kill_tree, proc)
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

    def launcher(self, run):
        """The desktop entry of the program's own copy, and the environment it starts in."""
        entry = getattr(self, "_launcher", None)
        if entry is None:
            wrapper = os.path.join(self.program.folder, "launch")
            env = {k: self.program.env[k] for k in (
                "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "QT_LOGGING_RULES",
                "QT_MESSAGE_PATTERN", "QT_QPA_PLATFORM")}
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\n" + "".join(
                    f"export {k}='{v}'\n" for k, v in env.items()) +
                    f"exec '{self.program.path}' \"$@\"\n")
            os.chmod(wrapper, 0o755)
            # The program's own red icon, by which its line among Kickoff's results is known.
            icon = os.path.join(self.program.folder, "kikrik.png")
            shutil.copyfile(os.path.join(SOURCE_ICONS, "kikrik-48.png"), icon)
            entry = self.desktop.add_application("kikrik-e2e", wrapper, icon)
            type(self)._launcher = entry
        return entry

    def start_from_kickoff(self, run):
        """A second start as a user makes it in Kickoff: its button at the panel's start, the
        program's name typed into its search, Return on the result."""
        self.launcher(run)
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
        # presses it again. Bounded, and each repeat is printed.
        for attempt in range(3):
            if attempt:
                print(f"Kickoff took no Return; pressing it again ({attempt} of 2)", flush=True)
            self.desktop.key("Return")
            try:
                wait_for(lambda: popup() is None, 5, 0.1, "Kickoff to close on Return")
                return
            except TimeoutError:
                pass
        raise AssertionError("Kickoff took none of three Returns")

    def start_from_launcher(self, run):
        """A second start as Plasma's launchers make it: through KIO, with a startup id."""
        self.desktop.run("kstart5", "--application", self.launcher(run), timeout=30)

    def test_8_window_above_others(self):
        self.ensure_panel()
        run = self.ensure_program()
        wid = run.wid()
        other = self.other_window()
        above = "_NET_WM_STATE_ABOVE" in self.net_wm_state(wid)
        order = self.stacking()
        on_top = above and wid in order and other in order and \
            order.index(wid) > order.index(other)
        self.record_desktop("on top", on_top)
        self.assertTrue(on_top, f"the window is not kept above the focused window (stacking "
                                f"{order}, state {self.net_wm_state(wid)!r})")

    def test_8b_second_starts(self):
        self.ensure_panel()
        run = self.ensure_program()
        wid = run.wid()
        other = self.other_window()
        with self.subTest("from Kickoff"):
            seen = len(self.verdicts(run))
            self.start_from_kickoff(run)
            forward = wait_for(lambda: self.desktop.has_focus(wid), 10, 0.05,
                               "the window to come forward with the focus")
            self.record_desktop("second start (Kickoff)", "forward" if forward else None)
            self.assertEqual(self.next_verdict(run, seen), CAME_FORWARD)
            self.desktop.activate(other)
        with self.subTest("from the launcher (kstart5 --application)"):
            seen = len(self.verdicts(run))
            self.start_from_launcher(run)
            forward = wait_for(lambda: self.desktop.has_focus(wid), 10, 0.05,
                               "the window to come forward with the focus")
            self.record_desktop("second start (launcher)", "forward" if forward else None)
            # The user goes on to another window before the program has looked: it came
            # forward, and asks for nothing.
            self.desktop.click(40 + 130, 40 + 40)
            wait_for(lambda: self.desktop.has_focus(other), 10, 0.05,
                     "the other window to take the focus back")
            verdict = self.next_verdict(run, seen)
            self.assertEqual(verdict, CAME_FORWARD, "a window the desktop let forward asks "
                             "for attention once the user went to another window")
            self.assertNotIn(ATTENTION, self.net_wm_state(wid))
        with self.subTest("from a terminal"):
            terminal = self.terminal()
            self.desktop.activate(terminal)
            self.desktop.type("kikrik")
            seen = len(self.verdicts(run))
            self.program.start().wait_exit(10)
            verdict = self.next_verdict(run, seen)
            focused = self.desktop.has_focus(wid)
            marked = ATTENTION in self.net_wm_state(wid)
            self.record_desktop("second start (terminal)",
                                "forward" if focused else "urgent" if marked else "**no**")
            if not focused:
                self.assertEqual(verdict, REFUSED, "a window kept in the background asks for "
                                 "no attention")
                self.assertTrue(marked, "the window kept in the background is not marked")
                # Kept, and not taken back by the program a moment later.
                deadline = time.monotonic() + quiet_time(1.0)
                while time.monotonic() < deadline:
                    self.assertIn(ATTENTION, self.net_wm_state(wid), "the mark went away")
                    time.sleep(0.05)

    def test_8c_arming_and_the_alarm(self):
        self.ensure_panel()
        if self.live is not None:
            self.live.kill()
        alarm = (now_seconds() + 3 * 3600) % 86400
        self.program.write_ini(C.picker_text(alarm), ALARM_TEXT, "", "false", "false")
        run = self.ensure_program()
        wait_for(lambda: self.desktop.window_name(run.wid()) == TITLE_OFF, 10, 0.05,
                 "the window, off")
        run.activate()
        self.desktop.key("alt+a")
        wait_for(lambda: self.desktop.window_name(run.wid()) == TITLE_ARMED, 5, 0.05,
                 "the title to say Armed")
        try:
            self.wait_in_tray(run)
            self.record_desktop("arming", "into the SNI tray")
        except TimeoutError:
            self.record_desktop("arming", "**no**")
            raise
        run.kill()
        # An alarm a few seconds ahead, armed, started into the tray as the logon start does.
        alarm = (now_seconds() + int(6 * load_scale())) % 86400
        self.program.write_ini(C.picker_text(alarm), ALARM_TEXT, "", "false", "true")
        run = self.start_program("--minimized")
        wait_for(lambda: self.desktop.item_of(run.pid), 10, 0.05, "the program's item")
        other = self.other_window()
        box = wait_for(lambda: self.question(run), 30, 0.05, "the alarm's box")
        focused = wait_for(lambda: self.desktop.has_focus(box), 10, 0.05,
                           "the box to have the focus")
        self.record_desktop("box focused", bool(focused))
        order = self.stacking()
        raised = run.mapped() and order.index(run.wid()) > order.index(other)
        self.record_desktop("raised at alarm", raised)
        self.assertTrue(raised, "the window is not back above the other window at the alarm")
        self.assertEqual(self.desktop.window_name(run.wid()), TITLE_OFF)
        self.desktop.key("Return")
        wait_for(lambda: self.question(run) is None, 10, 0.05, "the box to close")


def skipped_on_known_fault(check):
    """The check, failing as it does, unless the panel's own known fault with the item was
    logged meanwhile: then it is skipped, saying so. Whatever failed on the way (a menu with
    the wrong items, a wait that timed out) counts."""
    @functools.wraps(check)
    def run(self):
        try:
            return check(self)
        except (AssertionError, TimeoutError):
            fault = self.panel.host_fault(self.host_log_mark)
            if fault:
                self.skipTest(f"known on {self.PANEL.name}: {fault}")
            raise
    return run


def panel_case(panel):
    bases = (DesktopChecks, PanelCase) if panel.whole_desktop else (PanelCase,)
    checks = {name: skipped_on_known_fault(getattr(base, name)) for base in bases
              for name in vars(base) if name.startswith("test_")}
    return type(f"Panel_{panel.name.replace('-', '_')}", bases, {"PANEL": panel, **checks})


CASES = [panel_case(p) for p in panels.PANELS]
