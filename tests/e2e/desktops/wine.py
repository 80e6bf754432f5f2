"""Wine on the private X desktop: a fresh prefix of its own with a Slovak locale, which makes
Wine's ANSI code page 1250, and the registry as `wine reg` reads it."""

import subprocess

from desktops.desktop import Desktop


class WineDesktop(Desktop):
    """The private X desktop (its tray started before Wine, as Wine docks only into a tray
    that is there when it starts) with a Wine prefix of its own."""

    name = "wine"

    def __init__(self, log_dir, keep_server=False):
        super().__init__(log_dir)
        # A wineserver kept running spares each start the server's own start (the benches'
        # start-up figures are the program's, not the server's).
        self.keep_server = keep_server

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
        # Windows' C library reads TZ in an older form of its own, and takes a zone name for
        # a zone other than Windows' own.
        self.env.pop("TZ", None)
        self.run("wineboot", "-i", timeout=120)
        self.run("wineserver", "-w", timeout=60)
        if self.keep_server:
            self.spawn("wineserver", ["wineserver", "-f", "-p"])

    def stop(self):
        if getattr(self, "prefix", None):
            self.end_all()
        super().stop()

    def end_all(self):
        """Ends every Windows program of the prefix at once, as a power cut would: no
        message reaches them."""
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)

    def reg(self, *args):
        return subprocess.run(["wine", "reg", *args], env=self.env, capture_output=True,
                              timeout=60)

    def reg_query(self, key, value):
        """The value's data as `wine reg query` prints it, or None where there is none."""
        result = self.reg("query", key, "/v", value)
        if result.returncode != 0:
            return None
        for line in result.stdout.decode(errors="replace").splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == value:
                return parts[2].strip()
        return None

    def reg_delete(self, key, value):
        self.reg("delete", key, "/v", value, "/f")
