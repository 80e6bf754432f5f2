"""The program on each headless Wayland compositor (desktops/wayland.py), through Xwayland as
it chooses by itself and, where the compositor's state can be read, on native Wayland: its
window on top, the alarm over another program's window, a second start, and hiding with and
without a tray.
"""

import time

import pytest

from desktops.clocktext import C, now_seconds
from desktops.desktop import stays, wait_for
from desktops.words import BOX_TITLE, TITLE_ARMED, TITLE_OFF
from wayland_setups import MATRIX, desktops

pytestmark = pytest.mark.wayland

ALARM_TEXT = "Vstávaj!"
EVERY_WINDOW = ("sway-default", "sway-native", "sway-notray-default", "sway-notray-native",
                "mutter-default", "kwin-default")
WITH_TRAY = ("sway-default", "sway-native", "kwin-default")
WITHOUT_TRAY = ("sway-notray-default", "sway-notray-native", "mutter-default")


@pytest.mark.parametrize("desktop", desktops(*EVERY_WINDOW, "gnome-default", "gnome-native"),
                         indirect=True)
def test_start_shows_the_window(desktop, kikrik, measure):
    run, main = kikrik.started(TITLE_OFF)
    # Above another program's window of each kind the compositor is tried with.
    for kind in desktop.wm.other_kinds:
        other = kikrik.other_window(kind)
        main = kikrik.window(run.pid)
        on_top = main["order"] > kikrik.of_other(other)["order"]
        measure(MATRIX, desktop.row, "on top", on_top)
        if desktop.on_top:
            assert main.get("above", True), "the window asks for no above state"
            assert on_top, f"another window ({kind or 'the default'}) with the focus covers it"


@pytest.mark.parametrize("desktop", desktops(*EVERY_WINDOW, "gnome-default", "gnome-native"),
                         indirect=True)
def test_alarm_over_another_window(desktop, kikrik, measure):
    alarm = (now_seconds() + 8) % 86400
    kikrik.write_ini(C.picker_text(alarm), ALARM_TEXT, "true")
    run = kikrik.start()
    kikrik.wait_window(run, TITLE_ARMED)
    other = kikrik.other_window()

    kikrik.wait_window(run, BOX_TITLE, timeout=20)
    box = kikrik.wait_focused_box(run, what="the alarm's box to take the focus")
    main = kikrik.window(run.pid, TITLE_OFF)
    assert main is not None, "the main window is not on screen with the Off title"
    assert box["order"] > kikrik.of_other(other)["order"], "the box opened under the other window"
    measure(MATRIX, desktop.row, "box focused", True)
    # Given a moment to come up, where the compositor raises it at all.
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        main = kikrik.window(run.pid, TITLE_OFF)
        if main["order"] > kikrik.of_other(other)["order"]:
            break
        time.sleep(0.1)
    raised = main["order"] > kikrik.of_other(other)["order"]
    measure(MATRIX, desktop.row, "raised at alarm", raised)
    if desktop.on_top:
        assert raised, "the main window stays under the other window"


@pytest.mark.parametrize("desktop", desktops(*EVERY_WINDOW), indirect=True)
def test_second_start_while_another_window_has_the_focus(desktop, kikrik, measure):
    run = kikrik.start()
    kikrik.wait_window(run, TITLE_OFF)
    kikrik.other_window()
    assert not kikrik.has_focus(run.pid), "the other window did not take the focus"

    # As a launcher starts a program: with a token from the compositor on Wayland, with a
    # startup id on X11.
    extra = {"DESKTOP_STARTUP_ID": f"e2e-launcher/kikrik/{run.pid}_TIME0"}
    if desktop.kind == "wayland":
        extra["XDG_ACTIVATION_TOKEN"] = desktop.wm.activation_token()
    kikrik.second_start(extra)
    if desktop.kind == "xwayland" and hasattr(desktop.wm, "startup_id"):
        wait_for(lambda: desktop.wm.startup_id(kikrik.window(run.pid)["wid"]) ==
                 extra["DESKTOP_STARTUP_ID"], 10, 0.1, "the window to take the launcher's id")
    measure(MATRIX, desktop.row, "second start", kikrik.forward_or_urgent(run, 10))


@pytest.mark.parametrize("desktop", desktops(*WITH_TRAY), indirect=True)
def test_arming_hides_into_the_tray(desktop, kikrik, measure):
    kikrik.write_ini("12:00:00", ALARM_TEXT, "false")
    run, main = kikrik.started(TITLE_OFF)
    wm = desktop.wm
    wm.key(main["kind"], "alt+a")
    wait_for(lambda: kikrik.hidden(run), 10, 0.1, "the window to hide")
    names = wm.bus_name_of(run.pid)
    items = wait_for(lambda: [i for i in wm.tray_items()
                              if wm.owner_of(i.split("/")[0]) in names],
                     10, 0.1, "the program's item in the tray")
    assert len(items) == 1, items
    measure(MATRIX, desktop.row, "arm", "tray")
    # Hidden in the tray, a second start leaves it there.
    kikrik.second_start()
    stays(lambda: kikrik.hidden(run), 1.5, "a second start showed the window", 0.1)


@pytest.mark.parametrize("desktop", desktops(*WITHOUT_TRAY), indirect=True)
def test_arming_without_a_tray(desktop, kikrik, measure):
    kikrik.write_ini("12:00:00", ALARM_TEXT, "false")
    run, main = kikrik.started(TITLE_OFF)
    desktop.wm.key(main["kind"], "alt+a")
    measure(MATRIX, desktop.row, "arm", never_lost(desktop, kikrik, run))


@pytest.mark.parametrize("desktop", desktops(*WITHOUT_TRAY, "gnome-notray-default",
                                             "gnome-notray-native"), indirect=True)
def test_escape_without_a_tray(desktop, kikrik, measure):
    run, main = kikrik.started(TITLE_OFF)
    desktop.wm.key(main["kind"], "Escape")
    measure(MATRIX, desktop.row, "Esc", never_lost(desktop, kikrik, run))
    if desktop.wm.switches_windows:
        desktop.wm.key(main["kind"], "alt+Tab")
        wait_for(lambda: kikrik.has_focus(run.pid), 10, 0.1, "Alt+Tab to bring the window back")
        measure(MATRIX, desktop.row, "Alt+Tab back", True)


def never_lost(desktop, kikrik, run):
    """Without a tray host the window never hides: minimized with its entry in the task list,
    or, where the compositor has no minimize, still on screen, where a second start reaches
    it. Which of the two."""
    wm = desktop.wm

    def settled():
        if wm.minimized(run.pid):
            return "minimized"
        return "stays on screen" if kikrik.window(run.pid) else None
    # The compositor's answer to the minimize request takes a moment, if it comes at all.
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline and not wm.minimized(run.pid):
        time.sleep(0.1)
    outcome = wait_for(settled, 10, 0.1, "the window minimized or on screen")
    if outcome == "stays on screen":
        kikrik.other_window()
        extra = {"XDG_ACTIVATION_TOKEN": wm.activation_token()} \
            if desktop.kind == "wayland" else {}
        kikrik.second_start(extra)
        wait_for(lambda: (w := kikrik.window(run.pid)) and (w["focused"] or w["urgent"]),
                 10, 0.1, "the window to come forward or ask for attention")
    return outcome
