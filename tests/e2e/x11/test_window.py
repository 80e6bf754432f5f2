"""The window: usable without a mouse, the states a start comes up in (from Data.ini and the
command line), a folder it cannot write, and one copy per user."""

import os
import re
import subprocess
import time

import pytest

from desktops.clocktext import C
from desktops.desktop import holds, quiet_time, stays, wait_for
from desktops.words import CAPTION_OFF, EMPTY_TEXT_WARNING, FIRST_START_INI, HINT_ARMED, \
    HINT_OFF, PICKER, REPEAT, SELECT, SOUND, TEXT, TITLE_ARMED, TITLE_OFF
from driver import ini_values, read_ini
from x11.steps import ALARM_TEXT, expected_ini, two_hours_ahead

pytestmark = pytest.mark.x11


def test_tab_order(kikrik):
    program = kikrik.install()
    run = program.start()
    assert kikrik.wait_up(run).focused == CAPTION_OFF
    run.activate()
    # One Tab per control, round to the start; the picker's sections are reached with Left
    # and Right, not Tab.
    seen = []
    for _ in range(5):
        before = run.view().focused
        kikrik.desktop.key("Tab")
        try:
            seen.append(run.wait_view(lambda v: v.focused != before, timeout=2).focused)
        except AssertionError:
            seen.append(before)  # Tab stayed where it was
    assert seen == [PICKER, TEXT, SELECT, REPEAT, CAPTION_OFF]

    # The sound field is no tab stop, but it has its place between "Vyber" and the box.
    for key, expected in (("Tab", REPEAT), ("shift+Tab", SELECT)):
        run.click(run.view().sound_field)
        run.wait_view(lambda v: v.focused == SOUND, what="the sound field to take the focus")
        kikrik.desktop.key(key)
        run.wait_view(lambda v: v.focused == expected, what=f"{key} to reach {expected}")


def test_opens_centred_by_its_frame(kikrik):
    desktop = kikrik.desktop
    program = kikrik.install()
    run = program.start()
    kikrik.wait_up(run)
    out = desktop.x("xprop", "-root", "_NET_WORKAREA")
    area_x, area_y, area_w, area_h = [int(v) for v in re.findall(r"\d+", out)[:4]]

    def frame_offset():
        info = desktop.window_info(run.wid())
        left, right, top, bottom = desktop.frame_extents(run.wid())
        if info is None or top == 0:
            return None
        x, y = info["x"] - left, info["y"] - top
        w, h = info["width"] + left + right, info["height"] + top + bottom
        return (x + w / 2 - (area_x + area_w / 2), y + h / 2 - (area_y + area_h / 2))

    # Title bar included: the frame's middle is the work area's, to the pixel.
    last = []

    def centred():
        last[:] = [frame_offset()]
        return last[0] is not None and max(abs(last[0][0]), abs(last[0][1])) <= 1
    assert holds(centred, 10, 0.1), f"the frame's middle is off the work area's by {last[0]} " \
                                    "(x, y)"


def test_start_armed_then_disarm(kikrik):
    desktop, tone = kikrik.desktop, kikrik.tone
    program = kikrik.install()
    alarm = two_hours_ahead()
    # Short enough to be read whole in the screenshot.
    text = "Čaj je hotový!"
    program.write_ini(C.picker_text(alarm), text, tone, "true", "true")
    run = program.start()
    view = kikrik.wait_up(run)
    kikrik.assert_armed_view(view)
    assert desktop.window_name(run.wid()) == TITLE_ARMED
    assert view.picker.text == C.picker_text(alarm)
    assert view.text_field.text == text
    assert view.sound_field.text == os.path.basename(tone)
    assert view.repeat.checked
    assert len(run.tray_icons()) == 1
    kikrik.screenshot(run.wid(), "armed.png", publish=True)
    assert run.tray_hint() == HINT_ARMED + C.picker_text(alarm)

    # While Armed the clock's double-click leaves the alarm alone. The program takes its
    # input in order: once the key after it has disarmed, the double-click was handled while
    # Armed, and the picker must still read the alarm.
    run.activate()
    run.click(next(c for c in view.controls if c.name == view.clock), repeat=2)
    kikrik.press_in_window(run, "alt+d")
    view = run.wait_view(lambda v: v.title == TITLE_OFF, what="the Off view")
    assert view.picker.text == C.picker_text(alarm), \
        "the clock's double-click changed the alarm while Armed"
    kikrik.assert_off_view(view)
    assert run.mapped(), "disarming hid the window"
    assert run.tray_hint() == HINT_OFF
    assert ini_values(program.ini_path)["Stav/Active"] == "false"
    assert not os.path.exists(program.autostart_path)
    kikrik.quit_with_alt_f4(run)
    assert read_ini(program.ini_path) == expected_ini(C.picker_text(alarm), text, tone, "true",
                                                      "false")


