"""The X11 leg's cases of the program itself: an alarm from the first start to its box, the
keyboard, the states it starts in, a folder it cannot write, the tray, closing while armed,
a second start and the regional time formats.
"""

import array
import os
import re
import subprocess
import time

from desktops.clocktext import C, EN_US, FI_FI, now_seconds
from desktops.desktop import quiet_time, wait_for
import driver
from driver import CAPTION_OFF, PICKER, REPEAT, SOUND, TEXT, TITLE_ARMED, TITLE_OFF, \
    ini_values, read_ini
from leg_x11 import ALARM_TEXT, EMPTY_TEXT_WARNING, FIRST_START_INI, HINT_ARMED, HINT_OFF, \
    NO_SOUND_WARNING, QUIT_WHILE_ARMED, Case, expected_ini
from desktops.sound import RATE


class TypicalAlarm(Case):
    """From the first start to the alarm and out again, as most people use it."""

    def test_alarm_from_first_start_to_quit(self):
        program = self.install()
        run = program.start()
        view = self.wait_up(run)

        self.assertEqual(read_ini(program.ini_path), FIRST_START_INI)
        self.assertFalse(os.path.exists(program.autostart_path))
        self.assert_off_view(view)
        self.assertEqual(self.desktop.window_name(run.wid()), TITLE_OFF)
        self.assertFalse(view.banner.enabled)
        self.assertEqual(view.focused, CAPTION_OFF)
        self.assertFalse(view.repeat.checked)
        self.assert_clock_is_now(view, C)
        self.assertIn(run.wid(), self.desktop.client_list())
        hints = self.desktop.x("xprop", "-id", str(run.wid()), "WM_NORMAL_HINTS",
                               "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_ABOVE", hints, "not kept above other windows")
        sizes = re.findall(r"(minimum|maximum) size: (\d+) by (\d+)", hints)
        self.assertEqual(len(sizes), 2, hints)
        self.assertEqual(sizes[0][1:], sizes[1][1:], "the window can be resized")
        self.screenshot(run.wid(), "off.png", publish=True)
        self.assertEqual(self.sound_server_threads(run), [],
                         "a clock that is off talks to the sound server")

        self.choose_sound(run, self.tone)
        self.type_text(run, ALARM_TEXT)
        run.click(run.view().repeat)
        run.wait_view(lambda v: v.repeat.checked, what="the repeat box to be checked")

        alarm = self.set_alarm_ahead(run, C, ahead=8)
        self.arm(run, alarm)
        wait_for(lambda: self.sound_server_threads(run), 5, 0.05,
                 "the armed alarm to reach the sound server")
        self.assertEqual(run.tray_hint(), HINT_ARMED + C.picker_text(alarm))
        self.assert_autostart_entry(program)
        self.assertEqual(read_ini(program.ini_path),
                         expected_ini(C.picker_text(alarm), ALARM_TEXT, self.tone, "true",
                                      "true"))

        seen, view, box = self.await_alarm(run, C, alarm)
        self.assert_fired(run, program, view, box, ALARM_TEXT)
        self.screenshot(run.box_wid(), "alarm-box.png")

        # The tone is one second long: heard again in the second and in the fourth second
        # after it began is a loop, and one without a pause between its rounds.
        onset = self.onset_at_box()
        self.assertIsNotNone(onset, "nothing was heard when the box came")
        wait_for(lambda: time.monotonic() > onset + 4.2, 10, 0.05, "four seconds of sound")
        self.assertIsNotNone(run.box(), "the box closed by itself")
        heard = self.recorder.profile(onset - 0.2, onset + 4.0)
        self.assertTrue(self.recorder.audible(onset, onset + 0.8), heard)
        with self.subTest("the sound loops while the box is open"):
            for start in (onset + 1.6, onset + 3.0):
                self.assertTrue(self.recorder.audible(start, start + 1.0),
                                f"no sound {start - onset:.1f}..{start - onset + 1:.1f} s "
                                f"after it began, with repeat on; heard: {heard}")
        closing = time.monotonic()
        closed = self.close_box(run)
        with self.subTest("the looped sound is continuous while the box is open"):
            quiet = self.recorder.longest_quiet(onset + 0.2, closing - 0.1)
            self.assertLess(quiet, 0.05, f"{quiet * 1000:.0f} ms of silence between rounds; "
                                         f"heard: {heard}")
        self.assertFalse(self.recorder.audible(closed + 0.5, closed + 1.5),
                         "the sound goes on after the box was closed")
        self.assertTrue(run.running())

        self.assert_off_view(run.view())
        self.quit_with_alt_f4(run)
        self.assertEqual(read_ini(program.ini_path),
                         expected_ini(C.picker_text(alarm), ALARM_TEXT, self.tone, "true",
                                      "false"))

    def test_arming_needs_a_text(self):
        program = self.install()
        run = program.start()
        self.wait_up(run)
        self.press_in_window(run, "alt+a")
        box = run.wait_box()
        self.assertEqual((box.title, box.text, box.buttons), ("Kikrik", EMPTY_TEXT_WARNING, ["OK"]))
        self.assertEqual(box.role, driver.R.ALERT)
        self.assertTrue(run.mapped())
        self.close_box(run)
        self.assertTrue(run.mapped(), "the window went away after the warning")
        self.assert_off_view(run.view())
        self.assertFalse(os.path.exists(program.autostart_path))
        self.assertEqual(ini_values(program.ini_path)["Stav/Active"], "false")


