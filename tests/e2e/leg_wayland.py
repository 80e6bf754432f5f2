"""The Wayland leg of the end-to-end suite: the real program on headless compositors
(wayland.py), each started once, on the first case that needs it, and stopped when the leg
ends. A compositor that cannot start on the machine skips its cases with the reason.
"""

import contextlib

from desktops.wayland import CompositorUnavailable

# What the compositor leg measures per compositor and platform, and what the checks every
# real panel gets measure on waybar.
COLUMNS = ["on top", "raised at alarm", "box focused", "second start", "arm", "Esc",
           "position kept", "launcher start", "no 'is ready' notice", "Alt+Tab back"]
PANEL_COLUMNS = ["icon", "click restores", "menu at 1st gesture", "Zobraziť kikrik",
                 "Ukončiť asks, quits", "late panel", "panel gone", "no empty menu while shown",
                 "own icon at alarm"]


class WaylandSession:
    """What every case of the leg shares: the configuration, the compositors, the tables."""

    def __init__(self, config, matrix):
        self.config = config
        self.artifacts = config.artifacts
        self.compositors = {}  # class -> running compositor, or the reason it could not start
        self.matrix = matrix.table(["compositor", "platform"], COLUMNS)
        self.panels = matrix.table(["compositor", "platform"], PANEL_COLUMNS)

    def compositor(self, cls):
        """One running compositor of each kind for all cases, started on first use; the
        reason as a string where it cannot start."""
        if cls not in self.compositors:
            instance = cls(self.artifacts)
            try:
                instance.__enter__()
                self.compositors[cls] = instance
            except CompositorUnavailable as e:
                self.compositors[cls] = str(e)
        return self.compositors[cls]

    def stop(self):
        for running in self.compositors.values():
            if not isinstance(running, str):
                running.__exit__(None, None, None)

    def notes(self):
        return [f"{cls.name} skipped: {running}" for cls, running in self.compositors.items()
                if isinstance(running, str)]


@contextlib.contextmanager
def open_session(config, matrix):
    session = WaylandSession(config, matrix)
    try:
        yield session
    finally:
        session.stop()