def test_minimized_start_goes_straight_to_the_tray(kikrik):
    desktop = kikrik.desktop
    program = kikrik.install()
    run = program.start("--minimized")
    icon = run.tray_icon(timeout=15)
    # Never on screen, not even for a moment, while the start settles: nothing of the
    # program is mapped but its tray icon.
    stays(lambda: desktop.windows_of(run.pid, visible_only=True) == [icon[0]], 1.5,
          "a window of the program came on screen")
    assert not any(desktop.window_pid(w) == run.pid for w in desktop.client_list()), \
        "an entry in the taskbar"

    run.double_click_tray()
    view = kikrik.assert_shown(run)
    kikrik.assert_off_view(view)
    kikrik.quit_with_alt_f4(run)


def test_version_option(kikrik):
    program = kikrik.install()
    run = program.start("--version")
    assert run.wait_exit(10) == 0
    assert kikrik.config.version_line.fullmatch(run.output()), run.output()
    assert not os.path.exists(program.ini_path), "--version wrote Data.ini"


READ_ONLY = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             'mount --bind "$0" "$0" && mount -o remount,ro,bind "$0" && exec "$@"']


def test_first_start_in_read_only_folder(kikrik):
    """Installed where the user cannot write, the settings go to the user's own folder."""
    program = kikrik.install()
    # As root the permission bits stop nothing; a read-only bind mount in a mount namespace
    # of the program's own does, and goes away with it.
    probe = subprocess.run(READ_ONLY + [program.folder, "sh", "-c", 'touch "$0/probe"',
                                        program.folder],
                           capture_output=True, text=True, timeout=30)
    if "Read-only file system" not in probe.stderr:
        pytest.skip(f"no read-only bind mount here: {probe.stderr.strip()}")
    installed = sorted(os.listdir(program.folder))
    assert "Data.ini" not in installed

    run = program.start(wrapper=READ_ONLY + [program.folder])
    view = kikrik.wait_up(run)
    kikrik.assert_off_view(view)
    fallback = os.path.join(program.config, "Kikrik", "Data.ini")
    assert read_ini(fallback) == FIRST_START_INI
    kikrik.type_text(run, ALARM_TEXT)
    kikrik.quit_with_alt_f4(run)
    assert read_ini(fallback) == expected_ini("00:00:00", ALARM_TEXT, "", "false", "false")
    assert sorted(os.listdir(program.folder)) == installed


# -- one copy per user: a second start only ever points at the first -------------------------

def kikrik_icons(desktop):
    return [icon for icon in desktop.tray_icons()
            if "kikrik" in desktop.x("xprop", "-id", str(icon[0]), "WM_CLASS", check=False)]


def start_second(program):
    second = program.start()
    assert second.wait_exit(10) == 0
    assert second.output() == ""
    return second


def test_second_start_brings_the_window_forward(kikrik):
    desktop = kikrik.desktop
    program = kikrik.install()
    first = program.start()
    kikrik.wait_up(first)
    other = kikrik.other_window()

    start_second(program)
    wait_for(lambda: desktop.active_window() == first.wid(), 5, 0.05,
             "the first copy's window to take the focus")
    assert first.view().active
    assert [icon[1] for icon in kikrik_icons(desktop)] == [first.pid]
    assert desktop.active_window() != other


def test_second_start_leaves_tray_and_box_alone(kikrik):
    desktop = kikrik.desktop
    program = kikrik.install()
    first = program.start()
    kikrik.wait_up(first)
    other = kikrik.other_window()

    kikrik.press_in_window(first, "Escape")
    kikrik.assert_hidden_in_tray(first)
    start_second(program)
    kikrik.assert_stays(first, mapped=False)
    assert [icon[1] for icon in kikrik_icons(desktop)] == [first.pid]

    first.double_click_tray()
    kikrik.assert_shown(first)
    kikrik.press_in_window(first, "alt+a")
    box = first.wait_box()
    assert box.text == EMPTY_TEXT_WARNING
    desktop.activate(other)
    start_second(program)
    time.sleep(quiet_time(1.0))
    assert desktop.active_window() == other, "the second start took the focus"
    assert first.box() is not None, "the box went away"
    assert [icon[1] for icon in kikrik_icons(desktop)] == [first.pid]
    desktop.activate(first.box_wid())
    kikrik.close_box(first)
