"""The panel leg of the end-to-end suite: the real panels people run, each on a private X
desktop of its own (panels.PanelDesktop) that its case class starts once for all of its
checks. The leg itself only keeps the configuration and the table of what works where.
"""

import contextlib

# What every panel is checked for, in the order a user meets it.
COLUMNS = ["icon", "click restores", "menu at 1st gesture", "Zobraziť kikrik",
           "Ukončiť asks, quits", "late panel", "panel gone", "--minimized, no tray",
           "no empty menu while shown"]
# What a whole desktop (window manager and panel) does with the window.
DESKTOP_COLUMNS = ["on top", "raised at alarm", "box focused", "second start (Kickoff)",
                   "second start (launcher)", "second start (terminal)", "arming"]


class PanelSession:
    """What every panel's case class shares: the configuration and the table."""

    def __init__(self, config, matrix):
        self.config = config
        self.artifacts = config.artifacts
        self.matrix = matrix.table(["panel", "protocol"], COLUMNS)
        self.desktops = matrix.table(["desktop", "platform"], DESKTOP_COLUMNS)

    def notes(self):
        return []


@contextlib.contextmanager
def open_session(config, matrix):
    yield PanelSession(config, matrix)
