"""The Windows leg: Kikrik.exe from the package for Windows (--program is the zip), unzipped
into a fresh folder for every case and run under Wine on a private X desktop (Xvfb, openbox,
trayer started before Wine, a PulseAudio null sink) in a Wine prefix of its own with a Slovak
locale, driven as a user would. Wine has no accessibility bus: the windows are found by
their titles, and the tray icon by its place in trayer.

    python3 -m pytest tests/e2e -m windows --program build-windows/Kikrik-*-win64.zip -n 3
"""

import os
import re
import shutil
import subprocess
import time
import zipfile

import pytest

import suite
from desktops.desktop import kill_tree, load_scale, wait_for
from desktops.wine import WineDesktop
from desktops.words import BOX_TITLE, TITLE_ARMED, TITLE_OFF, TITLE_PREFIX

pytestmark = pytest.mark.windows

ALARM_TEXT = "Ranná káva"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
# The show command of a shortcut set to start minimized.
SW_SHOWMINNOACTIVE = 7
# A starter that hands Kikrik.exe a shortcut's show command (ctest builds it).
STARTER = os.environ.get("KIKRIK_E2E_START_WITH_SHOW_COMMAND")
STARTER = STARTER and os.path.abspath(STARTER)


def seconds_text(seconds):
    """A time of day as a Slovak Windows writes it (H:mm:ss)."""
    h, m, s = seconds // 3600 % 24, seconds // 60 % 60, seconds % 60
    return f"{h}:{m:02}:{s:02}"


@pytest.fixture(scope="session")
def wine(config, worker_id):
    """The worker's Wine desktop, its logs in artifacts/wine-<worker>."""
    with WineDesktop(suite.folder(config.artifacts, f"wine-{worker_id}")) as desktop:
        yield desktop


@pytest.fixture
def kikrik(request, config, wine):
    """Kikrik.exe unzipped into a fresh folder; every Windows program of the prefix is gone
    after the case, and with them the Run value a case left."""
    case = OnWine(config, wine, suite.case_file_name(request.node.nodeid))
    suite.screen_on_failure(request, wine, wine.log_dir)
    try:
        yield case
    finally:
        case.cleanup()


class OnWine:
    """One case: the unzipped program, its Data.ini, its runs, and what a user sees of it."""

    def __init__(self, config, desktop, name):
        self.desktop = desktop
        self.name = name
        self.runs = []
        folder = desktop.private_dir(f"Programy-{name}")
        with zipfile.ZipFile(config.program) as package:
            package.extractall(folder)
        tops = os.listdir(folder)
        assert len(tops) == 1, f"the package holds {tops} at its top, not one folder"
        self.folder = folder
        self.program_dir = os.path.join(folder, tops[0])
        self.exe = os.path.join(self.program_dir, "Kikrik.exe")
        self.ini = os.path.join(self.program_dir, "Data.ini")

    def cleanup(self):
        for proc in self.runs:
            kill_tree(proc)
        self.desktop.end_all()
        self.desktop.reg_delete(RUN_KEY, "Kikrik")
        shutil.rmtree(self.folder, ignore_errors=True)

    def write_ini(self, alarm_seconds, active=False):
        """Data.ini as a Slovak Windows wrote it: code page 1250, CR LF."""
        with open(self.ini, "wb") as f:
            f.write((f"[Nastavenie]\r\nTime={seconds_text(alarm_seconds)}\r\n"
                     f"Text={ALARM_TEXT}\r\nAlarm=\r\nRepeat=false\r\n[Stav]\r\n"
                     f"Active={'true' if active else 'false'}\r\n").encode("cp1250"))

    def start(self, *args):
        return self.start_with(self.exe, *args)

    def start_with(self, program, *args):
        log = open(os.path.join(self.desktop.log_dir,
                                f"{self.name}-run{len(self.runs) + 1}.log"), "ab")
        try:
            proc = subprocess.Popen(["wine", program, *args], env=self.desktop.env,
                                    cwd=self.program_dir, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
        finally:
            log.close()
        self.runs.append(proc)
        return proc

    def window(self, title, visible=True):
        """The program's managed window with this title, or None; an unmapped one too with
        visible=False."""
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + \
            ["--name", f"^{re.escape(title)}$"]
        found = [int(w) for w in self.desktop.x(*argv, check=False).split()]
        if visible:
            managed = set(self.desktop.client_list())
            found = [w for w in found if w in managed]
        return found[0] if found else None

    def wait_window(self, title, timeout=30):
        return wait_for(lambda: self.window(title), timeout, 0.1, f"a window {title!r}")

    def started(self):
        """Started with an alarm hours ahead; its window on screen."""
        self.write_ini(now_seconds() + 3 * 3600)
        self.start()
        return self.wait_window(TITLE_OFF, 60)

    def state(self, wid):
        return self.desktop.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)

    def stacking(self):
        out = self.desktop.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def run_value(self):
        return self.desktop.reg_query(RUN_KEY, "Kikrik")

    def tray_icon(self):
        icons = self.desktop.tray_icons()
        return icons[0] if icons else None

    def double_click_icon(self, timeout=20):
        icon = wait_for(self.tray_icon, timeout, 0.2, what="the tray icon")
        self.desktop.click(icon[2], icon[3], repeat=2)

    def hide_with_escape(self, wid):
        self.desktop.activate(wid)
        self.desktop.key("Escape")
        wait_for(lambda: wid not in self.desktop.client_list(), 20,
                 what="the window to leave the taskbar")

    def arm(self, wid):
        """Alt+A: armed, it hides into the tray, with no taskbar entry."""
        self.desktop.activate(wid)
        self.desktop.key("alt+a")
        wait_for(lambda: self.window(TITLE_ARMED, visible=False), 20, what="the armed title")
        wait_for(lambda: self.window(TITLE_ARMED) is None, 20, what="the window to hide")


