"""The alarm is heard wherever a sound can be: from a lone copy of the program file, and
through the sound device on a desktop without a sound server; where none can be, the user is
told when arming, and the alarm's box comes all the same."""

import array
import os
import time

import pytest

from desktops.clocktext import C
from desktops.desktop import quiet_time, wait_for
from desktops.sound import RATE
from desktops.words import BOX_TITLE, NO_SOUND_WARNING, TITLE_ARMED
from x11.steps import ALARM_TEXT

pytestmark = [pytest.mark.x11, pytest.mark.sound]

# Where no sound server answers: libpulse finds none at this address.
NO_SERVER = {"PULSE_SERVER": "unix:/nonexistent/kikrik-e2e/native"}


def lone_copy(kikrik):
    program = kikrik.install()
    # Only the program file, as a user copies a one-file program: whatever lies beside the
    # build's program stays there.
    for name in os.listdir(program.folder):
        if name != "kikrik":
            os.remove(os.path.join(program.folder, name))
    return program


def with_alsa_default(program, device):
    """The user's ALSA configuration names the default device; no sound server answers."""
    with open(os.path.join(program.home, ".asoundrc"), "w") as f:
        f.write(f"pcm.!default {{\n{device}\n}}\n")
    program.env.update(NO_SERVER)


def test_a_lone_copy_rings_aloud(kikrik):
    program = lone_copy(kikrik)
    run = program.start()
    kikrik.wait_up(run)
    alarm = kikrik.arm_ahead(run, C, sound=kikrik.tone)
    kikrik.arm(run, alarm)
    seen, view, box = kikrik.await_alarm(run, C, alarm)
    kikrik.assert_fired(run, program, view, box, ALARM_TEXT)
    assert kikrik.onset_at_box() is not None, \
        "a copy of the program file alone rang without a sound"
    kikrik.close_box(run)


def test_without_a_server_the_device_rings(kikrik):
    program = lone_copy(kikrik)
    played = os.path.join(program.root, "played.raw")
    with_alsa_default(program, f'type file\nslave.pcm "null"\nfile "{played}"\nformat "raw"')
    run = program.start()
    kikrik.wait_up(run)
    alarm = kikrik.arm_ahead(run, C, sound=kikrik.tone, repeat=True)
    # A device that opens is a sound to be had: no warning at arming.
    kikrik.arm(run, alarm)
    # Asked whether it opens, and let go: nothing plays on it before the alarm.
    assert (os.path.getsize(played) if os.path.exists(played) else 0) == 0, \
        "the device played while the alarm waits"
    seen, view, box = kikrik.await_alarm(run, C, alarm)
    kikrik.assert_fired(run, program, view, box, ALARM_TEXT)

    # The tone as the device got it: 32-bit float frames, two channels, one second a round.
    one_round = RATE * 2 * 4
    wait_for(lambda: os.path.exists(played) and os.path.getsize(played) > 2 * one_round,
             15, 0.1, "the looped tone to play on the sound device past its second round")
    samples = array.array("f")
    with open(played, "rb") as f:
        samples.frombytes(f.read(one_round))
    assert max(abs(v) for v in samples) > 0.4, "the device got silence"
    assert run.box() is not None, "the box closed by itself"

    kikrik.close_box(run)
    # Silent once the box is closed: the file stops growing, and stays as it is.
    sizes = []

    def settled():
        sizes.append(os.path.getsize(played))
        return len(sizes) > 3 and sizes[-1] == sizes[-4]
    wait_for(settled, 5, 0.1, "the sound device to stop")
    size = sizes[-1]
    time.sleep(quiet_time(1.0))
    assert os.path.getsize(played) == size, "the device plays on after the box"
    assert run.running()


def test_no_sound_at_all_is_said_when_arming(kikrik):
    program = kikrik.install()
    # A card the machine does not have.
    with_alsa_default(program, "type hw\ncard 63")
    run = program.start()
    kikrik.wait_up(run)
    alarm = kikrik.arm_ahead(run, C, ahead=10)
    run.activate()
    kikrik.desktop.key("alt+a")
    box = run.wait_box()
    assert (box.title, box.text, box.buttons) == (BOX_TITLE, NO_SOUND_WARNING, ["OK"])
    assert kikrik.desktop.window_name(run.wid()) == TITLE_ARMED
    kikrik.close_box(run)
    kikrik.assert_hidden_in_tray(run)
    # Armed all the same: the alarm's box comes at its second.
    seen, view, box = kikrik.await_alarm(run, C, alarm)
    kikrik.assert_fired(run, program, view, box, ALARM_TEXT)
    kikrik.close_box(run)
