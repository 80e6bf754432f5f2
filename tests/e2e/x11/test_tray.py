"""Hiding into the tray and coming back from it: the XEmbed tray of the desktop (trayer), a
StatusNotifierItem host beside or instead of it, a tray that comes late or goes away, the
tray's menu, and closing while armed."""

import time

import pytest

from desktops import sni
from desktops.clocktext import C
from desktops.desktop import quiet_time, stays, wait_for
from desktops.words import BOX_TITLE, CAPTION_OFF, HINT_OFF, MENU_QUIT, MENU_SHOW, PICKER, \
    QUIT_WHILE_ARMED, REPEAT, SELECT, TEXT
import driver
from driver import read_ini
from x11.steps import ALARM_TEXT, expected_ini, install_logged, two_hours_ahead

pytestmark = pytest.mark.x11


def test_escape_and_minimize_hide_into_tray(kikrik):
    desktop = kikrik.desktop
    program = kikrik.install()
    run = program.start()
    view = kikrik.wait_up(run)
    assert view.focused == CAPTION_OFF

    # Esc on the toggle, the picker and the text field.
    for focus in (CAPTION_OFF, PICKER, TEXT):
        run.activate()
        if focus != CAPTION_OFF:
            role = driver.R.SPIN_BUTTON if focus == PICKER else driver.R.TEXT
            run.click_until(lambda v: v.find(role, focus), lambda v: v.focused == focus,
                            f"the focus on {focus}")
        run.wait_view(lambda v: v.focused == focus, what=f"the focus on {focus}")
        desktop.key("Escape")
        kikrik.assert_hidden_in_tray(run)
        run.double_click_tray()
        kikrik.assert_shown(run)
        # Back on screen first, then active with the focus where it was.
        run.wait_view(lambda v: v.active and v.focused == focus,
                      what=f"the focus to come back to {focus}")

    # On from the text field past Vyber to the check box, where Esc does nothing.
    kikrik.press_in_window(run, "Tab")
    run.wait_view(lambda v: v.focused == SELECT, what="the focus on Vyber")
    desktop.key("Tab")
    run.wait_view(lambda v: v.focused == REPEAT, what="the focus on the check box")
    desktop.key("Escape")
    kikrik.assert_stays(run, mapped=True)
    assert run.view().showing

    # The title bar's minimize button asks the window manager to iconify.
    desktop.x("xdotool", "windowminimize", "--sync", str(run.wid()))
    kikrik.assert_hidden_in_tray(run)
    run.double_click_tray()
    kikrik.assert_off_view(kikrik.assert_shown(run))
    state = desktop.x("xprop", "-id", str(run.wid()), "_NET_WM_STATE", check=False)
    assert "_NET_WM_STATE_HIDDEN" not in state, "the window came back minimized"


def test_position_kept_across_tray_cycles(kikrik):
    desktop = kikrik.desktop
    program = kikrik.install()
    run = program.start()
    kikrik.wait_up(run)

    def framed_position():
        """Where the window is on the screen once it stands still in its frame."""
        info = desktop.window_info(run.wid())
        if not info or not info["mapped"] or info["y"] == 0:
            return None
        return info["x"], info["y"]
    # Centred once its frame is known; from then on it stays where it is.
    placed = wait_for(framed_position, 10, 0.05, "the window framed")
    for cycle in range(5):
        run.activate()
        desktop.key("Escape")
        kikrik.assert_hidden_in_tray(run)
        run.double_click_tray()
        kikrik.assert_shown(run)
        position = wait_for(framed_position, 10, 0.05, "the window framed again")
        assert position == placed, f"moved after {cycle + 1} tray cycles"


def test_tray_menu(kikrik):
    desktop = kikrik.desktop
    program = kikrik.install()
    run = program.start()
    kikrik.wait_up(run)
    run.wid()

    run.right_click_tray()
    desktop.park_pointer()
    time.sleep(quiet_time(0.7))
    assert run.popup_windows() == [], "a menu opened while the window is shown"

    kikrik.press_in_window(run, "Escape")
    kikrik.assert_hidden_in_tray(run)
    run.right_click_tray()
    kikrik.tray_menu(run)
    kikrik.menu_key(run, "z")
    kikrik.assert_shown(run)

    kikrik.press_in_window(run, "Escape")
    kikrik.assert_hidden_in_tray(run)
    run.right_click_tray()
    menu = desktop.window_info(kikrik.tray_menu(run)[0])
    # Two items of equal height: the second is the lower half.
    desktop.click(menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] * 3 // 4)
    assert run.wait_exit(10) == 0
    assert read_ini(program.ini_path) == expected_ini("00:00:00", "", "", "false", "false")


