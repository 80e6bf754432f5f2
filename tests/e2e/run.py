#!/usr/bin/env python3
"""End-to-end cases: the real program on private desktops, driven as a person would. One leg
runs per call:

- x11: a private X desktop with a window manager, a tray, a sound server and the
  accessibility bus, driven with the keyboard and the mouse;
- wayland: headless compositors (sway with its tray, sway without one, sway with waybar,
  mutter without one, kwin_wayland with plasmashell), through Xwayland as the program chooses
  by itself and, where the compositor's state can be read, on native Wayland;
- panels: the real panels people run (xfce4-panel, lxqt-panel, gtk-sni-tray, tint2, GNOME
  Shell, plasmashell), each on a private X desktop of its own, driven with the pointer;
- windows: Kikrik.exe from the package for Windows (--program is the zip) under Wine on a
  private X desktop.

    python3 tests/e2e/run.py --leg x11 --program build/app/kikrik --artifacts DIR
        [--update-screenshots] [-k PATTERN] [--load N]

A desktop that cannot start on the machine skips its cases with the reason; everything else
must pass. The last lines give what the leg measured (a table per desktop kind, also in
DIR/matrix.md) and how many cases passed, failed and were skipped. Exits 0 when every case
that ran passed, 77 when nothing could run at all, 1 otherwise. --load N runs N busy
processor workers (stress-ng --cpu) beside the cases, as a machine that compiles while the
suite runs; the suite stops them itself.
"""

import os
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
import importlib  # noqa: E402
import re  # noqa: E402
import shutil  # noqa: E402
import signal  # noqa: E402
import subprocess  # noqa: E402
import time  # noqa: E402
import traceback  # noqa: E402
import unittest  # noqa: E402

# The helper modules beside this file; no byte-code left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktops.desktop import die_with_suite, kill_tree, load_scale  # noqa: E402

# Each leg: the module that opens its session, and the modules whose CASES it runs.
LEGS = {
    "x11": ("leg_x11", ["cases_x11", "cases_tray_session", "cases_timezone", "cases_qt_words",
                        "cases_kills"]),
    "wayland": ("leg_wayland", ["cases_wayland"]),
    "panels": ("leg_panels", ["cases_panels"]),
    "windows": ("leg_windows", ["cases_windows"]),
}
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Config:
    """What the command line says, handed to the leg's session and through it to every case."""

    def __init__(self, args):
        self.leg = args.leg
        self.program = os.path.abspath(args.program)
        self.artifacts = os.path.abspath(args.artifacts)
        self.session_manager = args.session_manager and os.path.abspath(args.session_manager)
        self.update_screenshots = args.update_screenshots
        self.screenshot_dir = os.path.join(SOURCE_DIR, "docs", "screenshots")
        self.load = args.load
        self.patterns = args.patterns
        # What --version prints and the version banner the window shows: any version, or
        # exactly the build's (ctest passes both).
        self.version_line = re.compile(re.escape(f"Kikrik {args.version}\n")) if args.version \
            else re.compile(r"Kikrik \d+(\.\d+)*\n")
        self.banner = re.compile(re.escape(args.banner)) if args.banner else None


class Table:
    """What one kind of desktop measured: a row per desktop, a column per check."""

    def __init__(self, keys, columns):
        self.keys = keys
        self.columns = columns
        self.rows = {}  # row key (a tuple, one value per key) -> {column: value}

    def record(self, row, column, value):
        self.rows.setdefault(tuple(row), {})[column] = value

    @staticmethod
    def cell(value):
        if value is None:
            return "–"
        return {True: "yes", False: "**no**"}.get(value, str(value))

    def write(self, out):
        if not self.rows:
            return
        out.write("| " + " | ".join(self.keys + self.columns) + " |\n")
        out.write("|" + "---|" * (len(self.keys) + len(self.columns)) + "\n")
        for row, values in self.rows.items():
            cells = list(row) + [self.cell(values.get(c)) for c in self.columns]
            out.write("| " + " | ".join(str(c) for c in cells) + " |\n")


class Matrix:
    """Every table a leg measured, printed in the order the leg asked for them."""

    def __init__(self):
        self.tables = []

    def table(self, keys, columns):
        table = Table(list(keys), list(columns))
        self.tables.append(table)
        return table

    def write(self, out):
        for table in self.tables:
            table.write(out)


