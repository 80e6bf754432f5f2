"""pytest's side of the end-to-end suite: the options of a run, its artifacts folder, the
tables of what works where (matrix.md), the screen saved when a case fails, the retries and
the other programs' faults a run met (retries.md, known-faults.md), and the busy workers of
a loaded run. See README.md beside this file.
"""

import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

from desktops.desktop import die_with_suite, kill_tree, load_scale
import suite

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def pytest_addoption(parser):
    group = parser.getgroup("kikrik", "the program under test")
    group.addoption("--program", help="the kikrik executable to test (windows: the zip)")
    group.addoption("--artifacts", default="e2e-artifacts",
                    help="folder for logs, screenshots and matrix.md, emptied first")
    group.addoption("--kikrik-version", help="the version the build reports (ctest passes it)")
    group.addoption("--banner", help="the version banner the window shows (ctest passes it)")
    group.addoption("--session-manager", help="the suite's X session manager executable")
    group.addoption("--update-screenshots", action="store_true",
                    help="also write docs/screenshots/off.png and armed.png (x11)")
    group.addoption("--load", type=int, default=0, metavar="N",
                    help="keep N processor workers busy beside the suite (stress-ng)")


class Config:
    """What the command line says about the program and where the run keeps its logs."""

    def __init__(self, options):
        program = options.getoption("program")
        self.program = os.path.abspath(program) if program else None
        self.artifacts = os.path.abspath(options.getoption("artifacts"))
        manager = options.getoption("session_manager")
        self.session_manager = manager and os.path.abspath(manager)
        self.update_screenshots = options.getoption("update_screenshots")
        self.screenshot_dir = os.path.join(SOURCE_DIR, "docs", "screenshots")
        self.load = options.getoption("load")
        version = options.getoption("kikrik_version")
        banner = options.getoption("banner")
        # What --version prints and the banner the window shows: any version, or exactly
        # the build's.
        self.version_line = re.compile(re.escape(f"Kikrik {version}\n")) if version \
            else re.compile(r"Kikrik \d+(\.\d+)*\n")
        self.banner = re.compile(re.escape(banner)) if banner else None


def _controller(config):
    """The process that runs pytest's session as a whole, not one of xdist's workers."""
    return not hasattr(config, "workerinput")


