"""GNOME Shell on Wayland with the AppIndicator extension, as Ubuntu ships it: the icon in the
top bar (a double-click restores, a click opens the menu the shell draws), Esc into it and
back, the menu's items, second starts from a terminal and from the shell's own launcher, and
the alarm: the window back with the box focused, the icon the program's own, and no
notification that the main window "is ready". Driven with the keyboard and the pointer of a
remote-desktop session. The cases every compositor gets are in test_wayland.py.
"""

import time

import pytest

from desktops.clocktext import C, now_seconds
from desktops.desktop import quiet_time, wait_for, within
from desktops.words import BOX_TITLE, MENU_QUIT, MENU_SHOW, TITLE_ARMED, TITLE_OFF
from wayland_setups import MATRIX, PANELS, desktops

pytestmark = [pytest.mark.wayland,
              pytest.mark.parametrize("desktop", desktops("gnome-default", "gnome-native"),
                                      indirect=True)]

ALARM_TEXT = "Vstávaj!"
READY = "is ready"
# Seen in about one alarm in three natively, not through Xwayland.
NATIVE_MARK = ("mutter now and then marks the main window as wanting attention a few "
               "milliseconds after the box took the focus, before it handles the box's own "
               "activation")
# Why a click on the icon is now and then not the gesture it was.
CLICK_TAKEN = "the AppIndicator extension took a double-click for a click, or a click for " \
    "part of a double-click"