class AlwaysRings(Case):
    """The alarm is heard wherever a sound can be: from a lone copy of the program file, and
    through the sound device on a desktop without a sound server; where none can be, the user
    is told when arming, and the alarm's box comes all the same."""

    # Where no sound server answers: libpulse finds none at this address.
    NO_SERVER = {"PULSE_SERVER": "unix:/nonexistent/kikrik-e2e/native"}

    def lone_copy(self):
        program = self.install()
        # Only the program file, as a user copies a one-file program: whatever lies beside
        # the build's program stays there.
        for name in os.listdir(program.folder):
            if name != "kikrik":
                os.remove(os.path.join(program.folder, name))
        return program

    def arm_ahead(self, run, repeat):
        self.choose_sound(run, self.tone)
        self.type_text(run, ALARM_TEXT)
        if repeat:
            run.click(run.view().repeat)
            run.wait_view(lambda v: v.repeat.checked, what="the repeat box to be checked")
        return self.set_alarm_ahead(run, C, ahead=8)

    def with_alsa_default(self, program, device):
        """The user's ALSA configuration names the default device."""
        with open(os.path.join(program.home, ".asoundrc"), "w") as f:
            f.write(f"pcm.!default {{\n{device}\n}}\n")
        program.env.update(self.NO_SERVER)

    def test_a_lone_copy_rings_aloud(self):
        program = self.lone_copy()
        run = program.start()
        self.wait_up(run)
        alarm = self.arm_ahead(run, repeat=False)
        self.arm(run, alarm)
        seen, view, box = self.await_alarm(run, C, alarm)
        self.assert_fired(run, program, view, box, ALARM_TEXT)
        self.assertIsNotNone(self.onset_at_box(),
                             "a copy of the program file alone rang without a sound")
        self.close_box(run)

    def test_without_a_server_the_device_rings(self):
        program = self.lone_copy()
        played = os.path.join(program.root, "played.raw")
        self.with_alsa_default(program, f'type file\nslave.pcm "null"\nfile "{played}"\n'
                                        'format "raw"')
        run = program.start()
        self.wait_up(run)
        alarm = self.arm_ahead(run, repeat=True)
        # A device that opens is a sound to be had: no warning at arming.
        self.arm(run, alarm)
        # Asked whether it opens, and let go: nothing plays on it before the alarm.
        self.assertEqual(os.path.getsize(played) if os.path.exists(played) else 0, 0,
                         "the device played while the alarm waits")
        seen, view, box = self.await_alarm(run, C, alarm)
        self.assert_fired(run, program, view, box, ALARM_TEXT)

        # The tone as the device got it: 32-bit float frames, two channels, one second a round.
        one_round = RATE * 2 * 4
        wait_for(lambda: os.path.exists(played) and os.path.getsize(played) > 2 * one_round,
                 15, 0.1, "the looped tone to play on the sound device past its second round")
        samples = array.array("f")
        with open(played, "rb") as f:
            samples.frombytes(f.read(one_round))
        self.assertGreater(max(abs(v) for v in samples), 0.4, "the device got silence")
        self.assertIsNotNone(run.box(), "the box closed by itself")

        self.close_box(run)
        # Silent once the box is closed: the file stops growing, and stays as it is.
        sizes = []

        def settled():
            sizes.append(os.path.getsize(played))
            return len(sizes) > 3 and sizes[-1] == sizes[-4]
        wait_for(settled, 5, 0.1, "the sound device to stop")
        size = sizes[-1]
        time.sleep(quiet_time(1.0))
        self.assertEqual(os.path.getsize(played), size, "the device plays on after the box")
        self.assertTrue(run.running())

    def test_no_sound_at_all_is_said_when_arming(self):
        program = self.install()
        # A card the machine does not have.
        self.with_alsa_default(program, "type hw\ncard 63")
        run = program.start()
        self.wait_up(run)
        self.type_text(run, ALARM_TEXT)
        alarm = self.set_alarm_ahead(run, C, ahead=10)
        run.activate()
        self.desktop.key("alt+a")
        box = run.wait_box()
        self.assertEqual((box.title, box.text, box.buttons), ("Kikrik", NO_SOUND_WARNING, ["OK"]))
        self.assertEqual(self.desktop.window_name(run.wid()), TITLE_ARMED)
        self.close_box(run)
        self.assert_hidden_in_tray(run)
        # Armed all the same: the alarm's box comes at its second.
        seen, view, box = self.await_alarm(run, C, alarm)
        self.assert_fired(run, program, view, box, ALARM_TEXT)
        self.close_box(run)