def test_close_asks_and_no_keeps_running(kikrik):
    """An armed alarm does not go away without the user saying so."""
    desktop = kikrik.desktop
    program = kikrik.install()
    alarm = two_hours_ahead()
    program.write_ini(C.picker_text(alarm), ALARM_TEXT, kikrik.tone, "false", "true")
    run = program.start()
    kikrik.assert_armed_view(kikrik.wait_up(run))

    kikrik.press_in_window(run, "alt+F4")
    box = run.wait_box()
    assert (box.title, box.text) == (BOX_TITLE, QUIT_WHILE_ARMED)
    assert sorted(box.buttons) == ["No", "Yes"]
    kikrik.box_takes_keys(run)
    desktop.key("alt+n")
    run.wait_no_box()
    kikrik.assert_stays(run, mapped=True)
    assert run.running()
    kikrik.assert_armed_view(run.view())

    # The same question from the tray menu's "Ukončiť".
    kikrik.press_in_window(run, "Escape")
    kikrik.assert_hidden_in_tray(run)
    run.right_click_tray()
    kikrik.tray_menu(run)
    kikrik.menu_key(run, "u")
    box = run.wait_box()
    assert box.text == QUIT_WHILE_ARMED
    kikrik.box_takes_keys(run)
    desktop.key("alt+y")
    assert run.wait_exit(10) == 0
    assert read_ini(program.ini_path) == expected_ini(C.picker_text(alarm), ALARM_TEXT,
                                                      kikrik.tone, "false", "true")


def test_tray_gone_while_hidden_brings_the_window_back(kikrik):
    program = install_logged(kikrik)
    run = program.start()
    kikrik.wait_up(run)
    kikrik.press_in_window(run, "Escape")
    kikrik.assert_hidden_in_tray(run)
    kikrik.add_cleanup(sni.pause_xembed_tray(kikrik.desktop))
    # Qt says nothing when an XEmbed tray goes; the program looks now and then.
    run.wait_mapped(True, timeout=15)
    kikrik.assert_shown(run)
    kikrik.quit_with_alt_f4(run)


# -- the icon as a StatusNotifierItem: the host's gestures, its menu drawn by the host, and a
# host that comes late or goes away --------------------------------------------------------

@pytest.fixture
def host(kikrik):
    """The suite's own StatusNotifierItem host, started after the XEmbed tray."""
    return start_host(kikrik)


@pytest.fixture
def without_xembed_tray(kikrik):
    """The desktop's XEmbed tray taken away for the case, and back after it."""
    kikrik.add_cleanup(sni.pause_xembed_tray(kikrik.desktop))


def start_host(kikrik):
    found = sni.Host(kikrik.desktop)
    found.start()
    kikrik.add_cleanup(found.kill)
    return found


def wait_item(host, run):
    return wait_for(lambda: host.item_of(run.pid), 15, 0.1,
                    "the program's item at the StatusNotifierItem host")


def wait_menu(item, count):
    return wait_for(lambda: len(items := item.menu_items()) == count and items, 5, 0.1,
                    f"{count} items in the exported menu")


def assert_hidden_in_tray_sni(kikrik, run):
    run.wait_mapped(False)
    wait_for(lambda: run.wid() not in kikrik.desktop.client_list(), 5, 0.1,
             "the hidden window to leave the taskbar")


