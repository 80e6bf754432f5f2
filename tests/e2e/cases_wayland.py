"""The Wayland leg's cases: the program on each compositor (wayland.py), through Xwayland as
it chooses by itself and, where the compositor's state can be read, on native Wayland; and
on sway with waybar, the checks every real panel gets (see cases_panels.py).
"""

import os
import time
import unittest

from desktops.clocktext import C, now_seconds
from desktops.desktop import STAMPED_LOG, copy_program, kill_tree, wait_for
from desktops.panels import red_spots
from desktops.wayland import GnomeShellWayland, GnomeShellWithoutTray, KWinWayland, Mutter, Sway, \
    SwayWaybar, SwayWithoutTray

TITLE_OFF = "Kikrik - vypnutý"
TITLE_ARMED = "Kikrik - zapnutý"
ALARM_TEXT = "Vstávaj!"


class WaylandCase(unittest.TestCase):
    """The cases, run for one compositor and one platform choice by each subclass."""

    COMPOSITOR = None
    PLATFORM = None  # None: the program's own choice
    KIND = None      # what the compositor must report the window as: "xwayland" or "wayland"
    ON_TOP = False   # whether the compositor keeps the window above others

    @classmethod
    def label(cls):
        return (cls.COMPOSITOR.name, cls.PLATFORM or "default")

    session = None  # the leg's WaylandSession, which the runner hands every case class

    def setUp(self):
        found = self.session.compositor(self.COMPOSITOR)
        if isinstance(found, str):
            self.skipTest(f"{self.COMPOSITOR.name} cannot start here: {found}")
        self.wm = found
        self.runs = []
        name = self.id().rsplit(".", 1)[-1]
        self.folder = self.wm.private_dir(f"{type(self).__name__}-{name}", 0o755)
        self.program = os.path.join(self.folder, "kikrik")
        copy_program(self.session.config.program, self.program)
        self.log_name = f"{self.wm.name}-{type(self).__name__}-{name}"
        self.addCleanup(self._stop_runs)

    def record(self, column, value):
        self.session.matrix.record(self.label(), column, value)

    # -- the program -------------------------------------------------------------------------

    def write_ini(self, time_text, text, active):
        path = os.path.join(self.folder, "Data.ini")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"[Nastavenie]\nTime={time_text}\nText={text}\nAlarm=\nRepeat=false\n"
                    f"[Stav]\nActive={active}\n")
        if self.wm.user:
            os.chown(path, *self.wm.user)

    def start(self, extra_env=None):
        env = self.wm.program_env(self.PLATFORM)
        env["HOME"] = self.folder
        env["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        # What a second start and a refused activation did.
        env["QT_LOGGING_RULES"] = "kikrik.desktop.debug=true;kikrik.instance.debug=true"
        env["QT_MESSAGE_PATTERN"] = STAMPED_LOG
        env.update(extra_env or {})
        proc = self.wm.spawn(f"{self.log_name}-run{len(self.runs) + 1}", [self.program], env=env)
        self.runs.append(proc)
        return proc

    def _stop_runs(self):
        for proc in self.runs:
            kill_tree(proc, grace=1.0)

    def second_start(self, extra_env=None):
        second = self.start(extra_env)
        try:
            self.assertEqual(second.wait(timeout=15), 0, "the second start did not end with 0")
        except Exception:
            kill_tree(second)
            raise

    def window(self, pid, title=None):
        for w in self.wm.windows():
            if w["pid"] == pid and (w["name"].startswith("Kikrik - ") if title is None
                                    else w["name"] == title):
                return w
        return None

    def wait_window(self, proc, title=None, timeout=20):
        def shown():
            if proc.poll() is not None:
                self.fail(f"the program exited with {proc.returncode}")
            return self.window(proc.pid, title)
        return wait_for(shown, timeout, 0.1, f"the window {title or ''} on screen")

    def has_focus(self, pid):
        window = self.window(pid)
        return window is not None and window["focused"]

    def assert_above(self, upper, lower, message):
        self.assertGreater(upper["order"], lower["order"], message)

    # -- the cases ---------------------------------------------------------------------------

    def test_start_shows_the_window(self):
        run = self.start()
        main = self.wait_window(run, TITLE_OFF)
        self.assertEqual(main["kind"], self.KIND, "the program chose another window system")
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the new window's focus")

        other = self.wm.other_window()
        self.addCleanup(kill_tree, other)
        main = self.window(run.pid)
        below = next(w for w in self.wm.windows() if w["pid"] == other.pid)
        on_top = main["order"] > below["order"]
        self.record("on top", on_top)
        if self.ON_TOP:
            self.assertTrue(on_top, "another window with the focus covers the window")
            self.assertTrue(main.get("above", True), "the window asks for no above state")

    def test_alarm_over_another_window(self):
        alarm = (now_seconds() + 8) % 86400
        self.write_ini(C.picker_text(alarm), ALARM_TEXT, "true")
        run = self.start()
        self.wait_window(run, TITLE_ARMED)
        other = self.wm.other_window()
        self.addCleanup(kill_tree, other)

        box = self.wait_window(run, "Kikrik", timeout=20)
        box = wait_for(lambda: (b := self.window(run.pid, "Kikrik")) and b["focused"] and b,
                       10, 0.1, "the alarm's box to take the focus")
        windows = self.wm.windows()
        main = self.window(run.pid, TITLE_OFF)
        self.assertIsNotNone(main, "the main window is not on screen with the Off title")
        theirs = next(w for w in windows if w["pid"] == other.pid)
        self.assert_above(box, theirs, "the box opened under the other window")
        self.record("box focused", True)
        # Given a moment to come up, where the compositor raises it at all.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            main = self.window(run.pid, TITLE_OFF)
            theirs = next(w for w in self.wm.windows() if w["pid"] == other.pid)
            if main["order"] > theirs["order"]:
                break
            time.sleep(0.1)
        self.record("raised at alarm", main["order"] > theirs["order"])
        if self.ON_TOP:
            self.assert_above(main, theirs, "the main window stays under the other window")

    def test_second_start_while_another_window_has_the_focus(self):
        run = self.start()
        self.wait_window(run, TITLE_OFF)
        other = self.wm.other_window()
        self.addCleanup(kill_tree, other)
        self.assertFalse(self.has_focus(run.pid), "the other window did not take the focus")

        # As a launcher starts a program: with a token from the compositor on Wayland, with a
        # startup id on X11.
        extra = {"DESKTOP_STARTUP_ID": f"e2e-launcher/kikrik/{run.pid}_TIME0"}
        if self.KIND == "wayland":
            extra["XDG_ACTIVATION_TOKEN"] = self.wm.activation_token()
        self.second_start(extra)
        if self.KIND == "xwayland" and hasattr(self.wm, "startup_id"):
            wait_for(lambda: self.wm.startup_id(self.window(run.pid)["wid"]) ==
                     extra["DESKTOP_STARTUP_ID"], 10, 0.1, "the window to take the launcher's id")
        outcome = wait_for(lambda: (w := self.window(run.pid)) and (
            "forward" if w["focused"] else "urgent" if w["urgent"] else None),
            10, 0.1, "the window to come forward or ask for attention")
        self.record("second start", outcome)

    def test_arming_hides_into_the_tray(self):
        self.write_ini("12:00:00", ALARM_TEXT, "false")
        run = self.start()
        main = self.wait_window(run, TITLE_OFF)
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(main["kind"], "alt+a")
        if self.wm.has_tray:
            wait_for(lambda: self.window(run.pid) is None, 10, 0.1, "the window to hide")
            names = self.wm.bus_name_of(run.pid)
            items = wait_for(lambda: [i for i in self.wm.tray_items()
                                      if self.wm.owner_of(i.split("/")[0]) in names], 10, 0.1,
                             "the program's item in the tray")
            self.assertEqual(len(items), 1, items)
            self.record("arm", "tray")
            # Hidden in the tray, a second start leaves it there.
            self.second_start()
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                self.assertIsNone(self.window(run.pid), "a second start showed the window")
                time.sleep(0.1)
        else:
            self.assert_never_lost(run, "arm")

    def assert_never_lost(self, run, column):
        """Without a tray host the window never hides: minimized with its entry in the task
        list, or, where the compositor has no minimize, still on screen, where a second start
        reaches it."""
        def settled():
            if self.wm.minimized(run.pid):
                return "minimized"
            window = self.window(run.pid)
            return "stays on screen" if window else None
        # The compositor's answer to the minimize request takes a moment, if it comes at all.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and not self.wm.minimized(run.pid):
            time.sleep(0.1)
        outcome = wait_for(settled, 10, 0.1, "the window minimized or on screen")
        self.record(column, outcome)
        if outcome == "stays on screen":
            other = self.wm.other_window()
            self.addCleanup(kill_tree, other)
            extra = {"XDG_ACTIVATION_TOKEN": self.wm.activation_token()} \
                if self.KIND == "wayland" else {}
            self.second_start(extra)
            wait_for(lambda: (w := self.window(run.pid)) and (w["focused"] or w["urgent"]),
                     10, 0.1, "the window to come forward or ask for attention")

    def test_escape_without_a_tray(self):
        if self.wm.has_tray:
            self.skipTest(f"{self.wm.name} has a tray; Esc hides into it as arming does")
        run = self.start()
        main = self.wait_window(run, TITLE_OFF)
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(main["kind"], "Escape")
        self.assert_never_lost(run, "Esc")


class SwayDefault(WaylandCase):
    COMPOSITOR = Sway
    PLATFORM = None
    KIND = "xwayland"


class SwayNative(WaylandCase):
    COMPOSITOR = Sway
    PLATFORM = "wayland"
    KIND = "wayland"


class SwayWithoutTrayDefault(WaylandCase):
    COMPOSITOR = SwayWithoutTray
    PLATFORM = None
    KIND = "xwayland"


class SwayWithoutTrayNative(WaylandCase):
    COMPOSITOR = SwayWithoutTray
    PLATFORM = "wayland"
    KIND = "wayland"


class MutterDefault(WaylandCase):
    COMPOSITOR = Mutter
    PLATFORM = None
    KIND = "xwayland"
    ON_TOP = True


class KWinWaylandDefault(WaylandCase):
    COMPOSITOR = KWinWayland
    PLATFORM = None
    KIND = "xwayland"
    ON_TOP = True


class WaybarCase(WaylandCase):
    """The checks every real panel gets (see cases_panels.py), on waybar: its icon, its
    click, its menu at the first right click after hiding, each item, no empty pop-up while
    the window shows, waybar coming late and going away. Driven with a pointer on the bar,
    as a user does (see vpointer.py): waybar draws the menu itself, from the exported one."""

    COMPOSITOR = SwayWaybar
    # Why waybar pops an empty menu at a right click while the window shows.
    EMPTY_MENU_WHILE_SHOWN = ("it pops the menu behind any Menu path whatever its items, "
                              "and makes that menu once, when it first reads the item")

    # Run by the loader in name order, as the user meets them; each brings the program and
    # the bar into the state it starts from.
    def setUp(self):
        super().setUp()
        self.addCleanup(self._bring_bar_back)

    def _bring_bar_back(self):
        if not self.wm.bar_running():
            self.wm.start_bar()

    def panel_record(self, column, value):
        self.session.panels.record(self.label(), column, bool(value))

    def hidden(self, run):
        return self.window(run.pid) is None

    def wait_item(self, run, timeout=15):
        names = set(self.wm.bus_name_of(run.pid))

        def registered():
            return any(self.wm.owner_of(i.split("/")[0]) in names for i in self.wm.tray_items())
        wait_for(registered, timeout, 0.1, "the program's item at waybar")

    def icon(self):
        """Where the program's icon is on the screen, once waybar draws it."""
        spots = wait_for(lambda: red_spots(self.wm.grab_bar()), 10, 0.1, "the icon in the bar")
        x, y = spots[0][:2]
        return x, 768 - self.wm.BAR_HEIGHT + y

    def click_icon(self, button="left"):
        self.wm.park_pointer()
        self.wm.click(*self.icon(), button)
        self.wm.park_pointer()

    def open_menu(self):
        """Right-clicks the icon; the box (x, y, width, height) of the pop-up that waybar
        opens once it holds still, or None."""
        self.wm.park_pointer()
        before = self.wm.grab(*self.wm.MENU_AREA)
        self.wm.click(*self.icon(), "right")
        # Off the icon again: the pointer is drawn into the screen.
        self.wm.park_pointer()
        seen = [None]

        def drawn():
            seen.append(self.wm.popup(before))
            return seen[-1] is not None and seen[-1] == seen[-2]
        try:
            wait_for(drawn, 3, 0.1, "a pop-up over the bar")
        except TimeoutError:
            pass
        return seen[-1]

    def choose(self, menu, index, count=2):
        """Clicks the index-th of the menu's `count` items, each as high as the others."""
        x, y, width, height = menu
        self.wm.click(x + width // 2, y + int(height * (index + 0.5) / count))
        self.wm.park_pointer()

    def started(self):
        run = self.start()
        main = self.wait_window(run, "Kikrik - vypnutý")
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        return run, main

    def hide(self, run, main):
        self.wm.focus(run.pid)
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(main["kind"], "Escape")
        wait_for(lambda: self.hidden(run), 10, 0.1, "the window hidden into waybar's tray")

    def outcome(self, predicate, what, timeout=5):
        try:
            wait_for(predicate, timeout, 0.1, what)
            return True
        except TimeoutError:
            return False

    def test_1_late_panel(self):
        self.wm.stop_bar()
        run, main = self.started()
        self.wm.start_bar()
        self.wait_item(run)
        self.hide(run, main)
        self.panel_record("late panel", True)

    def test_2_icon_shown(self):
        run, main = self.started()
        self.wait_item(run)

        shown = self.outcome(lambda: red_spots(self.wm.grab_bar()), "the icon in the bar", 10)
        icons = red_spots(self.wm.grab_bar())
        self.panel_record("icon", shown and len(icons) == 1)
        self.assertTrue(shown, "waybar draws no icon for the program")
        self.assertEqual(len(icons), 1, f"waybar shows the program's icon {len(icons)} times")

    def test_3_click_restores(self):
        run, main = self.started()
        self.wait_item(run)
        self.hide(run, main)
        self.click_icon()
        back = self.outcome(lambda: not self.hidden(run), "the window back on screen")
        self.panel_record("click restores", back)
        self.assertTrue(back, "a click on the icon did not bring the window back")

    def test_4_menu_at_the_first_gesture_after_hiding(self):
        run, main = self.started()
        self.wait_item(run)
        self.hide(run, main)
        menu = self.open_menu()
        offered = menu is not None and menu[3] >= 30
        self.panel_record("menu at 1st gesture", offered)
        self.assertTrue(offered, f"the first right click after hiding opened {menu}, not the "
                                 "menu")
        self.choose(menu, 0)
        back = self.outcome(lambda: not self.hidden(run), "the window back on screen")
        self.panel_record("Zobraziť kikrik", back)
        self.assertTrue(back, "Zobraziť kikrik did not bring the window back")

    def test_4b_no_empty_menu_while_the_window_shows(self):
        run, main = self.started()
        self.wait_item(run)
        # A right click while the window shows: the item offers no menu then (the menu is
        # the tray's only while the program hides there); the panel must show no empty
        # pop-up either.
        self.wm.park_pointer()
        clear = self.wm.grab(*self.wm.MENU_AREA)
        popup = self.open_menu()
        empty = popup is not None and popup[3] < 30
        self.panel_record("no empty menu while shown", not empty)
        if popup is not None:
            # A click beside it closes it, as a user closes it; the cases that follow need
            # the pointer and the keyboard that it holds.
            self.wm.click(4, 768 - self.wm.BAR_HEIGHT // 2)
            wait_for(lambda: self.wm.popup(clear) is None, 5, 0.1, "the pop-up to close")
        if empty:
            self.skipTest(f"known on waybar: {self.EMPTY_MENU_WHILE_SHOWN}")
        self.assertIsNone(popup, "a menu at a right click while the window shows")

    def test_5_panel_gone_brings_the_window_back(self):
        run, main = self.started()
        self.wait_item(run)
        self.hide(run, main)
        self.wm.stop_bar()
        back = self.outcome(lambda: not self.hidden(run), "the window back on screen", 10)
        self.panel_record("panel gone", back)
        self.assertTrue(back, "the window stays hidden after waybar went away")

    def test_6_quit_asks_while_armed(self):
        self.write_ini("12:00:00", ALARM_TEXT, "false")
        run, main = self.started()
        self.wait_item(run)
        self.wm.key(main["kind"], "alt+a")
        wait_for(lambda: self.hidden(run), 10, 0.1, "arming to hide the window into the tray")
        asked = []
        for answer in ("alt+n", "alt+y"):
            menu = self.open_menu()
            self.assertIsNotNone(menu, "a right click on the icon opened no menu")
            self.choose(menu, 1)
            box = self.outcome(lambda: self.window(run.pid, "Kikrik"), "the question")
            asked.append(box)
            if not box:
                break
            wait_for(lambda: (b := self.window(run.pid, "Kikrik")) and b["focused"], 10, 0.1,
                     "the question to take the focus")
            self.wm.key(self.window(run.pid, "Kikrik")["kind"], answer)
            if answer == "alt+n":
                wait_for(lambda: self.window(run.pid, "Kikrik") is None, 10, 0.1,
                         "the question to go")
                self.assertIsNone(run.poll(), "No quit the program")
        quit_ok = asked == [True, True] and self.outcome(lambda: run.poll() is not None,
                                                         "the program to end", 10)
        self.panel_record("Ukončiť asks, quits", quit_ok and run.poll() == 0)
        self.assertEqual(asked, [True, True], "Ukončiť did not ask before quitting while armed")
        self.assertEqual(run.poll(), 0)

    # The cases of the compositor leg itself run on swaybar; waybar adds the panel's.
    test_start_shows_the_window = None
    test_alarm_over_another_window = None
    test_second_start_while_another_window_has_the_focus = None
    test_arming_hides_into_the_tray = None
    test_escape_without_a_tray = None


class WaybarDefault(WaybarCase):
    PLATFORM = None
    KIND = "xwayland"


class WaybarNative(WaybarCase):
    PLATFORM = "wayland"
    KIND = "wayland"


class GnomeCase(WaylandCase):
    """GNOME Shell on Wayland with the AppIndicator extension, as Ubuntu ships it: the icon in
    the top bar (a double-click restores, a click opens the menu the shell draws), Esc into
    it and back, the menu's items, second starts from a terminal and from the shell's own
    launcher, and the alarm: the window back with the box focused, the icon the program's
    own, and no notification that the main window "is ready". Driven with the keyboard and
    the pointer of a remote-desktop session."""

    COMPOSITOR = GnomeShellWayland
    READY = "is ready"
    # Seen in about one alarm in three natively, not through Xwayland.
    NATIVE_MARK = ("mutter now and then marks the main window as wanting attention a few "
                   "milliseconds after the box took the focus, before it handles the box's "
                   "own activation")

    def panel_record(self, column, value):
        self.session.panels.record(self.label(), column, value)

    def started(self, title=TITLE_OFF):
        run = self.start()
        main = self.wait_window(run, title)
        self.assertEqual(main["kind"], self.KIND, "the program chose another window system")
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        return run, main

    def indicator(self, run, timeout=15):
        """The program's icon in the top bar, once the extension shows it."""
        def shown():
            names = set(self.wm.bus_name_of(run.pid))
            names.update(f"org.kde.StatusNotifierItem-{run.pid}-{n}" for n in (1, 2))
            return next((i for i in self.wm.indicators()
                         if i["bus_name"] in names and i["visible"]), None)
        try:
            return wait_for(shown, timeout, 0.1, "the program's icon in the top bar")
        except TimeoutError as e:
            raise AssertionError(f"{e}; the top bar holds {self.wm.indicators()}") from None

    def click_icon(self, run, count=1):
        icon = self.indicator(run)
        self.wm.click(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2,
                      count=count)
        self.wm.park_pointer()

    def restore(self, run):
        """A double-click on the icon. The extension now and then takes the first press for a
        click and opens the item's menu instead (mostly before a double-click has once
        activated an item); a user closes the menu and double-clicks again."""
        for attempt in range(3):
            self.click_icon(run, count=2)
            try:
                return wait_for(lambda: self.window(run.pid), 3, 0.1, "the window back")
            except TimeoutError:
                if attempt == 2:
                    raise
                if any(i["menu_open"] for i in self.wm.indicators()):
                    self.wm.key(self.KIND, "Escape")

    def hide(self, run):
        if not self.has_focus(run.pid):
            self.wm.focus(run.pid)
            wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(self.KIND, "Escape")
        wait_for(lambda: self.window(run.pid) is None, 10, 0.1, "the window hidden in the tray")

    def framed(self, run):
        """The window's frame on the screen, once it stands still."""
        seen = [None]

        def still():
            w = self.window(run.pid)
            seen.append(w and (w["x"], w["y"], w["width"], w["height"]))
            return seen[-1] if seen[-1] and seen[-1] == seen[-2] else None
        return wait_for(still, 10, 0.1, "the window to stand still")

    def open_menu(self, run):
        """A click on the icon, and another where the extension took the first one for part
        of a double-click, as a user clicks again."""
        for attempt in range(2):
            self.click_icon(run)
            try:
                return wait_for(lambda: (i := self.indicator(run)) and i["menu_open"] and
                                i["items"] and i, 5, 0.1, "the icon's menu")
            except TimeoutError as e:
                if attempt:
                    raise AssertionError(f"{e}; the top bar holds {self.wm.indicators()}") \
                        from None

    def choose(self, menu, label):
        item = next((m for m in menu["items"] if m["label"] == label), None)
        self.assertIsNotNone(item, f"no {label} in the menu: {menu['items']}")
        self.wm.click(item["x"] + item["width"] // 2, item["y"] + item["height"] // 2)
        self.wm.park_pointer()

    def ready_notices(self, title):
        """The shell's notices that the window of this title is ready."""
        return [n for n in self.wm.notifications()
                if f"“{title}” {self.READY}" in (n["title"], n["body"])]

    def test_start_shows_the_window(self):
        run, main = self.started()
        for kind in ("xwayland", "wayland"):
            other = self.wm.other_window(kind)
            self.addCleanup(kill_tree, other)
            main = self.window(run.pid)
            theirs = next(w for w in self.wm.windows() if w["pid"] == other.pid)
            on_top = main["order"] > theirs["order"]
            self.record("on top", on_top)
            if self.ON_TOP:
                self.assertTrue(main["above"], "the window asks for no above state")
                self.assertTrue(on_top, f"another window ({kind}) with the focus covers it")

    def test_tray_cycles(self):
        run, main = self.started()
        icon = self.indicator(run)
        self.panel_record("icon", icon["own_icon"])
        self.assertTrue(icon["own_icon"], "the top bar shows a placeholder, not the icon")
        placed = self.framed(run)
        for cycle in range(5):
            self.hide(run)
            self.restore(run)
            self.panel_record("click restores", True)
            if self.KIND == "xwayland":
                self.assertEqual(self.framed(run), placed,
                                 f"the window moved after {cycle + 1} tray cycles")
            wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus back")
        self.record("position kept", self.framed(run) == placed)

    def test_menu_show_item(self):
        run, main = self.started()
        self.indicator(run)
        self.hide(run)
        menu = self.open_menu(run)
        self.panel_record("menu at 1st gesture", True)
        self.choose(menu, "Zobraziť kikrik")
        wait_for(lambda: self.window(run.pid), 10, 0.1, "Zobraziť kikrik to bring it back")
        self.panel_record("Zobraziť kikrik", True)

    def test_menu_quit_item(self):
        # Armed, so that Ukončiť asks first.
        self.write_ini("12:00:00", ALARM_TEXT, "true")
        run, main = self.started(TITLE_ARMED)
        self.indicator(run)
        self.hide(run)
        self.choose(self.open_menu(run), "Ukončiť")
        wait_for(lambda: (b := self.window(run.pid, "Kikrik")) and b["focused"], 10, 0.1,
                 "Ukončiť to ask first, with the focus")
        self.wm.key(self.KIND, "alt+y")
        self.assertEqual(run.wait(timeout=15), 0, "Ukončiť did not end the program")
        self.panel_record("Ukončiť asks, quits", True)

    def test_second_start_while_another_window_has_the_focus(self):
        # Typed into a terminal: no startup id, no token.
        run, main = self.started()
        other = self.wm.other_window(self.KIND)
        self.addCleanup(kill_tree, other)
        self.second_start()
        try:
            outcome = wait_for(lambda: (w := self.window(run.pid)) and (
                "forward" if w["focused"] else "urgent" if w["urgent"] else None),
                5, 0.1, "the window to come forward or ask for attention")
        except TimeoutError:
            outcome = "nothing"
        self.record("second start", outcome)
        if self.KIND == "xwayland":
            self.assertIn(outcome, ("forward", "urgent"), "a second start went unnoticed")

    def test_second_start_from_the_launcher(self):
        run, main = self.started()
        other = self.wm.other_window(self.KIND)
        self.addCleanup(kill_tree, other)
        env = {"HOME": self.folder, "XDG_CONFIG_HOME": os.path.join(self.folder, "config")}
        if self.PLATFORM:
            env["QT_QPA_PLATFORM"] = self.PLATFORM
        self.wm.launch(self.program, env, f"kikrik-{type(self).__name__}")
        outcome = wait_for(lambda: (w := self.window(run.pid)) and (
            "forward" if w["focused"] else "urgent" if w["urgent"] else None),
            10, 0.1, "the window to come forward or ask for attention")
        self.record("launcher start", outcome)
        self.assertEqual(outcome, "forward", "the shell's launcher did not bring it forward")

    def test_alarm_from_the_tray(self):
        alarm = (now_seconds() + 10) % 86400
        self.write_ini(C.picker_text(alarm), ALARM_TEXT, "true")
        run, main = self.started(TITLE_ARMED)
        self.indicator(run)
        self.hide(run)
        other = self.wm.other_window(self.KIND)
        self.addCleanup(kill_tree, other)
        box = wait_for(lambda: (b := self.window(run.pid, "Kikrik")) and b["focused"] and b,
                       30, 0.1, "the alarm's box to take the focus")
        main = self.window(run.pid, TITLE_OFF)
        self.assertIsNotNone(main, "the main window did not come back with the Off title")
        theirs = next(w for w in self.wm.windows() if w["pid"] == other.pid)
        self.assert_above(box, theirs, "the box opened under the other window")
        icon = self.indicator(run)
        self.assertEqual(icon["status"], "NeedsAttention")
        self.panel_record("own icon at alarm", icon["own_icon"])
        with self.subTest("the icon during the alarm"):
            self.assertTrue(icon["own_icon"], "the top bar shows a placeholder during the alarm")
        # The program's own check whether the desktop refused it comes a moment later.
        time.sleep(1.5)
        notices = self.ready_notices(TITLE_OFF)
        self.record("no 'is ready' notice", not notices)
        if notices and self.KIND == "wayland":
            self.skipTest(f"known natively: {self.NATIVE_MARK}")
        with self.subTest("no notice for the main window"):
            self.assertEqual(notices, [], "a notification for the main window at the alarm")
            marked = [m for m in self.wm.attention_marks() if m["title"] == TITLE_OFF]
            self.assertEqual(marked, [], "mutter marked the main window as wanting attention")

    # The tray's arming and Esc are the cases above.
    test_arming_hides_into_the_tray = None
    test_escape_without_a_tray = None


class GnomeDefault(GnomeCase):
    PLATFORM = None
    KIND = "xwayland"
    ON_TOP = True


class GnomeNative(GnomeCase):
    PLATFORM = "wayland"
    KIND = "wayland"


class GnomeWithoutTrayCase(WaylandCase):
    """GNOME Shell as it comes, without any tray: Esc minimizes, Alt+Tab brings it back."""

    COMPOSITOR = GnomeShellWithoutTray

    def test_escape_without_a_tray(self):
        run = self.start()
        main = self.wait_window(run, TITLE_OFF)
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(main["kind"], "Escape")
        self.assert_never_lost(run, "Esc")
        self.wm.key(main["kind"], "alt+Tab")
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "Alt+Tab to bring the window back")
        self.record("Alt+Tab back", True)

    test_start_shows_the_window = None
    test_alarm_over_another_window = None
    test_second_start_while_another_window_has_the_focus = None
    test_arming_hides_into_the_tray = None


class GnomeWithoutTrayDefault(GnomeWithoutTrayCase):
    PLATFORM = None
    KIND = "xwayland"


class GnomeWithoutTrayNative(GnomeWithoutTrayCase):
    PLATFORM = "wayland"
    KIND = "wayland"


CASES = [SwayDefault, SwayNative, SwayWithoutTrayDefault, SwayWithoutTrayNative, MutterDefault,
         KWinWaylandDefault, WaybarDefault, WaybarNative, GnomeDefault, GnomeNative,
         GnomeWithoutTrayDefault, GnomeWithoutTrayNative]