def now_seconds():
    t = time.localtime()
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def test_version_information(config, tmp_path):
    with zipfile.ZipFile(config.program) as package:
        (exe,) = [n for n in package.namelist() if n.endswith("/Kikrik.exe")]
        package.extract(exe, tmp_path)
    out = subprocess.run(["x86_64-w64-mingw32-windres", "-i", str(tmp_path / exe), "-O", "rc"],
                         capture_output=True, check=True, timeout=60).stdout
    text = out.decode("latin-1")
    assert re.search(r"FILEVERSION 1, 14, 0, 84", text)
    assert re.search(r"PRODUCTVERSION 1, 14, 0, 84", text)
    assert 'BLOCK "041B04E2"' in text
    assert re.search(r'"Translation", 0x41b, 1250', text)
    for key, value in [("FileDescription", "Kikrik"), ("InternalName", "Kikrik"),
                       ("ProductName", "Kikrik"), ("FileVersion", "1.14.0.84"),
                       ("ProductVersion", "1.13"), ("OriginalFilename", "Kikrik.exe")]:
        assert re.search(rf'VALUE "{key}", L?"{re.escape(value)}"', text), key
    assert re.search(r'VALUE "Comments", L?"Jednoduch(\\375|ý) kikrik"', text)
    assert '"MAINICON"' in text


@pytest.mark.skipif(not STARTER, reason="no starter (KIKRIK_E2E_START_WITH_SHOW_COMMAND) to "
                    "pass a shortcut's show command")
def test_a_shortcut_set_to_start_minimized(kikrik):
    kikrik.write_ini(now_seconds() + 3 * 3600)
    exe = "Z:" + os.path.abspath(kikrik.exe).replace("/", "\\")
    kikrik.start_with(STARTER, str(SW_SHOWMINNOACTIVE), exe)
    # Wine makes no X window for a window never shown: the icon is all there is.
    wait_for(kikrik.tray_icon, 60, 0.2, what="the tray icon")
    assert kikrik.window(TITLE_OFF) is None, "the window was shown"
    # It is in the tray: a double-click brings it back.
    kikrik.double_click_icon()
    kikrik.wait_window(TITLE_OFF, 20)


def test_window_above_another(kikrik):
    wid = kikrik.started()
    assert "_NET_WM_STATE_ABOVE" in kikrik.state(wid)
    other, other_wid = kikrik.desktop.other_window()
    try:
        stack = kikrik.stacking()
        assert stack.index(wid) > stack.index(other_wid), "the other window went above Kikrik"
    finally:
        kill_tree(other)
        kikrik.desktop.forget(other)


def test_second_start_brings_it_forward(kikrik):
    wid = kikrik.started()
    second = kikrik.start()
    assert second.wait(60) == 0
    assert kikrik.window(TITLE_OFF) is not None, "the running copy ended"
    wait_for(lambda: kikrik.desktop.active_window() == wid, 15,
             what="the running copy's window to come forward")
    visible = kikrik.desktop.x("xdotool", "search", "--onlyvisible", "--name",
                               f"^{TITLE_PREFIX}", check=False).split()
    assert len([w for w in visible if int(w) in kikrik.desktop.client_list()]) == 1


