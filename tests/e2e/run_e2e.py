#!/usr/bin/env python3
"""End-to-end cases: the real program on a private X desktop with a window manager, a tray,
a sound server and the accessibility bus, driven with the keyboard and the mouse.

    python3 tests/e2e/run_e2e.py --program build/app/kikrik --artifacts build/e2e-artifacts
        [--update-screenshots] [-k PATTERN] [--load N]

Exits 0 only when every case passed; the last line says how many passed and failed.
--load N runs N busy processor workers (stress-ng --cpu) beside the cases, as a machine that
compiles while the suite runs; the suite stops them itself.
"""

import os
import re
import sys


def _use_system_python():
    """The accessibility bindings come with Debian's Python; a python3 from a version manager
    earlier on PATH has no gi module, so the suite moves over to the system interpreter."""
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
        return
    except (ImportError, ValueError):
        system = "/usr/bin/python3"
        if os.environ.get("KIKRIK_E2E_SYSTEM_PYTHON") or not os.path.exists(system) or \
                os.path.realpath(sys.executable) == os.path.realpath(system):
            raise
    os.environ["KIKRIK_E2E_SYSTEM_PYTHON"] = "1"
    os.execv(system, [system, os.path.abspath(__file__), *sys.argv[1:]])


if __name__ == "__main__":
    _use_system_python()

import argparse  # noqa: E402
import shutil  # noqa: E402
import signal  # noqa: E402
import subprocess  # noqa: E402
import time  # noqa: E402
import traceback  # noqa: E402
import unittest  # noqa: E402

# The helper modules beside this file; no byte-code left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from clocktext import (C, EN_US, FI_FI, now_seconds, seconds_at, seconds_between,  # noqa: E402
                       span_text, taken_in)
from desktop import (Desktop, die_with_suite, kill_tree, load_scale, quiet_time,  # noqa: E402
                     wait_for)
import driver  # noqa: E402
from driver import (CAPTION_ARMED, CAPTION_OFF, DIALOG_TITLE, PICKER, REPEAT,  # noqa: E402
                    SOUND, TEXT, TITLE_ARMED, TITLE_OFF, Program, ini_values, read_ini)
from sound import make_tone  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCREENSHOT_DIR = os.path.join(SOURCE_DIR, "docs", "screenshots")

ALARM_TEXT = "Vstávaj, čaj je hotový! Ľúbim ťa, dážď ôsmy"
EMPTY_TEXT_WARNING = "Nezadali ste text!"
HINT_OFF = "Kikrik je vypnutý"
HINT_ARMED = "Kikrik je nastavený na "
QUIT_WHILE_ARMED = "Kikrik je aktivovaný! Chcete ukončiť aplikáciu / Windows?"
# What --version prints: any version, or exactly the build's (--version).
VERSION_LINE = re.compile(r"Kikrik \d+(\.\d+)*\n")
FIRST_START_INI = [
    ("Nastavenie", [("Time", "00:00:00"), ("Text", ""), ("Alarm", ""), ("Repeat", "")]),
    ("Stav", [("Active", "false")]),
]
# Long enough to tell a loop from a single play, short enough to keep the cases quick.
TONE_SECONDS = 1.0


class Session:
    """What every case shares: the desktop, the program under test, where to put artifacts."""
    desktop = None
    program = None
    artifacts = None
    update_screenshots = False
    tone = None
    session_manager = None  # the suite's X session manager, built with the program


SESSION = Session()


def expected_ini(time_text, text, alarm, repeat, active):
    return [
        ("Nastavenie", [("Time", time_text), ("Text", text), ("Alarm", alarm),
                        ("Repeat", repeat)]),
        ("Stav", [("Active", active)]),
    ]


