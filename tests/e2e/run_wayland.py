#!/usr/bin/env python3
"""End-to-end cases in Wayland sessions: the real program on headless compositors (sway with
its tray, mutter without one), through Xwayland as it chooses by itself and, where the
compositor's state can be read, on native Wayland.

    python3 tests/e2e/run_wayland.py --program build/app/kikrik --artifacts DIR [-k PATTERN]

A compositor that cannot start on the machine skips its cases with the reason; everything
else must pass. The last lines give the measured matrix and how many cases passed.
"""

import argparse
import os
import shutil
import signal
import sys
import time
import traceback
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from clocktext import C, now_seconds  # noqa: E402
from desktop import kill_tree, wait_for  # noqa: E402
from wayland import CompositorUnavailable, Mutter, Sway, SwayWithoutTray  # noqa: E402

TITLE_OFF = "Kikrik - vypnutý"
TITLE_ARMED = "Kikrik - zapnutý"
ALARM_TEXT = "Vstávaj!"


class Session:
    program = None
    artifacts = None
    compositors = {}  # class -> running compositor, or the reason it could not start
    matrix = {}       # (compositor, platform) -> {column: measured value}


SESSION = Session()


def compositor(cls):
    """One running compositor of each kind for all cases, started on first use."""
    if cls not in SESSION.compositors:
        instance = cls(SESSION.artifacts)
        try:
            instance.__enter__()
            SESSION.compositors[cls] = instance
        except CompositorUnavailable as e:
            SESSION.compositors[cls] = str(e)
    return SESSION.compositors[cls]


