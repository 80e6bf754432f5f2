"""The fixtures of the Wayland leg: `compositors`, each started once per worker on the first
case that needs it and stopped when the run ends; `desktop`, the param's compositor and
platform (see wayland_setups.desktops), which skips where the compositor cannot start here;
`kikrik`, the program fresh for each case.
"""

import os

import pytest

import suite
from desktops.desktop import copy_program, kill_tree, wait_for
from desktops.wayland import CompositorUnavailable
from desktops.words import BOX_TITLE, STAMPED_LOG, TITLE_PREFIX
from wayland_setups import SETUPS, group


class Desktop:
    """A running compositor and the platform the program gets on it."""

    def __init__(self, setup, wm):
        self.wm = wm
        self.platform = setup.platform
        self.kind = setup.kind
        self.on_top = setup.on_top
        self.row = (wm.name, setup.platform or "default")


@pytest.fixture(scope="session")
def compositors(config):
    """Each compositor of this worker, started on first use, one per xdist group (see
    wayland_setups.group): the running compositor, or the reason it cannot start here. Its
    logs go into a folder of the group's name. All are stopped at the end of the run."""
    running = {}

    def get(setup):
        name = group(setup)
        if name not in running:
            instance = setup.compositor(suite.folder(config.artifacts, name))
            try:
                instance.__enter__()
            except CompositorUnavailable as e:
                running[name] = str(e)
            else:
                running[name] = instance
        return running[name]
    try:
        yield get
    finally:
        for instance in running.values():
            if not isinstance(instance, str):
                instance.__exit__(None, None, None)


@pytest.fixture(scope="module")
def desktop(request, compositors):
    """The desktop of the case's param (see desktops())."""
    setup = SETUPS[request.param]
    wm = compositors(setup)
    if isinstance(wm, str):
        pytest.skip(f"{setup.compositor.name} cannot start here: {wm}")
    return Desktop(setup, wm)


@pytest.fixture
def kikrik(request, desktop, config):
    """The program, fresh for the case, in a folder of its own on the desktop; whatever it
    and the case started is ended afterwards."""
    name = suite.case_file_name(request.node.nodeid)
    program = Program(desktop, config.program, name)
    suite.screen_on_failure(request, desktop.wm, desktop.wm.log_dir)
    try:
        yield program
    finally:
        program.stop()


class Program:
    """The program under test on one desktop, for one case: its runs, its settings file, its
    windows as the compositor sees them, and the other programs the case started beside it."""

    def __init__(self, desktop, program, name):
        self.desktop = desktop
        self.wm = desktop.wm
        self.kind = desktop.kind
        self.platform = desktop.platform
        self.folder = self.wm.private_dir(f"case-{name}", 0o755)
        self.path = os.path.join(self.folder, "kikrik")
        copy_program(program, self.path)
        self.name = name
        self.runs = []
        self.others = []

    def stop(self):
        procs = self.others + self.runs
        for proc in procs:
            kill_tree(proc, grace=1.0)
        # Gone from the compositor too before the next case: a window that still has the
        # focus while the next case's program maps its own keeps the focus from it.
        pids = {proc.pid for proc in procs}
        wait_for(lambda: not any(w["pid"] in pids for w in self.wm.windows()), 10, 0.1,
                 "the case's windows to leave the compositor")

    def write_ini(self, time_text, text, active):
        path = os.path.join(self.folder, "Data.ini")
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"[Nastavenie]\nTime={time_text}\nText={text}\nAlarm=\nRepeat=false\n"
                    f"[Stav]\nActive={active}\n")
        if self.wm.user:
            os.chown(path, *self.wm.user)

    def env(self):
        """What the program's folder means to it: its home and its settings."""
        return {"HOME": self.folder, "XDG_CONFIG_HOME": os.path.join(self.folder, "config")}

    def start(self, extra_env=None):
        env = self.wm.program_env(self.platform)
        env.update(self.env())
        # What a second start and a refused activation did.
        env["QT_LOGGING_RULES"] = "kikrik.desktop.debug=true;kikrik.instance.debug=true"
        env["QT_MESSAGE_PATTERN"] = STAMPED_LOG
        env.update(extra_env or {})
        proc = self.wm.spawn(f"{self.name}-run{len(self.runs) + 1}", [self.path], env=env)
        self.runs.append(proc)
        return proc

    def started(self, title):
        """A run whose window shows with `title`, of the kind the desktop must report, and
        has the focus: (run, window)."""
        run = self.start()
        main = self.wait_window(run, title)
        assert main["kind"] == self.kind, "the program chose another window system"
        try:
            wait_for(lambda: self.has_focus(run.pid), 10, 0.1, "the new window's focus")
        except TimeoutError as e:
            raise AssertionError(f"{e}; the compositor has {self.wm.windows()}") from None
        return run, main

    def second_start(self, extra_env=None):
        second = self.start(extra_env)
        try:
            assert second.wait(timeout=15) == 0, "the second start did not end with 0"
        except Exception:
            kill_tree(second)
            raise

    def other_window(self, kind=None):
        """Another program's window with the focus (see the compositor's other_window)."""
        proc = self.wm.other_window(kind) if kind else self.wm.other_window()
        self.others.append(proc)
        return proc

    def window(self, pid, title=None):
        for w in self.wm.windows():
            if w["pid"] == pid and (w["name"].startswith(TITLE_PREFIX) if title is None
                                    else w["name"] == title):
                return w
        return None

    def box(self, run):
        return self.window(run.pid, BOX_TITLE)

    def wait_window(self, proc, title=None, timeout=20):
        def shown():
            if proc.poll() is not None:
                pytest.fail(f"the program exited with {proc.returncode}")
            return self.window(proc.pid, title)
        return wait_for(shown, timeout, 0.1, f"the window {title or ''} on screen")

    def wait_focused_box(self, run, timeout=10, what="the box to take the focus"):
        return wait_for(lambda: (b := self.box(run)) and b["focused"] and b, timeout, 0.1, what)

    def has_focus(self, pid):
        window = self.window(pid)
        return window is not None and window["focused"]

    def hidden(self, run):
        return self.window(run.pid) is None

    def forward_or_urgent(self, run, timeout):
        """"forward" once the window has the focus, "urgent" once it asks for attention."""
        return wait_for(lambda: (w := self.window(run.pid)) and (
            "forward" if w["focused"] else "urgent" if w["urgent"] else None),
            timeout, 0.1, "the window to come forward or ask for attention")

    def of_other(self, proc):
        return next(w for w in self.wm.windows() if w["pid"] == proc.pid)