class Result(unittest.TextTestResult):
    """Saves the whole screen the moment a case goes wrong, while its program still runs, and
    keeps each case's outcome once however many of its checks failed."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.ran = set()
        self.failed = set()
        self.skipped_ids = set()
        self.skipped_classes = set()  # a class whose setUpClass skipped all of its cases

    @staticmethod
    def case_id(test):
        return getattr(test, "test_case", test).id()

    def _snapshot(self, test):
        where = getattr(test, "failure_screen", None)
        found = where() if where else None
        if not found:
            return
        desktop, folder = found
        name = self.case_id(test).rsplit(".", 1)[-1]
        try:
            desktop.screen_shot(os.path.join(folder, f"FAILED-{name}.png"))
        except Exception:  # a broken screen must not hide the failure itself
            traceback.print_exc()

    def startTest(self, test):
        self.ran.add(test.id())
        super().startTest(test)

    def addFailure(self, test, err):
        self._snapshot(test)
        self.failed.add(self.case_id(test))
        super().addFailure(test, err)

    def addError(self, test, err):
        self._snapshot(test)
        self.failed.add(self.case_id(test))
        super().addError(test, err)

    def addSubTest(self, test, subtest, err):
        if err is not None:
            self._snapshot(test)
            self.failed.add(test.id())
        super().addSubTest(test, subtest, err)

    def addUnexpectedSuccess(self, test):
        self.failed.add(test.id())
        super().addUnexpectedSuccess(test)

    def addSkip(self, test, reason):
        if isinstance(test, unittest.TestCase):
            self.skipped_ids.add(test.id())
        else:
            # "setUpClass (module.Class)": the class's cases never start.
            found = re.fullmatch(r"setUpClass \((.+)\)", str(test))
            if found:
                self.skipped_classes.add(found.group(1))
        super().addSkip(test, reason)

    def counts(self, case_ids):
        """(passed, failed, skipped) over the cases that were to run: a case that never ran
        (an interrupted leg, a class that could not set up) failed, unless its class
        skipped."""
        passed = failed = skipped = 0
        for case in case_ids:
            if case in self.failed:
                failed += 1
            elif case in self.skipped_ids or case.rsplit(".", 1)[0] in self.skipped_classes:
                skipped += 1
            elif case in self.ran:
                passed += 1
            else:
                failed += 1
        return passed, failed, skipped


def case_ids(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from case_ids(test)
        else:
            yield test.id()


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


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--leg", choices=sorted(LEGS), default="x11",
                        help="which desktops to run the cases on (default x11)")
    parser.add_argument("--program", required=True, help="the kikrik executable to test")
    parser.add_argument("--artifacts", required=True, help="folder for logs and screenshots")
    parser.add_argument("--version", help="the version the build reports (ctest passes it)")
    parser.add_argument("--banner", help="the version banner the window shows (ctest passes it)")
    parser.add_argument("--session-manager", help="the suite's X session manager executable")
    parser.add_argument("--update-screenshots", action="store_true",
                        help="also write docs/screenshots/off.png and armed.png (x11)")
    parser.add_argument("-k", dest="patterns", action="append", default=[],
                        help="run only cases whose name (module.Class.test) contains this")
    parser.add_argument("--load", type=int, default=0, metavar="N",
                        help="keep N processor workers busy beside the suite (stress-ng)")
    return parser.parse_args(argv)


def main(argv=None):
    config = Config(parse_args(argv))
    session_module, case_modules = LEGS[config.leg]
    leg = importlib.import_module(session_module)
    cases = [case for name in case_modules for case in importlib.import_module(name).CASES]

    # The Windows leg is handed the package for Windows, which it unzips itself.
    if not (os.path.isfile(config.program) if config.leg == "windows"
            else os.access(config.program, os.X_OK)):
        print(f"not an executable program: {config.program}", file=sys.stderr)
        print("0 passed, 1 failed")
        return 1
    shutil.rmtree(config.artifacts, ignore_errors=True)
    os.makedirs(config.artifacts)
    # The logs of a session run as an unprivileged user are written by the suite, but the
    # session's own programs read what the suite shares there.
    os.chmod(config.artifacts, 0o755)

    # A timeout's SIGTERM must still tear the desktops down.
    def interrupted(signum, frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    loader = unittest.TestLoader()
    if config.patterns:
        loader.testNamePatterns = [f"*{p}*" for p in config.patterns]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c) for c in cases)
    # Taken before the run, which empties the suite as it goes.
    ids = list(case_ids(suite))

    matrix = Matrix()
    notes = []
    load = start_load(config.load, config.artifacts) if config.load > 0 else None
    started = time.monotonic()
    result = None
    try:
        with leg.open_session(config, matrix) as session:
            # Every case reaches the leg's session (its desktop, the configuration) through
            # its class, also in setUpClass.
            for case in cases:
                case.session = session
            runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2,
                                             resultclass=Result)
            result = runner.run(suite)
            notes = session.notes()
    except KeyboardInterrupt as e:
        print(f"interrupted: {e}", file=sys.stderr)
    except Exception:
        traceback.print_exc()
    finally:
        if load is not None:
            kill_tree(load)

    matrix.write(sys.stdout)
    with open(os.path.join(config.artifacts, "matrix.md"), "w") as f:
        matrix.write(f)
    for note in notes:
        print(note)
    passed, failed, skipped = result.counts(ids) if result else (0, len(ids), 0)
    print(f"{config.leg} took {time.monotonic() - started:.0f} s"
          + (f" beside {config.load} busy workers" if load is not None else "")
          + f"; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors,"
          f" deadlines x{load_scale():.1f}; artifacts in {config.artifacts}")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    if failed:
        return 1
    # Nothing could run at all: the whole leg counts as skipped, not as passed.
    if passed == 0:
        return 77 if skipped else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