class WaylandCase(unittest.TestCase):
    """The cases, run for one compositor and one platform choice by each subclass."""

    COMPOSITOR = None
    PLATFORM = None  # None: the program's own choice
    KIND = None      # what the compositor must report the window as: "xwayland" or "wayland"
    ON_TOP = False   # whether the compositor keeps the window above others

    @classmethod
    def label(cls):
        return (cls.COMPOSITOR.name, cls.PLATFORM or "default")

    def setUp(self):
        found = compositor(self.COMPOSITOR)
        if isinstance(found, str):
            self.skipTest(f"{self.COMPOSITOR.name} cannot start here: {found}")
        self.wm = found
        self.runs = []
        name = self.id().rsplit(".", 1)[-1]
        self.folder = self.wm.private_dir(f"{type(self).__name__}-{name}", 0o755)
        self.program = os.path.join(self.folder, "kikrik")
        shutil.copy2(SESSION.program, self.program)
        self.log_name = f"{self.wm.name}-{type(self).__name__}-{name}"
        self.addCleanup(self._stop_runs)

    def record(self, column, value):
        SESSION.matrix.setdefault(self.label(), {})[column] = value

    # -- the program -------------------------------------------------------------------------

    def write_ini(self, time_text, text, active):
        path = os.path.join(self.folder, "Data.ini")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"[Nastavenie]\nTime={time_text}\nText={text}\nAlarm=\nRepeat=false\n"
                    f"[Stav]\nActive={active}\n")
        if self.wm.user:
            os.chown(path, *self.wm.user)

    def start(self, extra_env=None):
        env = self.wm.program_env(self.PLATFORM)
        env["HOME"] = self.folder
        env["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        env.update(extra_env or {})
        proc = self.wm.spawn(f"{self.log_name}-run{len(self.runs) + 1}", [self.program], env=env)
        self.runs.append(proc)
        return proc

    def _stop_runs(self):
        for proc in self.runs:
            kill_tree(proc, grace=1.0)

    def second_start(self, extra_env=None):
        second = self.start(extra_env)
        try:
            self.assertEqual(second.wait(timeout=15), 0, "the second start did not end with 0")
        except Exception:
            kill_tree(second)
            raise

    def window(self, pid, title=None):
        for w in self.wm.windows():
            if w["pid"] == pid and (w["name"].startswith("Kikrik - ") if title is None
                                    else w["name"] == title):
                return w
        return None

    def wait_window(self, proc, title=None, timeout=20):
        def shown():
            if proc.poll() is not None:
                self.fail(f"the program exited with {proc.returncode}")
            return self.window(proc.pid, title)
        return wait_for(shown, timeout, 0.1, f"the window {title or ''} on screen")

    def has_focus(self, pid):
        window = self.window(pid)
        return window is not None and window["focused"]

    def assert_above(self, upper, lower, message):
        self.assertGreater(upper["order"], lower["order"], message)

    # -- the cases ---------------------------------------------------------------------------

    def test_start_shows_the_window(self):
        run = self.start()
        main = self.wait_window(run, TITLE_OFF)
        self.assertEqual(main["kind"], self.KIND, "the program chose another window system")
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the new window's focus")

        other = self.wm.other_window()
        self.addCleanup(kill_tree, other)
        main = self.window(run.pid)
        below = next(w for w in self.wm.windows() if w["pid"] == other.pid)
        on_top = main["order"] > below["order"]
        self.record("on top", on_top)
        if self.ON_TOP:
            self.assertTrue(on_top, "another window with the focus covers the window")
            self.assertTrue(main.get("above", True), "the window asks for no above state")

    def test_alarm_over_another_window(self):
        alarm = (now_seconds() + 8) % 86400
        self.write_ini(C.picker_text(alarm), ALARM_TEXT, "true")
        run = self.start()
        self.wait_window(run, TITLE_ARMED)
        other = self.wm.other_window()
        self.addCleanup(kill_tree, other)

        box = self.wait_window(run, "Kikrik", timeout=20)
        box = wait_for(lambda: (b := self.window(run.pid, "Kikrik")) and b["focused"] and b,
                       10, 0.1, "the alarm's box to take the focus")
        windows = self.wm.windows()
        main = self.window(run.pid, TITLE_OFF)
        self.assertIsNotNone(main, "the main window is not on screen with the Off title")
        theirs = next(w for w in windows if w["pid"] == other.pid)
        self.assert_above(box, theirs, "the box opened under the other window")
        self.record("box focused", True)
        # Given a moment to come up, where the compositor raises it at all.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            main = self.window(run.pid, TITLE_OFF)
            theirs = next(w for w in self.wm.windows() if w["pid"] == other.pid)
            if main["order"] > theirs["order"]:
                break
            time.sleep(0.1)
        self.record("raised at alarm", main["order"] > theirs["order"])
        if self.ON_TOP:
            self.assert_above(main, theirs, "the main window stays under the other window")

    def test_second_start_while_another_window_has_the_focus(self):
        run = self.start()
        self.wait_window(run, TITLE_OFF)
        other = self.wm.other_window()
        self.addCleanup(kill_tree, other)
        self.assertFalse(self.has_focus(run.pid), "the other window did not take the focus")

        # As a launcher starts a program: with a token from the compositor on Wayland, with a
        # startup id on X11.
        extra = {"DESKTOP_STARTUP_ID": f"e2e-launcher/kikrik/{run.pid}_TIME0"}
        if self.KIND == "wayland":
            extra["XDG_ACTIVATION_TOKEN"] = self.wm.activation_token()
        self.second_start(extra)
        if self.KIND == "xwayland" and hasattr(self.wm, "startup_id"):
            wait_for(lambda: self.wm.startup_id(self.window(run.pid)["wid"]) ==
                     extra["DESKTOP_STARTUP_ID"], 10, 0.1, "the window to take the launcher's id")
        outcome = wait_for(lambda: (w := self.window(run.pid)) and (
            "forward" if w["focused"] else "urgent" if w["urgent"] else None),
            10, 0.1, "the window to come forward or ask for attention")
        self.record("second start", outcome)

    def test_arming_hides_into_the_tray(self):
        self.write_ini("12:00:00", ALARM_TEXT, "false")
        run = self.start()
        main = self.wait_window(run, TITLE_OFF)
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(main["kind"], "alt+a")
        if self.wm.has_tray:
            wait_for(lambda: self.window(run.pid) is None, 10, 0.1, "the window to hide")
            names = self.wm.bus_name_of(run.pid)
            items = wait_for(lambda: [i for i in self.wm.tray_items()
                                      if i.split("/")[0] in names], 10, 0.1,
                             "the program's item in the tray")
            self.assertEqual(len(items), 1, items)
            self.record("arm", "tray")
            # Hidden in the tray, a second start leaves it there.
            self.second_start()
            deadline = time.monotonic() + 1.5
            while time.monotonic() < deadline:
                self.assertIsNone(self.window(run.pid), "a second start showed the window")
                time.sleep(0.1)
        else:
            self.assert_never_lost(run, "arm")

    def assert_never_lost(self, run, column):
        """Without a tray host the window never hides: minimized with its entry in the task
        list, or, where the compositor has no minimize, still on screen, where a second start
        reaches it."""
        def settled():
            if self.wm.minimized(run.pid):
                return "minimized"
            window = self.window(run.pid)
            return "stays on screen" if window else None
        # The compositor's answer to the minimize request takes a moment, if it comes at all.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and not self.wm.minimized(run.pid):
            time.sleep(0.1)
        outcome = wait_for(settled, 10, 0.1, "the window minimized or on screen")
        self.record(column, outcome)
        if outcome == "stays on screen":
            other = self.wm.other_window()
            self.addCleanup(kill_tree, other)
            extra = {"XDG_ACTIVATION_TOKEN": self.wm.activation_token()} \
                if self.KIND == "wayland" else {}
            self.second_start(extra)
            wait_for(lambda: (w := self.window(run.pid)) and (w["focused"] or w["urgent"]),
                     10, 0.1, "the window to come forward or ask for attention")

    def test_escape_without_a_tray(self):
        if self.wm.has_tray:
            self.skipTest(f"{self.wm.name} has a tray; Esc hides into it as arming does")
        run = self.start()
        main = self.wait_window(run, TITLE_OFF)
        wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the window's focus")
        self.wm.key(main["kind"], "Escape")
        self.assert_never_lost(run, "Esc")


class SwayDefault(WaylandCase):
    COMPOSITOR = Sway
    PLATFORM = None
    KIND = "xwayland"


class SwayNative(WaylandCase):
    COMPOSITOR = Sway
    PLATFORM = "wayland"
    KIND = "wayland"


class SwayWithoutTrayDefault(WaylandCase):
    COMPOSITOR = SwayWithoutTray
    PLATFORM = None
    KIND = "xwayland"


class SwayWithoutTrayNative(WaylandCase):
    COMPOSITOR = SwayWithoutTray
    PLATFORM = "wayland"
    KIND = "wayland"


class MutterDefault(WaylandCase):
    COMPOSITOR = Mutter
    PLATFORM = None
    KIND = "xwayland"
    ON_TOP = True


CASES = [SwayDefault, SwayNative, SwayWithoutTrayDefault, SwayWithoutTrayNative, MutterDefault]
COLUMNS = ["on top", "raised at alarm", "box focused", "second start", "arm", "Esc"]


def print_matrix(out):
    out.write("| compositor | platform | " + " | ".join(COLUMNS) + " |\n")
    out.write("|---|---|" + "---|" * len(COLUMNS) + "\n")
    for (name, platform), values in sorted(SESSION.matrix.items()):
        cells = []
        for column in COLUMNS:
            value = values.get(column, "–")
            cells.append({True: "yes", False: "no"}.get(value, value))
        out.write(f"| {name} | {platform} | " + " | ".join(str(c) for c in cells) + " |\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("-k", dest="patterns", action="append", default=[])
    args = parser.parse_args()
    SESSION.program = os.path.abspath(args.program)
    SESSION.artifacts = os.path.abspath(args.artifacts)
    shutil.rmtree(SESSION.artifacts, ignore_errors=True)
    os.makedirs(SESSION.artifacts)
    os.chmod(SESSION.artifacts, 0o755)

    def interrupted(signum, frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    loader = unittest.TestLoader()
    if args.patterns:
        loader.testNamePatterns = [f"*{p}*" for p in args.patterns]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in CASES)
    result = None
    try:
        result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    except KeyboardInterrupt as e:
        print(f"interrupted: {e}", file=sys.stderr)
    except Exception:
        traceback.print_exc()
    finally:
        for running in SESSION.compositors.values():
            if not isinstance(running, str):
                running.__exit__(None, None, None)

    print_matrix(sys.stdout)
    with open(os.path.join(SESSION.artifacts, "matrix.md"), "w") as f:
        print_matrix(f)
    for cls, running in SESSION.compositors.items():
        if isinstance(running, str):
            print(f"{cls.name} skipped: {running}")
    total = suite.countTestCases()
    if result is None:
        print(f"0 passed, {total} failed")
        return 1
    failed = len(result.failures) + len(result.errors)
    skipped = len(result.skipped)
    passed = result.testsRun - failed - skipped
    failed += total - result.testsRun
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    if failed:
        return 1
    # Nothing could run at all: the whole leg counts as skipped, not as passed.
    return 77 if passed == 0 and skipped else 0


if __name__ == "__main__":
    sys.exit(main())
