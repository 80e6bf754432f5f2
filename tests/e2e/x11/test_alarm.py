"""An alarm from the first start to its box and out again, as most people use it, and in the
regional time formats: the clock, the picker and Data.ini follow the user's locale."""

import os
import re
import time

import pytest

from desktops.clocktext import C, EN_US, FI_FI
from desktops.desktop import wait_for
from desktops.words import BOX_TITLE, CAPTION_OFF, EMPTY_TEXT_WARNING, FIRST_START_INI, \
    HINT_ARMED, TITLE_OFF
import driver
from driver import ini_values, read_ini
from x11.steps import ALARM_TEXT, expected_ini, sound_server_threads

pytestmark = [pytest.mark.x11, pytest.mark.sound]


def test_alarm_from_first_start_to_quit(kikrik):
    desktop, recorder, tone = kikrik.desktop, kikrik.recorder, kikrik.tone
    program = kikrik.install()
    run = program.start()
    view = kikrik.wait_up(run)

    assert read_ini(program.ini_path) == FIRST_START_INI
    assert not os.path.exists(program.autostart_path)
    kikrik.assert_off_view(view)
    assert desktop.window_name(run.wid()) == TITLE_OFF
    assert not view.banner.enabled
    assert view.focused == CAPTION_OFF
    assert not view.repeat.checked
    kikrik.assert_clock_is_now(view, C)
    assert run.wid() in desktop.client_list()
    hints = desktop.x("xprop", "-id", str(run.wid()), "WM_NORMAL_HINTS", "_NET_WM_STATE")
    assert "_NET_WM_STATE_ABOVE" in hints, "not kept above other windows"
    sizes = re.findall(r"(minimum|maximum) size: (\d+) by (\d+)", hints)
    assert len(sizes) == 2, hints
    assert sizes[0][1:] == sizes[1][1:], "the window can be resized"
    kikrik.screenshot(run.wid(), "off.png", publish=True)
    assert sound_server_threads(run) == [], "a clock that is off talks to the sound server"

    alarm = kikrik.arm_ahead(run, C, sound=tone, repeat=True)
    kikrik.arm(run, alarm)
    wait_for(lambda: sound_server_threads(run), 5, 0.05,
             "the armed alarm to reach the sound server")
    assert run.tray_hint() == HINT_ARMED + C.picker_text(alarm)
    kikrik.assert_autostart_entry(program)
    assert read_ini(program.ini_path) == expected_ini(C.picker_text(alarm), ALARM_TEXT, tone,
                                                      "true", "true")

    seen, view, box = kikrik.await_alarm(run, C, alarm)
    kikrik.assert_fired(run, program, view, box, ALARM_TEXT)
    kikrik.screenshot(run.box_wid(), "alarm-box.png")

    # The tone is one second long: heard again in the second and in the fourth second after
    # it began is a loop, and one without a pause between its rounds.
    onset = kikrik.onset_at_box()
    assert onset is not None, "nothing was heard when the box came"
    wait_for(lambda: time.monotonic() > onset + 4.2, 10, 0.05, "four seconds of sound")
    assert run.box() is not None, "the box closed by itself"
    heard = recorder.profile(onset - 0.2, onset + 4.0)
    assert recorder.audible(onset, onset + 0.8), heard
    # The sound loops while the box is open.
    for start in (onset + 1.6, onset + 3.0):
        assert recorder.audible(start, start + 1.0), \
            f"no sound {start - onset:.1f}..{start - onset + 1:.1f} s after it began, " \
            f"with repeat on; heard: {heard}"
    closing = time.monotonic()
    closed = kikrik.close_box(run)
    # The looped sound is continuous while the box is open.
    quiet = recorder.longest_quiet(onset + 0.2, closing - 0.1)
    assert quiet < 0.05, f"{quiet * 1000:.0f} ms of silence between rounds; heard: {heard}"
    assert not recorder.audible(closed + 0.5, closed + 1.5), \
        "the sound goes on after the box was closed"
    assert run.running()

    kikrik.assert_off_view(run.view())
    kikrik.quit_with_alt_f4(run)
    assert read_ini(program.ini_path) == expected_ini(C.picker_text(alarm), ALARM_TEXT, tone,
                                                      "true", "false")


def test_arming_needs_a_text(kikrik):
    program = kikrik.install()
    run = program.start()
    kikrik.wait_up(run)
    kikrik.press_in_window(run, "alt+a")
    box = run.wait_box()
    assert (box.title, box.text, box.buttons) == (BOX_TITLE, EMPTY_TEXT_WARNING, ["OK"])
    assert box.role == driver.R.ALERT
    assert run.mapped()
    kikrik.close_box(run)
    assert run.mapped(), "the window went away after the warning"
    kikrik.assert_off_view(run.view())
    assert not os.path.exists(program.autostart_path)
    assert ini_values(program.ini_path)["Stav/Active"] == "false"


@pytest.mark.parametrize("style", [EN_US, FI_FI], ids=["twelve_hour", "dot_separated"])
def test_alarm_in_the_locale(kikrik, style):
    recorder, tone = kikrik.recorder, kikrik.tone
    program = kikrik.install(style.lang)
    # As a user of that locale has it after an earlier session: the time in the locale's own
    # format, the sound chosen, no repeat.
    earlier = 7 * 3600 + 5 * 60 + 9
    program.write_ini(style.picker_text(earlier), "", tone, "false", "false")
    run = program.start()
    view = kikrik.wait_up(run)
    assert run.box() is None, "a box at the start"
    kikrik.assert_off_view(view)
    kikrik.assert_clock_is_now(view, style)
    assert view.picker.text == style.picker_text(earlier)
    assert not view.repeat.checked

    alarm = kikrik.arm_ahead(run, style)
    kikrik.arm(run, alarm)
    assert ini_values(program.ini_path)["Nastavenie/Time"] == style.picker_text(alarm)
    assert run.tray_hint() == HINT_ARMED + style.picker_text(alarm)

    seen, view, box = kikrik.await_alarm(run, style, alarm)
    kikrik.assert_fired(run, program, view, box, ALARM_TEXT)

    # Without repeat, one second of tone and then quiet, with the box still open.
    onset = kikrik.onset_at_box()
    assert onset is not None, "nothing was heard when the box came"
    wait_for(lambda: time.monotonic() > onset + 3.0, 10, 0.05, "the tone's end")
    heard = recorder.profile(onset - 0.2, onset + 3.0)
    assert recorder.audible(onset, onset + 0.8), heard
    assert not recorder.audible(onset + 1.6, onset + 3.0), \
        f"the sound repeats though the repeat box is off; heard: {heard}"
    assert run.box() is not None, "the box closed by itself"
    kikrik.close_box(run)
    kikrik.quit_with_alt_f4(run)
    assert read_ini(program.ini_path) == expected_ini(style.picker_text(alarm), ALARM_TEXT,
                                                      tone, "false", "false")


def test_first_start_with_dot_separator(kikrik):
    # Midnight must be stored in a form the locale reads back, or every first start would
    # open with an error box.
    program = kikrik.install(FI_FI.lang)
    run = program.start()
    view = kikrik.wait_up(run)
    assert run.box() is None, "a box at the start"
    assert ini_values(program.ini_path)["Nastavenie/Time"] == FI_FI.picker_text(0)
    assert view.picker.text == FI_FI.picker_text(0)
    kikrik.quit_with_alt_f4(run)
