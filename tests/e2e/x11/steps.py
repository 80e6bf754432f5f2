"""The steps the X11 cases share, each checking what a person would notice. A case gets them
as the `kikrik` fixture (conftest.py beside this file): a fresh program in a fresh folder
each time it calls install(), all of it stopped and removed after the case.
"""

import os
import shutil
import subprocess
import time

from desktops.clocktext import now_seconds, seconds_at, seconds_between, span_text, taken_in
from desktops.desktop import holds, kill_tree, load_scale, stays, wait_for
from desktops.words import BOX_TITLE, CAPTION_ARMED, CAPTION_OFF, DIALOG_TITLE, \
    PICKER, TEXT, TITLE_ARMED, TITLE_OFF
import driver
from driver import Program, ini_values

ALARM_TEXT = "Vstávaj, čaj je hotový! Ľúbim ťa, dážď ôsmy"
# Long enough to tell a loop from a single play, short enough to keep the cases quick.
TONE_SECONDS = 1.0


def expected_ini(time_text, text, alarm, repeat, active):
    return [
        ("Nastavenie", [("Time", time_text), ("Text", text), ("Alarm", alarm),
                        ("Repeat", repeat)]),
        ("Stav", [("Active", active)]),
    ]


def alarm_margin(ahead):
    """How far ahead to set an alarm that is to be armed before its second: `ahead` on an
    idle machine, more where the steps up to arming take longer. The seconds stop at 59, so
    the margin stays well inside a minute."""
    return max(ahead, min(30, round(ahead * load_scale() / 2)))


def two_hours_ahead():
    """An alarm that does not ring while a case runs."""
    return (now_seconds() + 2 * 3600) % 86400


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


# The program's own account of trays and the session, in its run's log.
LOG_RULES = "kikrik.tray.debug=true;kikrik.session.debug=true"


def install_logged(kikrik):
    program = kikrik.install()
    program.env["QT_LOGGING_RULES"] = LOG_RULES
    return program