def _interrupted(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


def pytest_configure(config):
    config.kikrik = Config(config)
    # A timeout's SIGTERM must still tear the desktops down, which pytest does on an
    # interrupt.
    signal.signal(signal.SIGTERM, _interrupted)
    signal.signal(signal.SIGHUP, _interrupted)
    config.kikrik_load = None
    if not _controller(config) or config.option.collectonly or config.option.help:
        return
    config.pluginmanager.register(RunRecords(config), "kikrik-run-records")
    artifacts = config.kikrik.artifacts
    shutil.rmtree(artifacts, ignore_errors=True)
    os.makedirs(artifacts)
    os.chmod(artifacts, 0o755)
    if config.kikrik.load > 0:
        config.kikrik_load = _start_load(config.kikrik.load, artifacts)


def pytest_unconfigure(config):
    load = getattr(config, "kikrik_load", None)
    if load is not None:
        kill_tree(load)


def _start_load(workers, artifacts):
    """Busy processor workers for a loaded run. stress-ng's own timeout bounds them should
    the suite be killed outright; the parent-death signal ends them sooner."""
    if not shutil.which("stress-ng"):
        raise pytest.UsageError("--load needs stress-ng (./setup.sh test installs it)")
    with open(os.path.join(artifacts, "load-stress-ng.log"), "ab") as log:
        return subprocess.Popen(["stress-ng", "--cpu", str(workers), "--timeout", "1800s"],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                start_new_session=True, preexec_fn=die_with_suite)


@pytest.fixture(scope="session")
def config(pytestconfig):
    """The run's Config: the program, the artifacts folder, the expected version."""
    if pytestconfig.kikrik.program is None:
        pytest.fail("--program is not given: the end-to-end cases need the program to test")
    return pytestconfig.kikrik


@pytest.fixture
def recorder(record_property):
    return suite.Recorder(record_property)


@pytest.fixture
def measure(recorder):
    """measure(table, row, column, value): one cell of matrix.md (suite.Table)."""
    return recorder.measure


@pytest.fixture
def retry(recorder):
    """retry(name, attempts, step): a bounded, named retry, counted in retries.md."""
    return recorder.retry


@pytest.fixture
def known_fault(recorder):
    """with known_fault(component, fault, seen): another program's fault, as xfail."""
    return recorder.known_fault


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if not report.failed or report.when == "teardown":
        return
    found = item.stash.get(suite.SCREEN, None)
    if found is None:
        return
    desktop, folder = found
    try:
        desktop.screen_shot(os.path.join(folder,
                                         f"FAILED-{suite.case_file_name(item.nodeid)}.png"))
    except Exception as e:  # a broken screen must not hide the failure itself
        print(f"no screenshot of the failure: {e}", file=sys.stderr)


class RunRecords:
    """What the controlling process gathers from every case's reports, the workers' too, and
    writes into the artifacts at the end: matrix.md, retries.md, known-faults.json."""

    def __init__(self, config):
        self.config = config
        self.records = {"matrix": [], "retry": [], "known_fault": []}
        self.counts = {"passed": 0, "failed": 0, "skipped": 0, "xfailed": 0}
        self.started = time.monotonic()

    def pytest_runtest_logreport(self, report):
        counts = self.counts
        if report.when == "call" or (report.when == "setup" and not report.passed):
            if hasattr(report, "wasxfail"):
                counts["xfailed" if report.skipped else "passed"] += 1
            elif report.passed:
                counts["passed"] += 1
            elif report.skipped:
                counts["skipped"] += 1
            else:
                counts["failed"] += 1
        elif report.when == "teardown" and report.failed:
            counts["failed"] += 1
        if report.when != "teardown":
            return
        for name, value in report.user_properties:
            if name in self.records:
                self.records[name].append((report.nodeid, value))

    def matrix(self):
        out = io.StringIO()
        suite.write_tables([value for _, value in self.records["matrix"]], out)
        return out.getvalue()

    def pytest_sessionfinish(self, session, exitstatus):
        artifacts = self.config.kikrik.artifacts
        if not os.path.isdir(artifacts):
            return
        with open(os.path.join(artifacts, "matrix.md"), "w") as out:
            out.write(self.matrix())
        with open(os.path.join(artifacts, "retries.md"), "w") as out:
            out.write("| case | retry | attempts | of | passed |\n|---|---|---|---|---|\n")
            for nodeid, (name, used, attempts, passed) in self.records["retry"]:
                out.write(f"| {nodeid} | {name} | {used} | {attempts} | {suite.cell(passed)} |\n")
        with open(os.path.join(artifacts, "known-faults.json"), "w") as out:
            json.dump([{"case": nodeid, "component": c, "fault": f, "seen": s}
                       for nodeid, (c, f, s) in self.records["known_fault"]], out, indent=1,
                      ensure_ascii=False)
        counts = self.counts
        # A leg whose desktops could not start anywhere proved nothing: ctest counts it as
        # skipped (SKIP_RETURN_CODE), not as passed.
        if exitstatus == 0 and counts["passed"] == 0 and counts["skipped"] > 0 \
                and counts["failed"] == 0:
            session.exitstatus = 77

    def pytest_terminal_summary(self, terminalreporter):
        write = terminalreporter.write_line
        if self.records["matrix"]:
            terminalreporter.section("what works where (matrix.md)")
            for line in self.matrix().splitlines():
                write(line)
        if self.records["retry"]:
            terminalreporter.section("retries of other programs' starts")
            for nodeid, (name, used, attempts, passed) in self.records["retry"]:
                write(f"{nodeid}: {name}: {used} of {attempts}"
                      + ("" if passed else ", and still failed"))
        if self.records["known_fault"]:
            terminalreporter.section("other programs' known faults met")
            for nodeid, (component, fault, seen) in self.records["known_fault"]:
                write(f"{nodeid}: {component}: {fault} (seen: {seen})")
        took = time.monotonic() - self.started
        load = self.config.kikrik.load
        write(f"took {took:.0f} s" + (f" beside {load} busy workers" if load else "")
              + f"; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors,"
              f" deadlines x{load_scale():.1f}; artifacts in {self.config.kikrik.artifacts}")
