"""The desktops of the Wayland leg (test_wayland.py, test_waybar.py, test_gnome_wayland.py),
each a compositor (desktops/wayland.py) and the platform the program gets on it, and the
tables the leg fills. A test module parametrizes the `desktop` fixture (conftest.py)
with desktops(...): each param lies in its compositor's xdist group, so that with
`--dist loadgroup` one worker starts each compositor once and different compositors run side
by side.
"""

import collections

import pytest

import suite
from desktops.wayland import GnomeShellWayland, GnomeShellWithoutTray, KWinWayland, Mutter, \
    Sway, SwayWaybar, SwayWithoutTray

# What the leg measures per compositor and platform, and what the checks every real panel
# gets measure on waybar and in GNOME's top bar.
MATRIX = suite.Table("Wayland compositors", ["compositor", "platform"], [
    "on top", "raised at alarm", "box focused", "second start", "arm", "Esc", "position kept",
    "launcher start", "no 'is ready' notice", "Alt+Tab back"])
PANELS = suite.Table("Trays on Wayland", ["compositor", "platform"], [
    "icon", "click restores", "menu at 1st gesture", "Zobraziť kikrik", "Ukončiť asks, quits",
    "late panel", "panel gone", "no empty menu while shown", "own icon at alarm"])

# One desktop of the leg: a compositor, the platform the program is told (None: its own
# choice, which is Xwayland), the kind of window the compositor must then report, and
# whether the compositor keeps the window above others.
Setup = collections.namedtuple("Setup", "compositor platform kind on_top")
SETUPS = {
    "sway-default": Setup(Sway, None, "xwayland", False),
    "sway-native": Setup(Sway, "wayland", "wayland", False),
    "sway-notray-default": Setup(SwayWithoutTray, None, "xwayland", False),
    "sway-notray-native": Setup(SwayWithoutTray, "wayland", "wayland", False),
    "mutter-default": Setup(Mutter, None, "xwayland", True),
    "kwin-default": Setup(KWinWayland, None, "xwayland", True),
    "waybar-default": Setup(SwayWaybar, None, "xwayland", False),
    "waybar-native": Setup(SwayWaybar, "wayland", "wayland", False),
    "gnome-default": Setup(GnomeShellWayland, None, "xwayland", True),
    "gnome-native": Setup(GnomeShellWayland, "wayland", "wayland", False),
    "gnome-notray-default": Setup(GnomeShellWithoutTray, None, "xwayland", False),
    "gnome-notray-native": Setup(GnomeShellWithoutTray, "wayland", "wayland", False),
}


# GNOME Shell with its tray has the most cases by far: a shell per platform, side by side.
SHELL_PER_PLATFORM = (GnomeShellWayland,)


def group(setup):
    name = setup.compositor.name
    if setup.compositor in SHELL_PER_PLATFORM:
        return f"{name}-{setup.platform or 'default'}"
    return name


def desktops(*ids):
    """The params of the `desktop` fixture for these desktops, each in its compositor's
    xdist group."""
    return [pytest.param(i, id=i, marks=pytest.mark.xdist_group(group(SETUPS[i])))
            for i in ids]
