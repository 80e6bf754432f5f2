"""The X11 leg's fixtures: one private X desktop per worker (Xvfb, openbox, trayer, a sound
server, the accessibility bus), the tone the alarms play, and `kikrik`, the steps of one case
with the programs it installs (steps.py).
"""

import os
import re

import pytest

from desktops.desktop import Desktop
from desktops.sound import make_tone
import suite
from x11.steps import TONE_SECONDS, Kikrik


@pytest.fixture(scope="session")
def sound_server():
    """PulseAudio, or PipeWire with KIKRIK_E2E_SOUND_SERVER=pipewire (ctest's e2e-pipewire)."""
    return os.environ.get("KIKRIK_E2E_SOUND_SERVER", "pulseaudio")


@pytest.fixture(scope="session")
def x11_desktop(config, worker_id, sound_server):
    """The worker's desktop, its logs in artifacts/x11-<worker>: every case of a worker runs
    on it, one after the other."""
    folder = suite.folder(config.artifacts, f"x11-{worker_id}")
    with Desktop(folder, sound_server) as desktop:
        # The accessibility library finds its bus through the session bus of this process's
        # environment, at its first call: one desktop per process.
        saved = {name: os.environ.get(name) for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        os.environ.update({name: desktop.env[name] for name in saved})
        try:
            yield desktop
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value


@pytest.fixture(scope="session")
def tone(x11_desktop):
    """The sound file the cases choose, a tone of TONE_SECONDS; a blank in its path, as in
    many a user's folder names."""
    sounds = os.path.join(x11_desktop.root, "sounds")
    os.makedirs(sounds, exist_ok=True)
    return make_tone(os.path.join(sounds, "tone 1s.wav"), TONE_SECONDS)


@pytest.fixture
def kikrik(request, config, x11_desktop, tone):
    """The steps of one case; what it installs and starts is gone after it. Should the case
    fail, the screen is kept as FAILED-<case>.png in the worker's folder."""
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.name).strip("_")
    steps = Kikrik(config, x11_desktop, tone, name)
    suite.screen_on_failure(request, x11_desktop, x11_desktop.log_dir)
    x11_desktop.park_pointer()
    try:
        yield steps
    finally:
        steps.cleanup()