class Case(unittest.TestCase):
    """The steps the cases share, each checking what a person would notice."""

    maxDiff = None

    def setUp(self):
        self.desktop = SESSION.desktop
        self.recorder = SESSION.desktop.recorder
        self.desktop.park_pointer()

    # -- setting up --------------------------------------------------------------------------

    def install(self, lang="C.UTF-8"):
        program = Program(SESSION, self.id().rsplit(".", 1)[-1], lang)
        self.addCleanup(program.cleanup)
        return program

    def other_window(self):
        """A plain window of another program, to take the focus away."""
        proc = self.desktop.spawn("xmessage", ["xmessage", "-geometry", "260x80+40+40",
                                               "-name", "e2e-other", "another program"])
        self.addCleanup(kill_tree, proc)
        wid = wait_for(lambda: self.desktop.x("xdotool", "search", "--onlyvisible",
                                              "--classname", "e2e-other", check=False).split(),
                       10, 0.1, "the other program's window")
        wid = int(wid[0])
        self.desktop.activate(wid)
        return wid

    # -- reading the window ------------------------------------------------------------------

    def wait_up(self, run):
        """Waits for the window on screen and returns what it shows; a box that comes up
        instead (an error at the start) fails the case with its text."""
        def up_or_box():
            box = run.box() if run.app() else None
            if box is not None:
                self.fail(f"a box came up at the start: {box}")
            return any(self.desktop.is_mapped(wid)
                       for wid in self.desktop.windows_of(run.pid, name="^Kikrik - "))
        wait_for(up_or_box, 15, 0.1, "the window on screen")
        return run.wait_view(lambda v: v.showing, timeout=10, what="the window to show")

    def assert_off_view(self, view):
        self.assertEqual(view.title, TITLE_OFF)
        self.assertEqual(view.toggle.name, CAPTION_OFF)
        self.assertEqual([c.name for c in view.inputs if not c.enabled], [],
                         "inputs disabled while Off")

    def assert_armed_view(self, view):
        self.assertEqual(view.title, TITLE_ARMED)
        self.assertEqual(view.toggle.name, CAPTION_ARMED)
        self.assertTrue(view.toggle.enabled)
        self.assertEqual([c.name for c in view.inputs if c.enabled], [],
                         "inputs still enabled while Armed")

    def assert_clock_is_now(self, view, style):
        shown = style.parse(view.clock)  # the format itself
        self.assertEqual(view.clock, style.clock_text(shown))
        self.assertTrue(taken_in(shown, view.taken),
                        f"the clock shows {view.clock}, read at {span_text(view.taken, style)}")

    def assert_hidden_in_tray(self, run):
        run.wait_mapped(False)
        self.assertNotIn(run.wid(), self.desktop.client_list(), "hidden window in the taskbar")
        run.wait_view(lambda v: not v.showing, what="the window to stop showing")
        self.assertEqual(len(run.tray_icons()), 1, "exactly one tray icon")

    def assert_shown(self, run):
        run.wait_mapped(True)
        wait_for(run.in_taskbar, 5, 0.1, "the window back in the taskbar")
        return run.wait_view(lambda v: v.showing, what="the window to show")

    def assert_stays(self, run, mapped, seconds=1.0):
        """Nothing changes for a while: the window stays as it is."""
        deadline = time.monotonic() + quiet_time(seconds)
        while time.monotonic() < deadline:
            self.assertEqual(run.mapped(), mapped, "the window changed its visibility")
            time.sleep(0.1)

    def screenshot(self, wid, name, publish=False):
        path = self.desktop.screenshot(wid, os.path.join(SESSION.artifacts, name))
        if publish and SESSION.update_screenshots:
            os.makedirs(SCREENSHOT_DIR, exist_ok=True)
            shutil.copyfile(path, os.path.join(SCREENSHOT_DIR, name))
        return path

    def assert_autostart_entry(self, program):
        path = program.autostart_path
        self.assertTrue(os.path.isfile(path), "no autostart entry while Armed")
        check = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True,
                               timeout=30)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""),
                         "desktop-file-validate")
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        execs = [line[len("Exec="):] for line in lines if line.startswith("Exec=")]
        self.assertEqual(len(execs), 1, lines)
        quoted = f'"{program.path}"'
        self.assertTrue(execs[0] == quoted or execs[0].startswith(quoted + " "),
                        f"Exec={execs[0]} does not start the program at {program.path}")
        self.assertIn("Type=Application", lines)

    # -- doing things ------------------------------------------------------------------------

    def press_in_window(self, run, *keys):
        run.activate()
        self.desktop.key(*keys)

    def choose_sound(self, run, path):
        run.activate()
        self.desktop.key("alt+v")
        dialog = wait_for(run.file_dialog, 10, 0.1, "the sound dialog")
        self.assertEqual(dialog.get_name(), DIALOG_TITLE)
        wait_for(lambda: self.desktop.window_name(self.desktop.active_window()) == DIALOG_TITLE,
                 5, 0.1, "the sound dialog to take the focus")
        wait_for(lambda: self.desktop.has_focus(self.desktop.active_window()), 5, 0.05,
                 "the sound dialog to have the keyboard focus")
        field = wait_for(run.file_dialog_field, 5, 0.1, "the sound dialog's file name field")
        for attempt in range(3):
            self.desktop.key("ctrl+a", "BackSpace")
            self.desktop.type(path)
            try:
                # What Return will open is what the field holds, so it is read back first.
                wait_for(lambda: driver.acc_text(field) == path, 3, 0.1,
                         f"the file name field to read {path!r}")
                break
            except TimeoutError:
                if attempt == 2:
                    raise
        self.desktop.key("Return")
        wait_for(lambda: run.file_dialog() is None, 5, 0.1, "the sound dialog to close")
        view = run.wait_view(lambda v: v.sound_field.text == os.path.basename(path),
                             what="the sound field to show the file's name")
        try:
            wait_for(lambda: not run.popup_windows(), 1, 0.1, "the dialog's pop-ups to go")
        except TimeoutError:
            pass
        leftovers = run.popup_windows()
        with self.subTest("nothing of the sound dialog stays on screen"):
            self.assertEqual(leftovers, [], "a window of the sound dialog (its completion "
                             "list) stays on screen after the dialog closed, and swallows "
                             "the next key or click")
        if leftovers:
            # Recorded above. Until the focus has been in another window and come back, the
            # window takes no keys at all; so the rest of the case can go on.
            self.other_window()
            run.activate()
            run.wait_view(lambda v: v.active, what="the window to take keys again")
        return view

    def type_text(self, run, text):
        run.activate()
        run.click_until(lambda v: v.text_field, lambda v: v.focused == TEXT,
                        "the text field to take the focus")
        # The field is read back through the accessibility bus, and on a difference emptied
        # and typed again: a letter lost on the way is the typing tool's (see
        # Desktop.add_letters), while a field that refuses the text refuses it every time,
        # so a second try hides nothing.
        for attempt in range(3):
            self.desktop.key("ctrl+a", "BackSpace")
            run.wait_view(lambda v: v.text_field.text == "", what="the text field to empty")
            self.desktop.type(text)
            try:
                return run.wait_view(lambda v: v.text_field.text == text, timeout=3,
                                     what=f"the text field to read {text!r}")
            except AssertionError:
                if attempt == 2:
                    raise

    @staticmethod
    def alarm_margin(ahead):
        """How far ahead to set an alarm that is to be armed before its second: `ahead` on an
        idle machine, more where the steps up to arming take longer. The seconds stop at 59,
        so the margin stays well inside a minute."""
        return max(ahead, min(30, round(ahead * load_scale() / 2)))

    def set_alarm_ahead(self, run, style, ahead=6):
        """Sets the picker at least `ahead` seconds past now (more on a loaded machine) as a
        person would: a double-click on the clock copies the time, then the seconds are
        raised with the Up key.

        Returns the alarm as seconds since midnight."""
        ahead = self.alarm_margin(ahead)
        # The seconds stop at 59 rather than carry into the minutes, so the alarm has to fit
        # into the current minute.
        wait_for(lambda: now_seconds() % 60 <= 59 - ahead - 4, 15, 0.1,
                 "a minute with room for the alarm")
        run.activate()
        clicked = time.time()

        def clock_of(v):
            return next(c for c in v.controls if c.name == v.clock)

        def copied(v):
            # The time of a moment between the double-click and this reading.
            picked = style.parse(v.picker.text)
            return taken_in(picked, (clicked, v.taken[1]))
        view = run.click_until(clock_of, copied, "the picker to take the clock's time",
                               repeat=2)
        start = style.parse(view.picker.text)
        self.assertEqual(view.picker.text, style.picker_text(start), "the picker's format")

        # A click on the seconds' digits puts the picker's cursor into that section.
        picker = self.find_picker(run)
        text = picker.get_text(0, -1)
        offset = text.index(style.separator, text.index(style.separator) + 1) + 2
        box = picker.get_character_extents(offset, driver.Atspi.CoordType.SCREEN)
        self.desktop.click(box.x + box.width // 2, box.y + box.height // 2)
        run.wait_view(lambda v: v.focused == PICKER, what="the picker to take the focus")
        alarm = start + ahead
        self.desktop.key(*["Up"] * ahead, delay=30)
        for attempt in range(3):
            try:
                run.wait_view(lambda v: v.picker.text == style.picker_text(alarm),
                              what=f"the picker to read {style.picker_text(alarm)}")
                break
            except AssertionError:
                # Presses that never arrived are made up for, one step each; a picker that
                # does not step by one second per press never reads the alarm.
                reached = style.parse(run.view().picker.text)
                missing = seconds_between(reached, alarm)
                if attempt == 2 or not 0 < missing < ahead:
                    raise
                self.desktop.key(*["Up"] * missing, delay=30)
        return alarm

    def find_picker(self, run):
        todo = driver.children(run.main_window())
        while todo:
            acc = todo.pop(0)
            if acc.get_name() == PICKER:
                return acc
            todo.extend(driver.children(acc))
        raise LookupError("no picker")

    def arm(self, run, alarm=None):
        run.activate()
        self.desktop.key("alt+a")
        # The title is the quickest sign of arming: the alarm must still be ahead when it
        # changes, or the case ran out of time (see alarm_margin), which says nothing about
        # the program.
        wait_for(lambda: self.desktop.window_name(run.wid()) == TITLE_ARMED, 5, 0.05,
                 "the title to say Armed")
        if alarm is not None:
            self.assertGreater(seconds_between(now_seconds(), alarm), 0,
                               "the alarm's second passed before it could be armed")
        self.assert_hidden_in_tray(run)
        view = run.wait_view(lambda v: v.title == TITLE_ARMED, what="the Armed view")
        self.assert_armed_view(view)
        self.assertEqual(self.desktop.window_name(run.wid()), TITLE_ARMED)
        return view

    def await_alarm(self, run, style, alarm):
        """Waits for the alarm's box; checks that it came at the alarm's second. Returns the
        moment (time.monotonic()) the box was seen, the window's view after it came, and the
        box; box_came keeps the span it came in (see onset_at_box).

        Each look for the box is bracketed by the wall time: the box came after the start of
        the last look that missed it and before the end of the one that found it. Not before
        the alarm's second, and not later than the second after it."""
        wait = max(0, seconds_between(now_seconds(), alarm)) + 5
        missed = [None]  # (wall, monotonic) at the start of the last look that missed it

        def look():
            wall, mono = time.time(), time.monotonic()
            box = run.box()
            if box is not None and box.labels:
                return box, time.time(), time.monotonic()
            missed[0] = (wall, mono)
            return None
        box, found, seen = wait_for(look, wait, 0.05, "the alarm's message box")
        self.assertGreaterEqual(seconds_between(alarm, seconds_at(found)), 0,
                                f"the box was there at {style.clock_text(seconds_at(found))}, "
                                f"before the alarm's second {style.clock_text(alarm)}")
        if missed[0] is not None:
            absent = seconds_at(missed[0][0])
            self.assertLessEqual(seconds_between(alarm, absent), 1,
                                 f"no box yet at {style.clock_text(absent)}, the alarm was "
                                 f"{style.clock_text(alarm)}")
        self.box_came = (missed[0][1] if missed[0] is not None else seen, seen)
        view = run.view()
        self.assert_clock_is_now(view, style)
        return seen, view, box

    def onset_at_box(self):
        """When the sound began that came with the alarm's box, or None: the box and the
        sound start together, somewhere in the span the box came in, which a loaded machine
        makes wide (each look at the window waits for the busy program)."""
        first, last = self.box_came
        return self.recorder.onset(first - 1.0, last + 2.0)

    def assert_fired(self, run, program, view, box, text):
        self.assertEqual(box.title, "Kikrik")
        self.assertEqual(box.text, text)
        self.assertEqual(box.buttons, ["OK"])
        self.assertTrue(run.mapped(), "the window is not back on screen at the alarm")
        self.assert_off_view(view)
        self.assertTrue(view.showing)
        self.assertEqual(self.desktop.window_name(run.wid()), TITLE_OFF)
        self.assertFalse(os.path.exists(program.autostart_path),
                         "the autostart entry outlived the alarm")
        self.assertEqual(ini_values(program.ini_path)["Stav/Active"], "false")

    def box_takes_keys(self, run):
        """Waits for the box on screen to have the keyboard focus, as a box that comes up
        takes it."""
        box_wid = run.box_wid()
        self.assertIsNotNone(box_wid, "the box has no window on screen")
        wait_for(lambda: self.desktop.has_focus(box_wid), 5, 0.1, "the box to have the focus")
        return box_wid

    def close_box(self, run):
        self.box_takes_keys(run)
        self.desktop.key("Return")
        run.wait_no_box()
        return time.monotonic()

    def menu_key(self, run, key):
        """Presses an item's key in the tray menu that is open. The menu takes the keyboard
        once it is on screen, and a key that a busy machine sent before that went to no
        window; so the key is pressed again for as long as the menu stays open. A menu that
        took the key closes, whether or not its item then does the right thing (which may
        open a box: so it is the menu's own windows that are watched)."""
        menu = run.popup_windows()
        self.assertNotEqual(menu, [], "no menu open")
        for attempt in range(3):
            self.desktop.key(key)
            try:
                wait_for(lambda: not any(self.desktop.is_mapped(w) for w in menu), 2, 0.05,
                         "the menu to take the key")
                return
            except TimeoutError:
                if attempt == 2:
                    raise

    def quit_with_alt_f4(self, run):
        run.activate()
        self.desktop.key("alt+F4")
        self.assertEqual(run.wait_exit(10), 0)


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

        self.choose_sound(run, SESSION.tone)
        self.type_text(run, ALARM_TEXT)
        run.click(run.view().repeat)
        run.wait_view(lambda v: v.repeat.checked, what="the repeat box to be checked")

        alarm = self.set_alarm_ahead(run, C, ahead=8)
        self.arm(run, alarm)
        self.assertEqual(run.tray_hint(), HINT_ARMED + C.picker_text(alarm))
        self.assert_autostart_entry(program)
        self.assertEqual(read_ini(program.ini_path),
                         expected_ini(C.picker_text(alarm), ALARM_TEXT, SESSION.tone, "true",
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
                         expected_ini(C.picker_text(alarm), ALARM_TEXT, SESSION.tone, "true",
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
        program.write_ini(C.picker_text(alarm), text, SESSION.tone, "true", "true")
        run = program.start()
        view = self.wait_up(run)
        self.assert_armed_view(view)
        self.assertEqual(self.desktop.window_name(run.wid()), TITLE_ARMED)
        self.assertEqual(view.picker.text, C.picker_text(alarm))
        self.assertEqual(view.text_field.text, text)
        self.assertEqual(view.sound_field.text, os.path.basename(SESSION.tone))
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
                         expected_ini(C.picker_text(alarm), text, SESSION.tone, "true", "false"))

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
        self.assertTrue(VERSION_LINE.fullmatch(run.output()), run.output())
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
        self.assertEqual(os.listdir(program.folder), ["kikrik"])

        run = program.start(wrapper=self.WRAPPER + [program.folder])
        view = self.wait_up(run)
        self.assert_off_view(view)
        fallback = os.path.join(program.config, "Kikrik", "Data.ini")
        self.assertEqual(read_ini(fallback), FIRST_START_INI)
        self.type_text(run, ALARM_TEXT)
        self.quit_with_alt_f4(run)
        self.assertEqual(read_ini(fallback), expected_ini("00:00:00", ALARM_TEXT, "", "false",
                                                          "false"))
        self.assertEqual(os.listdir(program.folder), ["kikrik"])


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
        program.write_ini(C.picker_text(alarm), ALARM_TEXT, SESSION.tone, "false", "true")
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
                         expected_ini(C.picker_text(alarm), ALARM_TEXT, SESSION.tone, "false",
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
        program.write_ini(style.picker_text(earlier), "", SESSION.tone, "false", "false")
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
                         expected_ini(style.picker_text(alarm), ALARM_TEXT, SESSION.tone,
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


def start_load(workers, artifacts):
    """Busy processor workers for a loaded run. stress-ng's own timeout bounds them should
    the suite be killed outright; the parent-death signal ends them sooner."""
    if not shutil.which("stress-ng"):
        raise SystemExit("--load needs stress-ng (./setup.sh test installs it)")
    log = open(os.path.join(artifacts, "load-stress-ng.log"), "ab")
    try:
        return subprocess.Popen(["stress-ng", "--cpu", str(workers), "--timeout", "1800s"],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True, preexec_fn=die_with_suite)
    finally:
        log.close()


import cases_timezone  # noqa: E402
import cases_tray_session  # noqa: E402
import cases_kills  # noqa: E402
import cases_qt_words  # noqa: E402

CASES = [TypicalAlarm, Keyboard, StartStates, ReadOnlyFolder, Tray, ClosingWhileArmed, SecondStart,
         Locales] + cases_tray_session.cases(sys.modules[__name__])
CASES += cases_timezone.cases(sys.modules[__name__])
CASES += cases_qt_words.cases(sys.modules[__name__])
CASES += cases_kills.cases(sys.modules[__name__])


class Result(unittest.TextTestResult):
    """Saves the whole screen the moment a case goes wrong, while its program still runs."""

    def _snapshot(self, test):
        desktop = SESSION.desktop
        if not desktop:
            return
        name = test.id().rsplit(".", 1)[-1]
        try:
            desktop.x("import", "-silent", "-window", "root",
                      os.path.join(SESSION.artifacts, f"FAILED-{name}.png"), timeout=30)
        except Exception:  # a broken screen must not hide the failure itself
            traceback.print_exc()

    def addFailure(self, test, err):
        self._snapshot(test)
        super().addFailure(test, err)

    def addError(self, test, err):
        self._snapshot(test)
        super().addError(test, err)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the kikrik executable to test")
    parser.add_argument("--artifacts", required=True, help="folder for logs and screenshots")
    parser.add_argument("--version", help="the version the build reports (ctest passes it)")
    parser.add_argument("--banner", help="the version banner the window shows (ctest passes it)")
    parser.add_argument("--session-manager", help="the suite's X session manager executable")
    parser.add_argument("--update-screenshots", action="store_true",
                        help="also write docs/screenshots/off.png and armed.png")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        help="run only cases whose name contains this")
    parser.add_argument("--load", type=int, default=0, metavar="N",
                        help="keep N processor workers busy beside the suite (stress-ng)")
    args = parser.parse_args()

    SESSION.program = os.path.abspath(args.program)
    SESSION.artifacts = os.path.abspath(args.artifacts)
    SESSION.update_screenshots = args.update_screenshots
    global VERSION_LINE
    if args.version:
        VERSION_LINE = re.compile(re.escape(f"Kikrik {args.version}\n"))
    if args.banner:
        driver.BANNER = re.compile(re.escape(args.banner))
    SESSION.session_manager = args.session_manager and os.path.abspath(args.session_manager)
    if not os.access(SESSION.program, os.X_OK):
        print(f"not an executable program: {SESSION.program}", file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    shutil.rmtree(SESSION.artifacts, ignore_errors=True)
    os.makedirs(SESSION.artifacts)

    # A timeout's SIGTERM must still tear the desktop down.
    def interrupted(signum, frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [f"*{p}*" for p in args.patterns]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in CASES)

    load = start_load(args.load, SESSION.artifacts) if args.load > 0 else None
    started = time.monotonic()
    result = None
    try:
        with Desktop(SESSION.artifacts) as desktop:
            SESSION.desktop = desktop
            # The accessibility library finds its bus through the session bus of this
            # process's environment, at its first call.
            for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
                os.environ[name] = desktop.env[name]
            # A blank in the path, as in many a user's folder names.
            sounds = os.path.join(desktop.root, "sounds")
            os.makedirs(sounds)
            SESSION.tone = make_tone(os.path.join(sounds, "tone 1s.wav"), TONE_SECONDS)
            runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2,
                                             resultclass=Result)
            result = runner.run(suite)
    except KeyboardInterrupt as e:
        print(f"interrupted: {e}", file=sys.stderr)
    except Exception:
        traceback.print_exc()
    finally:
        SESSION.desktop = None
        if load is not None:
            kill_tree(load)

    total = suite.countTestCases()
    if result is None:
        passed, failed, skipped = 0, total, 0
    else:
        # A case counts once, however many of its checks failed.
        def case_id(test):
            return getattr(test, "test_case", test).id()
        failed_ids = {case_id(t) for t, _ in result.failures + result.errors}
        failed_ids |= {case_id(t) for t in result.unexpectedSuccesses}
        skipped = len({case_id(t) for t, _ in result.skipped} - failed_ids)
        failed = len(failed_ids)
        passed = result.testsRun - failed - skipped
        failed += total - result.testsRun  # cases that never ran because of an interruption
    print(f"e2e took {time.monotonic() - started:.0f} s"
          + (f" beside {args.load} busy workers" if load is not None else "")
          + f"; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors,"
          f" deadlines x{load_scale():.1f}; artifacts in {SESSION.artifacts}")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