class Keyboard(Case):
    """The window is usable without a mouse."""

    def test_tab_order(self):
        program = self.install()
        run = program.start()
        self.assertEqual(self.wait_up(run).focused, CAPTION_OFF)
        run.activate()
        # One Tab per control, round to the start; the picker's sections are reached with
        # Left and Right, not Tab.
        seen = []
        for _ in range(5):
            before = run.view().focused
            self.desktop.key("Tab")
            try:
                seen.append(run.wait_view(lambda v: v.focused != before, timeout=2).focused)
            except AssertionError:
                seen.append(before)  # Tab stayed where it was
        self.assertEqual(seen, [PICKER, TEXT, "Vyber", REPEAT, CAPTION_OFF])

        # The sound field is no tab stop, but it has its place between "Vyber" and the box.
        for key, expected in (("Tab", REPEAT), ("shift+Tab", "Vyber")):
            run.click(run.view().sound_field)
            run.wait_view(lambda v: v.focused == SOUND, what="the sound field to take the focus")
            self.desktop.key(key)
            run.wait_view(lambda v: v.focused == expected, what=f"{key} to reach {expected}")


class StartStates(Case):
    """What a start finds in Data.ini and on its command line decides how it comes up."""

    def test_opens_centred_by_its_frame(self):
        program = self.install()
        run = program.start()
        self.wait_up(run)
        out = self.desktop.x("xprop", "-root", "_NET_WORKAREA")
        area_x, area_y, area_w, area_h = [int(v) for v in re.findall(r"\d+", out)[:4]]

        def frame_offset():
            info = self.desktop.window_info(run.wid())
            left, right, top, bottom = self.desktop.frame_extents(run.wid())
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
        try:
            wait_for(centred, 10, 0.1, "the frame centred on the work area")
        except TimeoutError:
            self.fail(f"the frame's middle is off the work area's by {last[0]} (x, y)")

    def test_start_armed_then_disarm(self):
        program = self.install()
        alarm = (now_seconds() + 2 * 3600) % 86400
        # Short enough to be read whole in the screenshot.
        text = "Čaj je hotový!"
        program.write_ini(C.picker_text(alarm), text, self.tone, "true", "true")
        run = program.start()
        view = self.wait_up(run)
        self.assert_armed_view(view)
        self.assertEqual(self.desktop.window_name(run.wid()), TITLE_ARMED)
        self.assertEqual(view.picker.text, C.picker_text(alarm))
        self.assertEqual(view.text_field.text, text)
        self.assertEqual(view.sound_field.text, os.path.basename(self.tone))
        self.assertTrue(view.repeat.checked)
        self.assertEqual(len(run.tray_icons()), 1)
        self.screenshot(run.wid(), "armed.png", publish=True)
        self.assertEqual(run.tray_hint(), HINT_ARMED + C.picker_text(alarm))

        # While Armed the clock's double-click leaves the alarm alone. The program takes its
        # input in order: once the key after it has disarmed, the double-click was handled
        # while Armed, and the picker must still read the alarm.
        run.activate()
        run.click(next(c for c in view.controls if c.name == view.clock), repeat=2)
        self.press_in_window(run, "alt+d")
        view = run.wait_view(lambda v: v.title == TITLE_OFF, what="the Off view")
        self.assertEqual(view.picker.text, C.picker_text(alarm),
                         "the clock's double-click changed the alarm while Armed")
        self.assert_off_view(view)
        self.assertTrue(run.mapped(), "disarming hid the window")
        self.assertEqual(run.tray_hint(), HINT_OFF)
        self.assertEqual(ini_values(program.ini_path)["Stav/Active"], "false")
        self.assertFalse(os.path.exists(program.autostart_path))
        self.quit_with_alt_f4(run)
        self.assertEqual(read_ini(program.ini_path),
                         expected_ini(C.picker_text(alarm), text, self.tone, "true", "false"))

    def test_minimized_start_goes_straight_to_the_tray(self):
        program = self.install()
        run = program.start("--minimized")
        icon = run.tray_icon(timeout=15)
        # Never on screen, not even for a moment, while the start settles: nothing of the
        # program is mapped but its tray icon.
        deadline = time.monotonic() + quiet_time(1.5)
        while time.monotonic() < deadline:
            self.assertEqual(self.desktop.windows_of(run.pid, visible_only=True), [icon[0]],
                             "a window of the program came on screen")
            time.sleep(0.05)
        self.assertFalse(any(self.desktop.window_pid(w) == run.pid
                             for w in self.desktop.client_list()), "an entry in the taskbar")

        run.double_click_tray()
        view = self.assert_shown(run)
        self.assert_off_view(view)
        self.quit_with_alt_f4(run)

    def test_version_option(self):
        program = self.install()
        run = program.start("--version")
        self.assertEqual(run.wait_exit(10), 0)
        self.assertTrue(self.session.config.version_line.fullmatch(run.output()), run.output())
        self.assertFalse(os.path.exists(program.ini_path), "--version wrote Data.ini")