def test_sni_activate_menu_and_tooltip(kikrik, host):
    program = install_logged(kikrik)
    run = program.start()
    kikrik.wait_up(run)
    item = wait_item(host, run)

    props = item.props()
    # What panels list in their settings for hiding items.
    assert (str(props["Id"]), str(props["Title"])) == ("Kikrik", "Kikrik")
    assert not bool(props["ItemIsMenu"]), "a left click would open the menu"
    assert str(props["Menu"]) != "/NO_DBUSMENU", "the menu is not exported"
    pixmaps = props["IconPixmap"]
    assert pixmaps, "no icon"
    assert all(len(p[2]) == int(p[0]) * int(p[1]) * 4 for p in pixmaps)
    assert str(props["ToolTip"][2]) == HINT_OFF, "the tooltip is not the hint"
    # One tray only: the XEmbed tray next to the host stays empty.
    assert run.tray_icons() == [], "the icon is in both trays"

    # While the window shows, there is no menu; the host's primary action only brings the
    # window to the front.
    assert item.menu_items() == [], "a menu while the window is shown"
    item.activate()
    kikrik.assert_stays(run, mapped=True)

    kikrik.press_in_window(run, "Escape")
    assert_hidden_in_tray_sni(kikrik, run)
    item.activate()
    kikrik.assert_shown(run)

    # Middle click does nothing; right click is the host's own menu.
    kikrik.press_in_window(run, "Escape")
    assert_hidden_in_tray_sni(kikrik, run)
    item.secondary_activate()
    kikrik.assert_stays(run, mapped=False)
    # A host that read the empty menu while the window showed asks before it pops the menu
    # (lxqt-panel), and must be told to read it again.
    assert item.about_to_show(0), \
        "AboutToShow tells a host that read the empty menu that nothing changed since"
    # libdbusmenu's hosts ask for the whole group, and choose with EventGroup.
    assert item.about_to_show_group(0)[1] == [], "the root is unknown"
    menu = wait_menu(item, 2)
    assert [(label, enabled) for _, label, enabled in menu] == \
        [(f"_{MENU_SHOW}", True), (f"_{MENU_QUIT}", True)]
    assert item.about_to_show_group(99)[1] == [99], "AboutToShowGroup reports no unknown item"
    assert item.click_group(99) == [99], "an unknown item is not reported"
    kikrik.assert_stays(run, mapped=False)
    assert item.click_group(menu[0][0]) == []
    kikrik.assert_shown(run)
    wait_for(lambda: item.menu_items() == [], 5, 0.1, "the menu to be withdrawn")

    kikrik.press_in_window(run, "Escape")
    assert_hidden_in_tray_sni(kikrik, run)
    menu = wait_menu(item, 2)
    item.click(menu[1][0])
    assert run.wait_exit(10) == 0
    wait_for(lambda: host.item_of(run.pid) is None, 10, 0.1, "the item to leave the host")


def test_sni_host_that_starts_after_the_program(kikrik, without_xembed_tray):
    desktop = kikrik.desktop
    program = install_logged(kikrik)
    run = program.start()
    started = time.monotonic()
    kikrik.wait_up(run)
    # A desktop without any tray: Esc leaves a minimized window in the taskbar.
    kikrik.press_in_window(run, "Escape")
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" in desktop.x(
        "xprop", "-id", str(run.wid()), "_NET_WM_STATE", check=False), 5, 0.1,
        "the window to be minimized")
    assert run.wid() in desktop.client_list()
    # The panel comes up after the program, as an autostart at logon often has it; the
    # minimized window moves into its tray.
    wait_for(lambda: time.monotonic() - started >= 3, 10, 0.1, "three seconds")
    host = start_host(kikrik)
    item = wait_item(host, run)
    assert_hidden_in_tray_sni(kikrik, run)
    item.activate()
    kikrik.assert_shown(run)
    kikrik.press_in_window(run, "Escape")
    assert_hidden_in_tray_sni(kikrik, run)
    item.activate()
    kikrik.assert_shown(run)
    kikrik.quit_with_alt_f4(run)


def test_sni_minimized_start_with_only_this_tray(kikrik, without_xembed_tray, host):
    # The logon start of an armed alarm: straight into the host's tray.
    desktop = kikrik.desktop
    program = install_logged(kikrik)
    run = program.start("--minimized")
    item = wait_item(host, run)
    # Nothing of the program comes on screen, nor into the taskbar.
    stays(lambda: desktop.windows_of(run.pid, visible_only=True) == [], 1.5,
          "a window of the program came on screen")
    assert not any(desktop.window_pid(w) == run.pid for w in desktop.client_list()), \
        "an entry in the taskbar"
    assert len(wait_menu(item, 2)) == 2
    item.activate()
    kikrik.assert_shown(run)
    kikrik.quit_with_alt_f4(run)


def test_sni_host_gone_while_hidden_brings_the_window_back(kikrik, without_xembed_tray, host):
    program = install_logged(kikrik)
    run = program.start()
    kikrik.wait_up(run)
    wait_item(host, run)
    kikrik.press_in_window(run, "Escape")
    assert_hidden_in_tray_sni(kikrik, run)
    host.kill()
    kikrik.assert_shown(run)
    kikrik.quit_with_alt_f4(run)


def test_sni_host_gone_with_xembed_tray_moves_the_icon(kikrik, host):
    program = install_logged(kikrik)
    run = program.start()
    kikrik.wait_up(run)
    wait_item(host, run)
    kikrik.press_in_window(run, "Escape")
    assert_hidden_in_tray_sni(kikrik, run)
    host.kill()
    # Still a tray to come back from: the icon docks there, the window stays hidden.
    run.tray_icon()
    kikrik.assert_stays(run, mapped=False)
    run.double_click_tray()
    kikrik.assert_shown(run)
    kikrik.quit_with_alt_f4(run)