class TopBar:
    """The program's icon in GNOME's top bar, as a user clicks it, for one case's program."""

    def __init__(self, kikrik, retry):
        self.kikrik = kikrik
        self.wm = kikrik.wm
        self.retry = retry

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
        def double_click():
            self.click_icon(run, count=2)
            try:
                return wait_for(lambda: self.kikrik.window(run.pid), 3, 0.1, "the window back")
            except TimeoutError:
                if any(i["menu_open"] for i in self.wm.indicators()):
                    self.wm.key(self.kikrik.kind, "Escape")
                raise
        return self.retry(CLICK_TAKEN, 3, double_click)

    def hide(self, run):
        if not self.kikrik.has_focus(run.pid):
            self.wm.focus(run.pid)
            wait_for(lambda: self.kikrik.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(self.kikrik.kind, "Escape")
        wait_for(lambda: self.kikrik.hidden(run), 10, 0.1, "the window hidden in the tray")

    def framed(self, run):
        """The window's frame on the screen, once it stands still."""
        seen = [None]

        def still():
            w = self.kikrik.window(run.pid)
            seen.append(w and (w["x"], w["y"], w["width"], w["height"]))
            return seen[-1] if seen[-1] and seen[-1] == seen[-2] else None
        return wait_for(still, 10, 0.1, "the window to stand still")

    def open_menu(self, run):
        """A click on the icon, and another where the extension took the first one for part
        of a double-click, as a user clicks again."""
        def click():
            self.click_icon(run)
            return wait_for(lambda: (i := self.indicator(run)) and i["menu_open"] and
                            i["items"] and i, 5, 0.1, "the icon's menu")
        try:
            return self.retry(CLICK_TAKEN, 2, click)
        except TimeoutError as e:
            raise AssertionError(f"{e}; the top bar holds {self.wm.indicators()}") from None

    def choose(self, menu, label):
        item = next((m for m in menu["items"] if m["label"] == label), None)
        assert item is not None, f"no {label} in the menu: {menu['items']}"
        self.wm.click(item["x"] + item["width"] // 2, item["y"] + item["height"] // 2)
        self.wm.park_pointer()


@pytest.fixture
def top_bar(kikrik, retry):
    return TopBar(kikrik, retry)


def test_tray_cycles(desktop, kikrik, top_bar, measure):
    run, main = kikrik.started(TITLE_OFF)
    top_bar.indicator(run)
    # The extension draws its loading placeholder until it has read the item's icon.
    icon = within(lambda: (i := top_bar.indicator(run)) and i["own_icon"] and i, 10)
    measure(PANELS, desktop.row, "icon", bool(icon))
    assert icon, f"the top bar shows a placeholder, not the icon: {top_bar.wm.indicators()}"
    placed = top_bar.framed(run)
    for cycle in range(5):
        top_bar.hide(run)
        top_bar.restore(run)
        measure(PANELS, desktop.row, "click restores", True)
        if desktop.kind == "xwayland":
            assert top_bar.framed(run) == placed, f"the window moved after {cycle + 1} tray cycles"
        wait_for(lambda: kikrik.has_focus(run.pid), 10, 0.1, "the window's focus back")
    measure(MATRIX, desktop.row, "position kept", top_bar.framed(run) == placed)


def test_menu_show_item(desktop, kikrik, top_bar, measure):
    run, main = kikrik.started(TITLE_OFF)
    top_bar.indicator(run)
    top_bar.hide(run)
    menu = top_bar.open_menu(run)
    measure(PANELS, desktop.row, "menu at 1st gesture", True)
    top_bar.choose(menu, MENU_SHOW)
    wait_for(lambda: kikrik.window(run.pid), 10, 0.1, f"{MENU_SHOW} to bring it back")
    measure(PANELS, desktop.row, MENU_SHOW, True)


def test_menu_quit_item(desktop, kikrik, top_bar, measure):
    # Armed, so that Ukončiť asks first.
    kikrik.write_ini("12:00:00", ALARM_TEXT, "true")
    run, main = kikrik.started(TITLE_ARMED)
    top_bar.indicator(run)
    top_bar.hide(run)
    top_bar.choose(top_bar.open_menu(run), MENU_QUIT)
    kikrik.wait_focused_box(run, what=f"{MENU_QUIT} to ask first, with the focus")
    desktop.wm.key(desktop.kind, "alt+y")
    assert run.wait(timeout=15) == 0, f"{MENU_QUIT} did not end the program"
    measure(PANELS, desktop.row, f"{MENU_QUIT} asks, quits", True)


def test_second_start_from_a_terminal(desktop, kikrik, measure):
    # Typed into a terminal: no startup id, no token.
    run, main = kikrik.started(TITLE_OFF)
    kikrik.other_window(desktop.kind)
    kikrik.second_start()
    outcome = within(lambda: (w := kikrik.window(run.pid)) and (
        "forward" if w["focused"] else "urgent" if w["urgent"] else None), 5) or "nothing"
    measure(MATRIX, desktop.row, "second start", outcome)
    if desktop.kind == "xwayland":
        assert outcome in ("forward", "urgent"), "a second start went unnoticed"


def test_second_start_from_the_launcher(desktop, kikrik, measure):
    run, main = kikrik.started(TITLE_OFF)
    kikrik.other_window(desktop.kind)
    env = kikrik.env()
    if desktop.platform:
        env["QT_QPA_PLATFORM"] = desktop.platform
    desktop.wm.launch(kikrik.path, env, f"kikrik-{desktop.platform or 'default'}")
    outcome = kikrik.forward_or_urgent(run, 10)
    measure(MATRIX, desktop.row, "launcher start", outcome)
    assert outcome == "forward", "the shell's launcher did not bring it forward"


def test_alarm_from_the_tray(desktop, kikrik, top_bar, measure, known_fault):
    wm = desktop.wm
    # What the shell posted and marked before: the shell serves every case of the run.
    notices_before, marks_before = len(wm.notifications()), len(wm.attention_marks())
    alarm = (now_seconds() + 10) % 86400
    kikrik.write_ini(C.picker_text(alarm), ALARM_TEXT, "true")
    run, main = kikrik.started(TITLE_ARMED)
    top_bar.indicator(run)
    top_bar.hide(run)
    other = kikrik.other_window(desktop.kind)
    box = kikrik.wait_focused_box(run, 30, "the alarm's box to take the focus")
    main = kikrik.window(run.pid, TITLE_OFF)
    assert main is not None, "the main window did not come back with the Off title"
    assert box["order"] > kikrik.of_other(other)["order"], "the box opened under the other window"
    icon = top_bar.indicator(run)
    assert icon["status"] == "NeedsAttention"
    measure(PANELS, desktop.row, "own icon at alarm", icon["own_icon"])
    assert icon["own_icon"], "the top bar shows a placeholder during the alarm"
    # The program's own check whether the desktop refused it comes a moment later.
    time.sleep(quiet_time(1.5))
    notices = [n for n in wm.notifications()[notices_before:]
               if f"“{TITLE_OFF}” {READY}" in (n["title"], n["body"])]
    measure(MATRIX, desktop.row, "no 'is ready' notice", not notices)
    marked = [m for m in wm.attention_marks()[marks_before:]
              if m["title"] == TITLE_OFF and m["pid"] == run.pid]

    def sign():
        # mutter's own record: natively, each mark of the main window came while the
        # program's box held the focus.
        during_box = [m for m in marked if m["focus_pid"] == run.pid and
                      m["focus_title"] == BOX_TITLE]
        return desktop.kind == "wayland" and marked and during_box == marked and \
            f"{len(marked)} mark(s) of “{TITLE_OFF}” while “{BOX_TITLE}” had the focus"
    with known_fault("mutter", NATIVE_MARK, sign):
        assert notices == [], "a notification for the main window at the alarm"
        assert marked == [], "mutter marked the main window as wanting attention"
