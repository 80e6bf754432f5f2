"""The Windows leg's cases: Kikrik.exe under Wine, driven as a user would, one start after
another in the order a user meets them (the alarm is set in Data.ini to ring a little over a
minute after the first start, so the cases before it arm in time)."""

import os
import re
import subprocess
import time
import unittest

from desktops.desktop import kill_tree, wait_for

TITLE_OFF = "Kikrik - vypnutý"
TITLE_ARMED = "Kikrik - zapnutý"
ALARM_TEXT = "Ranná káva"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
# How long after the first start the alarm rings.
ALARM_DELAY = 90
# The show command of a shortcut set to start minimized.
SW_SHOWMINNOACTIVE = 7


def seconds_text(seconds):
    """A time of day as a Slovak Windows writes it (H:mm:ss)."""
    h, m, s = seconds // 3600 % 24, seconds // 60 % 60, seconds % 60
    return f"{h}:{m:02}:{s:02}"


class WindowsCase(unittest.TestCase):
    session = None  # the leg's WindowsSession, which the runner hands every case class
    runs = []

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.session.desktop
        cls.ini = os.path.join(cls.session.program_dir, "Data.ini")
        cls.runs = []
        t = time.localtime()
        cls.alarm_at = time.monotonic() + ALARM_DELAY
        alarm = (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec + ALARM_DELAY) % 86400
        # As a Slovak Windows wrote it: code page 1250, CR LF.
        with open(cls.ini, "wb") as f:
            f.write((f"[Nastavenie]\r\nTime={seconds_text(alarm)}\r\nText={ALARM_TEXT}\r\n"
                     "Alarm=\r\nRepeat=false\r\n[Stav]\r\nActive=false\r\n").encode("cp1250"))
        # The first start is a shortcut's that is set to start minimized.
        starter = os.environ.get("KIKRIK_E2E_START_WITH_SHOW_COMMAND")
        if starter:
            exe = "Z:" + os.path.abspath(cls.session.exe).replace("/", "\\")
            cls.start_with(starter, str(SW_SHOWMINNOACTIVE), exe)
        else:
            cls.start()

    @classmethod
    def tearDownClass(cls):
        for proc in cls.runs:
            kill_tree(proc)

    @classmethod
    def start(cls, *args):
        return cls.start_with(cls.session.exe, *args)

    @classmethod
    def start_with(cls, program, *args):
        log = open(os.path.join(cls.session.artifacts, f"kikrik-run{len(cls.runs) + 1}.log"),
                   "ab")
        try:
            proc = subprocess.Popen(["wine", program, *args], env=cls.desktop.env,
                                    cwd=cls.session.program_dir, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
        finally:
            log.close()
        cls.runs.append(proc)
        return proc

    def window(self, title, visible=True):
        """The program's managed window with this title, or None."""
        argv = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + \
            ["--name", f"^{re.escape(title)}$"]
        found = [int(w) for w in self.desktop.x(*argv, check=False).split()]
        managed = set(self.desktop.client_list())
        found = [w for w in found if w in managed] if visible else found
        return found[0] if found else None

    def wait_window(self, title, timeout=30):
        return wait_for(lambda: self.window(title), timeout, 0.1, f"a window {title!r}")

    def state(self, wid):
        return self.desktop.x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)

    def stacking(self):
        out = self.desktop.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out)]

    def run_value(self):
        return self.desktop.reg_query(RUN_KEY, "Kikrik")

    def kikrik_icon(self):
        icons = self.desktop.tray_icons()
        return icons[0] if icons else None

    def test_01_version_information(self):
        out = subprocess.run(["x86_64-w64-mingw32-windres", "-i", self.session.exe, "-O",
                              "rc"], capture_output=True, check=True, timeout=60).stdout
        text = out.decode("latin-1")
        self.assertRegex(text, r"FILEVERSION 1, 14, 0, 84")
        self.assertRegex(text, r"PRODUCTVERSION 1, 14, 0, 84")
        self.assertIn('BLOCK "041B04E2"', text)
        self.assertRegex(text, r'"Translation", 0x41b, 1250')
        for key, value in [("FileDescription", "Kikrik"), ("InternalName", "Kikrik"),
                           ("ProductName", "Kikrik"), ("FileVersion", "1.14.0.84"),
                           ("ProductVersion", "1.13"), ("OriginalFilename", "Kikrik.exe")]:
            self.assertRegex(text, rf'VALUE "{key}", L?"{re.escape(value)}"')
        self.assertRegex(text, r'VALUE "Comments", L?"Jednoduch(\\375|ý) kikrik"')
        self.assertIn('"MAINICON"', text)

    def test_02_a_shortcut_set_to_start_minimized(self):
        if not os.environ.get("KIKRIK_E2E_START_WITH_SHOW_COMMAND"):
            self.skipTest("no starter (KIKRIK_E2E_START_WITH_SHOW_COMMAND) to pass the command")
        # Wine makes no X window for a window never shown: the icon is all there is.
        icon = wait_for(self.kikrik_icon, 60, 0.2, what="the tray icon")
        self.assertIsNone(self.window(TITLE_OFF), "the window was shown")
        # It is in the tray: a double-click brings it back.
        self.desktop.click(icon[2], icon[3], repeat=2)
        self.wait_window(TITLE_OFF, 20)

    def test_03_window_above_another(self):
        kikrik = self.wait_window(TITLE_OFF)
        self.assertIn("_NET_WM_STATE_ABOVE", self.state(kikrik))
        other = self.desktop.spawn("xmessage", ["xmessage", "-name", "other", "-geometry",
                                                "600x400+0+0", "another window"])
        try:
            wid = self.wait_window("other")
            self.desktop.x("xdotool", "windowactivate", str(wid), check=False)
            wait_for(lambda: self.desktop.active_window() == wid, 10, what="the other window")
            stack = self.stacking()
            self.assertGreater(stack.index(kikrik), stack.index(wid),
                               "the other window went above Kikrik")
        finally:
            kill_tree(other)
            self.desktop.forget(other)

    def test_04_second_start_brings_it_forward(self):
        kikrik = self.wait_window(TITLE_OFF)
        second = self.start()
        self.assertEqual(second.wait(60), 0)
        self.assertIsNotNone(self.window(TITLE_OFF), "the running copy ended")
        wait_for(lambda: self.desktop.active_window() == kikrik, 15,
                 what="the running copy's window to come forward")
        visible = self.desktop.x("xdotool", "search", "--onlyvisible", "--name",
                                 "^Kikrik - ", check=False).split()
        self.assertEqual(len([w for w in visible if int(w) in self.desktop.client_list()]), 1)

    def test_05_alt_a_arms(self):
        kikrik = self.wait_window(TITLE_OFF)
        self.desktop.activate(kikrik)
        self.desktop.key("alt+a")
        # Armed, it hides into the tray, with no taskbar entry.
        wait_for(lambda: self.window(TITLE_ARMED, visible=False), 20, what="the armed title")
        wait_for(lambda: self.window(TITLE_ARMED) is None, 20, what="the window to hide")
        value = wait_for(self.run_value, 20, 0.5, what="the Run value")
        self.assertRegex(value, r"(?i)^[A-Z]:\\.*\\Kikrik\.exe$")
        with open(self.ini, "rb") as f:
            saved = f.read()
        self.assertIn(ALARM_TEXT.encode("cp1250"), saved)
        self.assertNotIn(ALARM_TEXT.encode("utf-8"), saved)
        self.assertRegex(saved, rb"Active=true")

    def test_06_alarm(self):
        self.assertIsNotNone(self.window(TITLE_ARMED, visible=False), "not armed")
        remaining = self.alarm_at - time.monotonic()
        wait_for(lambda: self.window(TITLE_OFF) or self.window(TITLE_ARMED), remaining + 30,
                 0.1, what="the window to come back at the alarm")
        rang = time.monotonic()
        box = wait_for(lambda: self.window("Kikrik"), 30, 0.1, what="the alarm's box")
        self.assertIsNotNone(box)
        wait_for(lambda: self.desktop.recorder.audible(rang - 2, time.monotonic()), 20, 0.2,
                 what="the sound on the null sink")
        wait_for(lambda: self.run_value() is None, 20, 0.5, what="the Run value to go")
        self.desktop.activate(box)
        self.desktop.key("Return")
        wait_for(lambda: self.window("Kikrik") is None, 20, what="the box to close")

    def test_07_escape_into_tray_and_double_click_back(self):
        kikrik = self.wait_window(TITLE_OFF)
        self.desktop.activate(kikrik)
        self.desktop.key("Escape")
        wait_for(lambda: kikrik not in self.desktop.client_list(), 20,
                 what="the window to leave the taskbar")
        icon = wait_for(self.kikrik_icon, 20, what="the tray icon")
        self.desktop.click(icon[2], icon[3], repeat=2)
        self.wait_window(TITLE_OFF, 20)

    def test_08_menu(self):
        kikrik = self.wait_window(TITLE_OFF)
        self.desktop.activate(kikrik)
        self.desktop.key("Escape")
        wait_for(lambda: self.window(TITLE_OFF) is None, 20, what="the window to hide")
        icon = wait_for(self.kikrik_icon, 20, what="the tray icon")
        before = set(self.desktop.x("xdotool", "search", "--onlyvisible", "--name", "",
                                    check=False).split())
        self.desktop.click(icon[2], icon[3], button=3)

        def menu():
            now = set(self.desktop.x("xdotool", "search", "--onlyvisible", "--name", "",
                                     check=False).split())
            new = [int(w) for w in now - before]
            return new[0] if new else None
        wid = wait_for(menu, 15, 0.1, what="the tray menu")
        geometry = self.desktop.window_info(wid)
        # Its first item, "Zobraziť kikrik", brings the window back.
        self.desktop.click(geometry["x"] + geometry["width"] // 2, geometry["y"] + 12)
        self.wait_window(TITLE_OFF, 20)

    def test_09_logon_starts_an_armed_copy(self):
        kikrik = self.wait_window(TITLE_OFF)
        self.desktop.activate(kikrik)
        self.desktop.key("alt+a")
        wait_for(lambda: self.window(TITLE_ARMED, visible=False), 20, what="the armed title")
        wait_for(self.run_value, 20, 0.5, what="the Run value")
        # The session ends without a question while the program is gone.
        subprocess.run(["wineserver", "-k"], env=self.desktop.env, timeout=60)
        wait_for(lambda: self.window(TITLE_ARMED, visible=False) is None, 30,
                 what="the copy to end")
        self.assertIsNotNone(self.run_value())
        # Plain wineboot is a logon: it starts the Run entries (which keep its output open).
        boot = self.desktop.spawn("wineboot", ["wineboot"])
        wait_for(lambda: self.window(TITLE_ARMED, visible=False), 60, 0.2,
                 what="wineboot to start the armed copy")
        self.assertEqual(boot.wait(60), 0)

    def test_10_session_end_asks_while_armed(self):
        self.assertIsNotNone(self.window(TITLE_ARMED, visible=False), "not armed")
        ending = self.desktop.spawn("end-session", ["wineboot", "--end-session"])
        box = wait_for(lambda: self.window("Kikrik"), 60, 0.2, what="the closing question")
        self.desktop.activate(box)
        # No: the session's end is refused and the program goes on, armed.
        self.desktop.key("Escape")
        wait_for(lambda: self.window("Kikrik") is None, 20, what="the question to close")
        # Refused by a program, wineboot reports that the session did not end.
        self.assertNotEqual(ending.wait(60), 0, "the session ended after all")
        self.assertIsNotNone(self.window(TITLE_ARMED, visible=False), "the program ended")
        self.assertIsNotNone(self.run_value())


CASES = [WindowsCase]
