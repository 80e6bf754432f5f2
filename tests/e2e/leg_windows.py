"""The Windows leg of the end-to-end suite: Kikrik.exe from the package for Windows, unzipped
into a folder of its own and run under Wine on the private X desktop (Xvfb, openbox, trayer
started before Wine, a PulseAudio null sink), in a fresh Wine prefix with a Slovak locale,
which makes Wine's ANSI code page 1250.
"""

import contextlib
import os
import shutil
import subprocess
import zipfile

from desktops.desktop import Desktop, wait_for


class WineDesktop(Desktop):
    """The private X desktop with a Wine prefix of its own."""

    name = "wine"

    def start(self):
        super().start()
        self.prefix = self.private_dir("wineprefix")
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "LANG": "sk_SK.UTF-8",
            "LC_ALL": "sk_SK.UTF-8",
            # Wine passes no QT_* variable on; these reach Qt as QT_*.
            "WINEQT_FORCE_STDERR_LOGGING": "1",
            "WINEQT_LOGGING_RULES": "kikrik.*.debug=true",
        })
        self.run("wineboot", "-i", timeout=120)
        self.run("wineserver", "-w", timeout=60)

    def stop(self):
        if getattr(self, "prefix", None):
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
        super().stop()

    def reg_query(self, key, value):
        """The value's data as `wine reg query` prints it, or None where there is none."""
        result = subprocess.run(["wine", "reg", "query", key, "/v", value], env=self.env,
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            return None
        for line in result.stdout.decode(errors="replace").splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == value:
                return parts[2].strip()
        return None


class WindowsSession:
    """The desktop, the unzipped program and the configuration, for every case."""

    def __init__(self, config, matrix):
        self.config = config
        self.artifacts = config.artifacts
        self.matrix = matrix.table(["desktop"], ["checks"])
        self.desktop = WineDesktop(self.artifacts)

    def __enter__(self):
        self.desktop.__enter__()
        folder = self.desktop.private_dir("Programy")
        with zipfile.ZipFile(self.config.program) as package:
            package.extractall(folder)
        tops = os.listdir(folder)
        if len(tops) != 1:
            raise RuntimeError(f"the package holds {tops} at its top, not one folder")
        self.program_dir = os.path.join(folder, tops[0])
        self.exe = os.path.join(self.program_dir, "Kikrik.exe")
        wait_for(lambda: os.path.exists(self.exe), 5, what="Kikrik.exe")
        return self

    def __exit__(self, *exc):
        self.desktop.__exit__(*exc)
        shutil.rmtree(getattr(self, "program_dir", ""), ignore_errors=True)
        return False

    def notes(self):
        return []


@contextlib.contextmanager
def open_session(config, matrix):
    with WindowsSession(config, matrix) as session:
        yield session