class Kikrik:
    """One case's programs on the worker's X desktop, and the steps that drive them."""

    def __init__(self, config, desktop, tone, name):
        self.config = config
        self.desktop = desktop
        self.recorder = desktop.recorder
        self.tone = tone
        self.name = name
        # What driver.Program takes from its session.
        self.program = config.program
        self.artifacts = desktop.log_dir
        self.installed = 0
        self.box_came = None
        self._cleanups = []

    def add_cleanup(self, undo, *args):
        self._cleanups.append((undo, args))

    def cleanup(self):
        """Undoes everything the case set up, the last first; every undo runs, and the first
        that failed is raised after them."""
        failed = None
        while self._cleanups:
            undo, args = self._cleanups.pop()
            try:
                undo(*args)
            except Exception as e:
                failed = failed or e
        if failed is not None:
            raise failed

    # -- setting up --------------------------------------------------------------------------

    def install(self, lang="C.UTF-8"):
        self.installed += 1
        name = self.name if self.installed == 1 else f"{self.name}-{self.installed}"
        program = Program(self, name, lang, banner=self.config.banner)
        self.add_cleanup(program.cleanup)
        return program

    def other_window(self):
        """A plain window of another program, to take the focus away."""
        proc, wid = self.desktop.other_window()
        self.add_cleanup(kill_tree, proc)
        return wid

    # -- reading the window ------------------------------------------------------------------

    def wait_up(self, run):
        """Waits for the window on screen and returns what it shows; a box that comes up
        instead (an error at the start) fails the case with its text."""
        def up_or_box():
            box = run.box() if run.app() else None
            assert box is None, f"a box came up at the start: {box}"
            return any(self.desktop.is_mapped(wid)
                       for wid in self.desktop.windows_of(run.pid, name="^Kikrik - "))
        wait_for(up_or_box, 15, 0.1, "the window on screen")
        return run.wait_view(lambda v: v.showing, timeout=10, what="the window to show")

    @staticmethod
    def assert_off_view(view):
        assert view.title == TITLE_OFF
        assert view.toggle.name == CAPTION_OFF
        assert [c.name for c in view.inputs if not c.enabled] == [], "inputs disabled while Off"

    @staticmethod
    def assert_armed_view(view):
        assert view.title == TITLE_ARMED
        assert view.toggle.name == CAPTION_ARMED
        assert view.toggle.enabled
        assert [c.name for c in view.inputs if c.enabled] == [], \
            "inputs still enabled while Armed"

    @staticmethod
    def assert_clock_is_now(view, style):
        shown = style.parse(view.clock)  # the format itself
        assert view.clock == style.clock_text(shown)
        assert taken_in(shown, view.taken), \
            f"the clock shows {view.clock}, read at {span_text(view.taken, style)}"

    def assert_hidden_in_tray(self, run):
        run.wait_mapped(False)
        assert run.wid() not in self.desktop.client_list(), "hidden window in the taskbar"
        run.wait_view(lambda v: not v.showing, what="the window to stop showing")
        assert len(run.tray_icons()) == 1, "exactly one tray icon"

    def assert_shown(self, run):
        run.wait_mapped(True)
        wait_for(run.in_taskbar, 5, 0.1, "the window back in the taskbar")
        return run.wait_view(lambda v: v.showing, what="the window to show")

    @staticmethod
    def assert_stays(run, mapped, seconds=1.0):
        """Nothing changes for a while: the window stays as it is."""
        stays(lambda: run.mapped() == mapped, seconds, "the window changed its visibility", 0.1)

    def screenshot(self, wid, name, publish=False):
        config = self.config
        path = self.desktop.screenshot(wid, os.path.join(self.artifacts, name))
        if publish and config.update_screenshots:
            os.makedirs(config.screenshot_dir, exist_ok=True)
            shutil.copyfile(path, os.path.join(config.screenshot_dir, name))
        return path

    @staticmethod
    def assert_autostart_entry(program):
        path = program.autostart_path
        assert os.path.isfile(path), "no autostart entry while Armed"
        check = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True,
                               timeout=30)
        assert (check.returncode, check.stdout + check.stderr) == (0, ""), \
            "desktop-file-validate"
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        assert lines[0] == "[Desktop Entry]"
        execs = [line[len("Exec="):] for line in lines if line.startswith("Exec=")]
        assert len(execs) == 1, lines
        quoted = f'"{program.path}"'
        assert execs[0] == quoted or execs[0].startswith(quoted + " "), \
            f"Exec={execs[0]} does not start the program at {program.path}"
        assert "Type=Application" in lines

    # -- doing things ------------------------------------------------------------------------

    def press_in_window(self, run, *keys):
        run.activate()
        self.desktop.key(*keys)

    def choose_sound(self, run, path):
        run.activate()
        self.desktop.key("alt+v")
        dialog = wait_for(run.file_dialog, 10, 0.1, "the sound dialog")
        assert dialog.get_name() == DIALOG_TITLE
        wait_for(lambda: self.desktop.window_name(self.desktop.active_window()) == DIALOG_TITLE,
                 5, 0.1, "the sound dialog to take the focus")
        wait_for(lambda: self.desktop.has_focus(self.desktop.active_window()), 5, 0.05,
                 "the sound dialog to have the keyboard focus")
        field = wait_for(run.file_dialog_field, 5, 0.1, "the sound dialog's file name field")
        for attempt in range(3):
            self.desktop.key("ctrl+a", "BackSpace")
            self.desktop.type(path)
            # What Return will open is what the field holds, so it is read back first.
            if holds(lambda: driver.acc_text(field) == path, 3, 0.1):
                break
            assert attempt < 2, f"the file name field does not read {path!r}: " \
                                f"{driver.acc_text(field)!r}"
        self.desktop.key("Return")
        wait_for(lambda: run.file_dialog() is None, 5, 0.1, "the sound dialog to close")
        view = run.wait_view(lambda v: v.sound_field.text == os.path.basename(path),
                             what="the sound field to show the file's name")
        holds(lambda: not run.popup_windows(), 1, 0.1)
        assert run.popup_windows() == [], \
            "a window of the sound dialog (its completion list) stays on screen after the " \
            "dialog closed, and swallows the next key or click"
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

    def set_alarm_ahead(self, run, style, ahead=6):
        """Sets the picker at least `ahead` seconds past now (more on a loaded machine) as a
        person would: a double-click on the clock copies the time, then the seconds are
        raised with the Up key.

        Returns the alarm as seconds since midnight."""
        ahead = alarm_margin(ahead)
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
        assert view.picker.text == style.picker_text(start), "the picker's format"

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

    @staticmethod
    def find_picker(run):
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
            assert seconds_between(now_seconds(), alarm) > 0, \
                "the alarm's second passed before it could be armed"
        self.assert_hidden_in_tray(run)
        view = run.wait_view(lambda v: v.title == TITLE_ARMED, what="the Armed view")
        self.assert_armed_view(view)
        assert self.desktop.window_name(run.wid()) == TITLE_ARMED
        return view

    def arm_ahead(self, run, style, ahead=8, text=ALARM_TEXT, sound=None, repeat=False):
        """Chooses the sound (when given), types the text, checks the repeat box (when
        asked), sets the alarm `ahead` and arms it; returns the alarm."""
        if sound:
            self.choose_sound(run, sound)
        self.type_text(run, text)
        if repeat:
            run.click(run.view().repeat)
            run.wait_view(lambda v: v.repeat.checked, what="the repeat box to be checked")
        return self.set_alarm_ahead(run, style, ahead=ahead)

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
        assert seconds_between(alarm, seconds_at(found)) >= 0, \
            f"the box was there at {style.clock_text(seconds_at(found))}, before the " \
            f"alarm's second {style.clock_text(alarm)}"
        if missed[0] is not None:
            absent = seconds_at(missed[0][0])
            assert seconds_between(alarm, absent) <= 1, \
                f"no box yet at {style.clock_text(absent)}, the alarm was " \
                f"{style.clock_text(alarm)}"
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
        assert box.title == BOX_TITLE
        assert box.text == text
        assert box.buttons == ["OK"]
        assert run.mapped(), "the window is not back on screen at the alarm"
        self.assert_off_view(view)
        assert view.showing
        assert self.desktop.window_name(run.wid()) == TITLE_OFF
        assert not os.path.exists(program.autostart_path), \
            "the autostart entry outlived the alarm"
        assert ini_values(program.ini_path)["Stav/Active"] == "false"

    def box_takes_keys(self, run):
        """Waits for the box on screen to have the keyboard focus, as a box that comes up
        takes it."""
        box_wid = run.box_wid()
        assert box_wid is not None, "the box has no window on screen"
        wait_for(lambda: self.desktop.has_focus(box_wid), 5, 0.1, "the box to have the focus")
        return box_wid

    def close_box(self, run):
        self.box_takes_keys(run)
        self.desktop.key("Return")
        run.wait_no_box()
        return time.monotonic()

    @staticmethod
    def tray_menu(run, timeout=3):
        return wait_for(run.popup_windows, timeout, 0.05, "the tray menu")

    def menu_key(self, run, key):
        """Presses an item's key in the tray menu that is open. The menu takes the keyboard
        once it is on screen, and a key that a busy machine sent before that went to no
        window; so the key is pressed again for as long as the menu stays open. A menu that
        took the key closes, whether or not its item then does the right thing (which may
        open a box: so it is the menu's own windows that are watched)."""
        menu = run.popup_windows()
        assert menu != [], "no menu open"
        for attempt in range(3):
            self.desktop.key(key)
            if holds(lambda: not any(self.desktop.is_mapped(w) for w in menu), 2, 0.05):
                return
        raise AssertionError(f"the tray menu took none of three presses of {key}")

    def quit_with_alt_f4(self, run):
        run.activate()
        self.desktop.key("alt+F4")
        assert run.wait_exit(10) == 0