class ReadOnlyFolder(Case):
    """Installed where the user cannot write, the settings go to the user's own folder."""

    WRAPPER = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
               'mount --bind "$0" "$0" && mount -o remount,ro,bind "$0" && exec "$@"']

    def test_first_start_in_read_only_folder(self):
        program = self.install()
        # As root the permission bits stop nothing; a read-only bind mount in a mount
        # namespace of the program's own does, and goes away with it.
        probe = subprocess.run(self.WRAPPER + [program.folder, "sh", "-c",
                                               'touch "$0/probe"', program.folder],
                               capture_output=True, text=True, timeout=30)
        if "Read-only file system" not in probe.stderr:
            self.skipTest(f"no read-only bind mount here: {probe.stderr.strip()}")
        installed = sorted(os.listdir(program.folder))
        self.assertNotIn("Data.ini", installed)

        run = program.start(wrapper=self.WRAPPER + [program.folder])
        view = self.wait_up(run)
        self.assert_off_view(view)
        fallback = os.path.join(program.config, "Kikrik", "Data.ini")
        self.assertEqual(read_ini(fallback), FIRST_START_INI)
        self.type_text(run, ALARM_TEXT)
        self.quit_with_alt_f4(run)
        self.assertEqual(read_ini(fallback), expected_ini("00:00:00", ALARM_TEXT, "", "false",
                                                          "false"))
        self.assertEqual(sorted(os.listdir(program.folder)), installed)


