"""On sway with waybar, the checks every real panel gets (see the panels leg): the icon, its
click, its menu at the first right click after hiding and each item, no empty pop-up while
the window shows, waybar coming late and going away. Driven with a pointer on the bar, as a
user does (see vpointer.py): waybar draws the menu itself, from the exported one.
"""

import pytest

from desktops.desktop import holds, wait_for
from desktops.panels import red_spots
from desktops.words import MENU_QUIT, MENU_SHOW, TITLE_OFF
from wayland_setups import PANELS, desktops

pytestmark = [pytest.mark.wayland,
              pytest.mark.parametrize("desktop", desktops("waybar-default", "waybar-native"),
                                      indirect=True)]

ALARM_TEXT = "Vstávaj!"
# Why waybar pops an empty menu at a right click while the window shows.
EMPTY_MENU_WHILE_SHOWN = ("it pops the menu behind any Menu path whatever its items, and "
                          "makes that menu once, when it first reads the item")
# A pop-up lower than this holds no item.
ITEM_HEIGHT = 30


class Bar:
    """waybar's tray, as a user sees it and clicks it, for one case's program."""

    def __init__(self, kikrik):
        self.kikrik = kikrik
        self.wm = kikrik.wm

    def item(self, run):
        """The program's item as the watcher lists it, or None."""
        names = set(self.wm.bus_name_of(run.pid))
        return next((i for i in self.wm.tray_items()
                     if self.wm.owner_of(i.split("/")[0]) in names), None)

    def wait_item(self, run, timeout=15):
        return wait_for(lambda: self.item(run), timeout, 0.1, "the program's item at waybar")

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
        holds(drawn, 3, 0.1)
        return seen[-1]

    def choose(self, menu, index, count=2):
        """Clicks the index-th of the menu's `count` items, each as high as the others."""
        x, y, width, height = menu
        self.wm.click(x + width // 2, y + int(height * (index + 0.5) / count))
        self.wm.park_pointer()

    def hide(self, run, main):
        self.wm.focus(run.pid)
        wait_for(lambda: self.kikrik.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(main["kind"], "Escape")
        wait_for(lambda: self.kikrik.hidden(run), 10, 0.1, "the window hidden into waybar's tray")


@pytest.fixture
def bar(desktop, kikrik):
    """waybar running at the start of the case and again after it, whatever the case did to
    it."""
    wm = desktop.wm
    if not wm.bar_running():
        wm.start_bar()
    try:
        yield Bar(kikrik)
    finally:
        if not wm.bar_running():
            wm.start_bar()


def test_late_panel(desktop, kikrik, bar, measure):
    desktop.wm.stop_bar()
    run, main = kikrik.started(TITLE_OFF)
    desktop.wm.start_bar()
    bar.wait_item(run)
    bar.hide(run, main)
    measure(PANELS, desktop.row, "late panel", True)


def test_icon_shown(desktop, kikrik, bar, measure):
    run, main = kikrik.started(TITLE_OFF)
    bar.wait_item(run)
    shown = holds(lambda: red_spots(desktop.wm.grab_bar()), 10, 0.1)
    icons = red_spots(desktop.wm.grab_bar())
    measure(PANELS, desktop.row, "icon", shown and len(icons) == 1)
    assert shown, "waybar draws no icon for the program"
    assert len(icons) == 1, f"waybar shows the program's icon {len(icons)} times"


def test_click_restores(desktop, kikrik, bar, measure):
    run, main = kikrik.started(TITLE_OFF)
    bar.wait_item(run)
    bar.hide(run, main)
    bar.click_icon()
    back = holds(lambda: not kikrik.hidden(run), 5, 0.1)
    measure(PANELS, desktop.row, "click restores", back)
    assert back, "a click on the icon did not bring the window back"


def test_menu_at_the_first_gesture_after_hiding(desktop, kikrik, bar, measure):
    run, main = kikrik.started(TITLE_OFF)
    bar.wait_item(run)
    bar.hide(run, main)
    menu = bar.open_menu()
    offered = menu is not None and menu[3] >= ITEM_HEIGHT
    measure(PANELS, desktop.row, "menu at 1st gesture", offered)
    assert offered, f"the first right click after hiding opened {menu}, not the menu"
    bar.choose(menu, 0)  # MENU_SHOW
    back = holds(lambda: not kikrik.hidden(run), 5, 0.1)
    measure(PANELS, desktop.row, MENU_SHOW, back)
    assert back, f"{MENU_SHOW} did not bring the window back"


def test_no_empty_menu_while_the_window_shows(desktop, kikrik, bar, measure, known_fault):
    wm = desktop.wm
    run, main = kikrik.started(TITLE_OFF)
    item = bar.wait_item(run)
    # A right click while the window shows: the item offers no menu then (the menu is the
    # tray's only while the program hides there); the panel must show no empty pop-up either.
    wm.park_pointer()
    clear = wm.grab(*wm.MENU_AREA)
    popup = bar.open_menu()
    offered = wm.menu_labels(item)
    empty = popup is not None and popup[3] < ITEM_HEIGHT
    measure(PANELS, desktop.row, "no empty menu while shown", not empty)
    if popup is not None:
        # A click beside it closes it, as a user closes it; the pointer and the keyboard are
        # the desktop's again for the cases that follow.
        wm.click(4, 768 - wm.BAR_HEIGHT // 2)
        wait_for(lambda: wm.popup(clear) is None, 5, 0.1, "the pop-up to close")

    def sign():
        # waybar's fault, not the program's: the item offered nothing, and waybar still
        # popped a pop-up too low for any item.
        return empty and not offered and \
            f"a pop-up of {popup[3]} px over an item whose menu holds {offered!r}"
    with known_fault("waybar", EMPTY_MENU_WHILE_SHOWN, sign):
        assert popup is None, "a menu at a right click while the window shows"


def test_panel_gone_brings_the_window_back(desktop, kikrik, bar, measure):
    run, main = kikrik.started(TITLE_OFF)
    bar.wait_item(run)
    bar.hide(run, main)
    desktop.wm.stop_bar()
    back = holds(lambda: not kikrik.hidden(run), 10, 0.1)
    measure(PANELS, desktop.row, "panel gone", back)
    assert back, "the window stays hidden after waybar went away"


def test_quit_asks_while_armed(desktop, kikrik, bar, measure):
    kikrik.write_ini("12:00:00", ALARM_TEXT, "false")
    run, main = kikrik.started(TITLE_OFF)
    bar.wait_item(run)
    desktop.wm.key(main["kind"], "alt+a")
    wait_for(lambda: kikrik.hidden(run), 10, 0.1, "arming to hide the window into the tray")
    asked = []
    for answer in ("alt+n", "alt+y"):
        menu = bar.open_menu()
        assert menu is not None, "a right click on the icon opened no menu"
        bar.choose(menu, 1)  # MENU_QUIT
        box = holds(lambda: kikrik.box(run), 5, 0.1)
        asked.append(box)
        if not box:
            break
        kikrik.wait_focused_box(run, what="the question to take the focus")
        desktop.wm.key(kikrik.box(run)["kind"], answer)
        if answer == "alt+n":
            wait_for(lambda: kikrik.box(run) is None, 10, 0.1, "the question to go")
            assert run.poll() is None, "No quit the program"
    quit_ok = asked == [True, True] and holds(lambda: run.poll() is not None, 10, 0.1)
    measure(PANELS, desktop.row, f"{MENU_QUIT} asks, quits", quit_ok and run.poll() == 0)
    assert asked == [True, True], f"{MENU_QUIT} did not ask before quitting while armed"
    assert run.poll() == 0