def test_arming_and_the_alarm(kikrik):
    # Room to start and arm before the alarm's second, more on a loaded machine.
    delay = min(120, round(30 * max(1.0, load_scale() / 2)))
    alarm_at = time.monotonic() + delay
    kikrik.write_ini(now_seconds() + delay)
    kikrik.start()
    wid = kikrik.wait_window(TITLE_OFF, 60)

    kikrik.arm(wid)
    assert time.monotonic() < alarm_at, "the alarm's second passed before it could be armed"
    value = wait_for(kikrik.run_value, 20, 0.5, what="the Run value")
    assert re.match(r"(?i)^[A-Z]:\\.*\\Kikrik\.exe$", value), value
    with open(kikrik.ini, "rb") as f:
        saved = f.read()
    assert ALARM_TEXT.encode("cp1250") in saved
    assert ALARM_TEXT.encode("utf-8") not in saved
    assert re.search(rb"Active=true", saved)

    # At its second: the window back, the box, the sound on the null sink, the Run value gone.
    wait_for(lambda: kikrik.window(TITLE_OFF) or kikrik.window(TITLE_ARMED),
             alarm_at - time.monotonic() + 30, 0.1, what="the window to come back at the alarm")
    rang = time.monotonic()
    box = wait_for(lambda: kikrik.window(BOX_TITLE), 30, 0.1, what="the alarm's box")
    wait_for(lambda: kikrik.desktop.recorder.audible(rang - 2, time.monotonic()), 20, 0.2,
             what="the sound on the null sink")
    wait_for(lambda: kikrik.run_value() is None, 20, 0.5, what="the Run value to go")
    kikrik.desktop.activate(box)
    kikrik.desktop.key("Return")
    wait_for(lambda: kikrik.window(BOX_TITLE) is None, 20, what="the box to close")


def test_escape_into_tray_and_double_click_back(kikrik):
    wid = kikrik.started()
    kikrik.hide_with_escape(wid)
    kikrik.double_click_icon()
    kikrik.wait_window(TITLE_OFF, 20)


def test_menu_show_item(kikrik):
    wid = kikrik.started()
    kikrik.hide_with_escape(wid)
    icon = wait_for(kikrik.tray_icon, 20, 0.2, what="the tray icon")
    before = set(kikrik.desktop.x("xdotool", "search", "--onlyvisible", "--name", "",
                                  check=False).split())
    kikrik.desktop.click(icon[2], icon[3], button=3)

    def menu():
        now = set(kikrik.desktop.x("xdotool", "search", "--onlyvisible", "--name", "",
                                   check=False).split())
        new = [int(w) for w in now - before]
        return new[0] if new else None
    menu_wid = wait_for(menu, 15, 0.1, what="the tray menu")
    geometry = kikrik.desktop.window_info(menu_wid)
    # Its first item, "Zobraziť kikrik", brings the window back.
    kikrik.desktop.click(geometry["x"] + geometry["width"] // 2, geometry["y"] + 12)
    kikrik.wait_window(TITLE_OFF, 20)


def test_logon_starts_an_armed_copy(kikrik):
    wid = kikrik.started()
    kikrik.arm(wid)
    wait_for(kikrik.run_value, 20, 0.5, what="the Run value")
    # The session ends without a question while the program is gone.
    kikrik.desktop.end_all()
    wait_for(lambda: kikrik.window(TITLE_ARMED, visible=False) is None, 30,
             what="the copy to end")
    assert kikrik.run_value() is not None
    # Plain wineboot is a logon: it starts the Run entries (which keep its output open).
    boot = kikrik.desktop.spawn("wineboot", ["wineboot"])
    wait_for(lambda: kikrik.window(TITLE_ARMED, visible=False), 60, 0.2,
             what="wineboot to start the armed copy")
    assert boot.wait(60) == 0


def test_session_end_asks_while_armed(kikrik):
    wid = kikrik.started()
    kikrik.arm(wid)
    wait_for(kikrik.run_value, 20, 0.5, what="the Run value")
    ending = kikrik.desktop.spawn("end-session", ["wineboot", "--end-session"])
    box = wait_for(lambda: kikrik.window(BOX_TITLE), 60, 0.2, what="the closing question")
    kikrik.desktop.activate(box)
    # No: the session's end is refused and the program goes on, armed.
    kikrik.desktop.key("Escape")
    wait_for(lambda: kikrik.window(BOX_TITLE) is None, 20, what="the question to close")
    # Refused by a program, wineboot reports that the session did not end.
    assert ending.wait(60) != 0, "the session ended after all"
    assert kikrik.window(TITLE_ARMED, visible=False) is not None, "the program ended"
    assert kikrik.run_value() is not None
