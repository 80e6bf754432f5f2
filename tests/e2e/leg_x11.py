"""The X11 leg of the end-to-end suite: the real program on a private X desktop with a
window manager, a tray, a sound server and the accessibility bus (desktop.py), driven with
the keyboard and the mouse. Holds the session the leg's cases share, their base class `Case`
with the steps they share, and the texts they check.
"""

import contextlib
import os
import shutil
import subprocess
import time
import unittest

from desktops.clocktext import now_seconds, seconds_at, seconds_between, span_text, taken_in
from desktops.desktop import Desktop, kill_tree, load_scale, quiet_time, wait_for
import driver
from driver import CAPTION_ARMED, CAPTION_OFF, DIALOG_TITLE, PICKER, TEXT, TITLE_ARMED, \
    TITLE_OFF, Program, ini_values
from desktops.sound import make_tone

ALARM_TEXT = "Vstávaj, čaj je hotový! Ľúbim ťa, dážď ôsmy"
EMPTY_TEXT_WARNING = "Nezadali ste text!"
NO_SOUND_WARNING = ("Nedá sa otvoriť zvukový server ani zvukové zariadenie. Kým sa niektoré "
                    "neotvorí, budík zazvoní bez zvuku.")
HINT_OFF = "Kikrik je vypnutý"
HINT_ARMED = "Kikrik je nastavený na "
QUIT_WHILE_ARMED = "Kikrik je aktivovaný! Chcete ukončiť aplikáciu / Windows?"
FIRST_START_INI = [
    ("Nastavenie", [("Time", "00:00:00"), ("Text", ""), ("Alarm", ""), ("Repeat", "")]),
    ("Stav", [("Active", "false")]),
]
# Long enough to tell a loop from a single play, short enough to keep the cases quick.
TONE_SECONDS = 1.0


def expected_ini(time_text, text, alarm, repeat, active):
    return [
        ("Nastavenie", [("Time", time_text), ("Text", text), ("Alarm", alarm),
                        ("Repeat", repeat)]),
        ("Stav", [("Active", active)]),
    ]


class Case(unittest.TestCase):
    """The steps the cases share, each checking what a person would notice."""

    maxDiff = None

    session = None  # the leg's X11Session, which the runner hands every case class

    def setUp(self):
        self.desktop = self.session.desktop
        self.recorder = self.session.desktop.recorder
        self.desktop.park_pointer()

    @property
    def tone(self):
        """The sound file the cases choose: a tone of TONE_SECONDS."""
        return self.session.tone

    def failure_screen(self):
        """Where the whole screen goes when the case fails: the desktop and a folder."""
        return self.session.desktop, self.session.artifacts

    # -- setting up --------------------------------------------------------------------------

    def install(self, lang="C.UTF-8"):
        program = Program(self.session, self.id().rsplit(".", 1)[-1], lang,
                          banner=self.session.config.banner)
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
        config = self.session.config
        path = self.desktop.screenshot(wid, os.path.join(config.artifacts, name))
        if publish and config.update_screenshots:
            os.makedirs(config.screenshot_dir, exist_ok=True)
            shutil.copyfile(path, os.path.join(config.screenshot_dir, name))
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

    @staticmethod
    def sound_server_threads(run):
        """The threads of the running program that talk to the sound server (libpulse's)."""
        names = []
        for task in os.listdir(f"/proc/{run.pid}/task"):
            try:
                with open(f"/proc/{run.pid}/task/{task}/comm") as f:
                    names.append(f.read().strip())
            except OSError:
                pass  # a thread that ended meanwhile
        return [n for n in names if n == "threaded-ml"]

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


class X11Session:
    """What every case of the leg shares: the configuration, the desktop, the tone the
    alarms play."""

    def __init__(self, config, desktop):
        self.config = config
        self.desktop = desktop
        self.artifacts = config.artifacts
        self.program = config.program
        self.tone = None
        self.writes_per_save = None  # how many writes one save of the settings makes

    def notes(self):
        return []


@contextlib.contextmanager
def open_session(config, matrix):
    with Desktop(config.artifacts) as desktop:
        session = X11Session(config, desktop)
        # The accessibility library finds its bus through the session bus of this process's
        # environment, at its first call.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            os.environ[name] = desktop.env[name]
        # A blank in the path, as in many a user's folder names.
        sounds = os.path.join(desktop.root, "sounds")
        os.makedirs(sounds)
        session.tone = make_tone(os.path.join(sounds, "tone 1s.wav"), TONE_SECONDS)
        yield session