class Tray(Case):
    """Hiding into the tray and coming back from it."""

    def test_escape_and_minimize_hide_into_tray(self):
        program = self.install()
        run = program.start()
        view = self.wait_up(run)
        self.assertEqual(view.focused, CAPTION_OFF)

        # Esc on the toggle, the picker and the text field.
        for focus in (CAPTION_OFF, PICKER, TEXT):
            run.activate()
            if focus != CAPTION_OFF:
                role = driver.R.SPIN_BUTTON if focus == PICKER else driver.R.TEXT
                run.click_until(lambda v: v.find(role, focus), lambda v: v.focused == focus,
                                f"the focus on {focus}")
            run.wait_view(lambda v: v.focused == focus, what=f"the focus on {focus}")
            self.desktop.key("Escape")
            self.assert_hidden_in_tray(run)
            run.double_click_tray()
            self.assert_shown(run)
            # Back on screen first, then active with the focus where it was.
            run.wait_view(lambda v: v.active and v.focused == focus,
                          what=f"the focus to come back to {focus}")

        # On from the text field past Vyber to the check box, where Esc does nothing.
        self.press_in_window(run, "Tab")
        run.wait_view(lambda v: v.focused == "Vyber", what="the focus on Vyber")
        self.desktop.key("Tab")
        run.wait_view(lambda v: v.focused == REPEAT, what="the focus on the check box")
        self.desktop.key("Escape")
        self.assert_stays(run, mapped=True)
        self.assertTrue(run.view().showing)

        # The title bar's minimize button asks the window manager to iconify.
        self.desktop.x("xdotool", "windowminimize", "--sync", str(run.wid()))
        self.assert_hidden_in_tray(run)
        run.double_click_tray()
        self.assert_off_view(self.assert_shown(run))
        state = self.desktop.x("xprop", "-id", str(run.wid()), "_NET_WM_STATE", check=False)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", state, "the window came back minimized")

    def test_position_kept_across_tray_cycles(self):
        program = self.install()
        run = program.start()
        self.wait_up(run)
        # Centred once its frame is known; from then on it stays where it is.
        placed = wait_for(lambda: self.framed_position(run), 10, 0.05, "the window framed")
        for cycle in range(5):
            run.activate()
            self.desktop.key("Escape")
            self.assert_hidden_in_tray(run)
            run.double_click_tray()
            self.assert_shown(run)
            position = wait_for(lambda: self.framed_position(run), 10, 0.05,
                                "the window framed again")
            self.assertEqual(position, placed, f"moved after {cycle + 1} tray cycles")

    def framed_position(self, run):
        """Where the window is on the screen once it stands still in its frame."""
        info = self.desktop.window_info(run.wid())
        if not info or not info["mapped"] or info["y"] == 0:
            return None
        return info["x"], info["y"]

    def menu(self, run, timeout=3):
        return wait_for(run.popup_windows, timeout, 0.05, "the tray menu")

    def test_tray_menu(self):
        program = self.install()
        run = program.start()
        self.wait_up(run)
        run.wid()

        run.right_click_tray()
        self.desktop.park_pointer()
        time.sleep(quiet_time(0.7))
        self.assertEqual(run.popup_windows(), [], "a menu opened while the window is shown")

        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray(run)
        run.right_click_tray()
        self.menu(run)
        self.menu_key(run, "z")
        self.assert_shown(run)

        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray(run)
        run.right_click_tray()
        menu = self.desktop.window_info(self.menu(run)[0])
        # Two items of equal height: the second is the lower half.
        self.desktop.click(menu["x"] + menu["width"] // 2, menu["y"] + menu["height"] * 3 // 4)
        self.assertEqual(run.wait_exit(10), 0)
        self.assertEqual(read_ini(program.ini_path),
                         expected_ini("00:00:00", "", "", "false", "false"))


class ClosingWhileArmed(Case):
    """An armed alarm does not go away without the user saying so."""

    def test_close_asks_and_no_keeps_running(self):
        program = self.install()
        alarm = (now_seconds() + 2 * 3600) % 86400
        program.write_ini(C.picker_text(alarm), ALARM_TEXT, self.tone, "false", "true")
        run = program.start()
        self.assert_armed_view(self.wait_up(run))

        self.press_in_window(run, "alt+F4")
        box = run.wait_box()
        self.assertEqual((box.title, box.text), ("Kikrik", QUIT_WHILE_ARMED))
        self.assertEqual(sorted(box.buttons), ["No", "Yes"])
        self.box_takes_keys(run)
        self.desktop.key("alt+n")
        run.wait_no_box()
        self.assert_stays(run, mapped=True)
        self.assertTrue(run.running())
        self.assert_armed_view(run.view())

        # The same question from the tray menu's "Ukončiť".
        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray(run)
        run.right_click_tray()
        wait_for(run.popup_windows, 3, 0.05, "the tray menu")
        self.menu_key(run, "u")
        box = run.wait_box()
        self.assertEqual(box.text, QUIT_WHILE_ARMED)
        self.box_takes_keys(run)
        self.desktop.key("alt+y")
        self.assertEqual(run.wait_exit(10), 0)
        self.assertEqual(read_ini(program.ini_path),
                         expected_ini(C.picker_text(alarm), ALARM_TEXT, self.tone, "false",
                                      "true"))


class SecondStart(Case):
    """One copy per user: a second start only ever points at the first."""

    def kikrik_icons(self):
        return [icon for icon in self.desktop.tray_icons()
                if "kikrik" in self.desktop.x("xprop", "-id", str(icon[0]), "WM_CLASS",
                                              check=False)]

    def start_second(self, program):
        second = program.start()
        self.assertEqual(second.wait_exit(10), 0)
        self.assertEqual(second.output(), "")
        return second

    def test_second_start_brings_the_window_forward(self):
        program = self.install()
        first = program.start()
        self.wait_up(first)
        other = self.other_window()

        self.start_second(program)
        wait_for(lambda: self.desktop.active_window() == first.wid(), 5, 0.05,
                 "the first copy's window to take the focus")
        self.assertTrue(first.view().active)
        self.assertEqual([icon[1] for icon in self.kikrik_icons()], [first.pid])
        self.assertNotEqual(self.desktop.active_window(), other)

    def test_second_start_leaves_tray_and_box_alone(self):
        program = self.install()
        first = program.start()
        self.wait_up(first)
        other = self.other_window()

        self.press_in_window(first, "Escape")
        self.assert_hidden_in_tray(first)
        self.start_second(program)
        self.assert_stays(first, mapped=False)
        self.assertEqual([icon[1] for icon in self.kikrik_icons()], [first.pid])

        first.double_click_tray()
        self.assert_shown(first)
        self.press_in_window(first, "alt+a")
        box = first.wait_box()
        self.assertEqual(box.text, EMPTY_TEXT_WARNING)
        self.desktop.activate(other)
        self.start_second(program)
        time.sleep(quiet_time(1.0))
        self.assertEqual(self.desktop.active_window(), other, "the second start took the focus")
        self.assertIsNotNone(first.box(), "the box went away")
        self.assertEqual([icon[1] for icon in self.kikrik_icons()], [first.pid])
        self.desktop.activate(first.box_wid())
        self.close_box(first)


class Locales(Case):
    """The clock, the picker and Data.ini follow the user's regional time format."""

    def alarm_in(self, style):
        program = self.install(style.lang)
        # As a user of that locale has it after an earlier session: the time in the locale's
        # own format, the sound chosen, no repeat.
        earlier = 7 * 3600 + 5 * 60 + 9
        program.write_ini(style.picker_text(earlier), "", self.tone, "false", "false")
        run = program.start()
        view = self.wait_up(run)
        self.assertIsNone(run.box(), "a box at the start")
        self.assert_off_view(view)
        self.assert_clock_is_now(view, style)
        self.assertEqual(view.picker.text, style.picker_text(earlier))
        self.assertFalse(view.repeat.checked)

        self.type_text(run, ALARM_TEXT)
        alarm = self.set_alarm_ahead(run, style, ahead=8)
        self.arm(run, alarm)
        self.assertEqual(ini_values(program.ini_path)["Nastavenie/Time"], style.picker_text(alarm))
        self.assertEqual(run.tray_hint(), HINT_ARMED + style.picker_text(alarm))

        seen, view, box = self.await_alarm(run, style, alarm)
        self.assert_fired(run, program, view, box, ALARM_TEXT)

        # Without repeat, one second of tone and then quiet, with the box still open.
        onset = self.onset_at_box()
        self.assertIsNotNone(onset, "nothing was heard when the box came")
        wait_for(lambda: time.monotonic() > onset + 3.0, 10, 0.05, "the tone's end")
        heard = self.recorder.profile(onset - 0.2, onset + 3.0)
        self.assertTrue(self.recorder.audible(onset, onset + 0.8), heard)
        self.assertFalse(self.recorder.audible(onset + 1.6, onset + 3.0),
                         f"the sound repeats though the repeat box is off; heard: {heard}")
        self.assertIsNotNone(run.box(), "the box closed by itself")
        self.close_box(run)
        self.quit_with_alt_f4(run)
        self.assertEqual(read_ini(program.ini_path),
                         expected_ini(style.picker_text(alarm), ALARM_TEXT, self.tone,
                                      "false", "false"))

    def test_twelve_hour_clock(self):
        self.alarm_in(EN_US)

    def test_first_start_with_dot_separator(self):
        # Midnight must be stored in a form the locale reads back, or every first start
        # would open with an error box.
        program = self.install(FI_FI.lang)
        run = program.start()
        view = self.wait_up(run)
        self.assertIsNone(run.box(), "a box at the start")
        self.assertEqual(ini_values(program.ini_path)["Nastavenie/Time"], FI_FI.picker_text(0))
        self.assertEqual(view.picker.text, FI_FI.picker_text(0))
        self.quit_with_alt_f4(run)

    def test_dot_separated_clock(self):
        self.alarm_in(FI_FI)


CASES = [TypicalAlarm, AlwaysRings, Keyboard, StartStates, ReadOnlyFolder, Tray, ClosingWhileArmed,
         SecondStart, Locales]
