"""A change of the system's time zone while the program runs.

The program gets TZ pointing at a zone file of the case's own, which the case then replaces
the way timedatectl replaces /etc/localtime (a new file renamed over it); the machine's own
zone is never touched.
"""

import datetime
import os
import shutil
import time
import zoneinfo

import pytest

from desktops.clocktext import C, seconds_between
from x11.steps import alarm_margin

pytestmark = pytest.mark.x11

ZONEINFO = "/usr/share/zoneinfo"


def seconds_in(zone):
    """Seconds since midnight on the clocks of `zone` now."""
    t = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
    return t.hour * 3600 + t.minute * 60 + t.second


def install_zone(program, zone):
    path = os.path.join(program.home, "localtime")
    shutil.copyfile(os.path.join(ZONEINFO, zone), path)
    program.env["TZ"] = path
    return path


def replace_zone(path, zone):
    shutil.copyfile(os.path.join(ZONEINFO, zone), path + ".new")
    os.replace(path + ".new", path)


def test_hidden_alarm_and_clock_follow_the_new_zone(kikrik):
    """The zone changes from Bratislava to Tokyo (eight hours on) while the program runs."""
    program = kikrik.install()
    zone = install_zone(program, "Europe/Bratislava")
    # Due soon on Tokyo's clocks, eight hours away on Bratislava's.
    ahead = alarm_margin(20)
    alarm = (seconds_in("Asia/Tokyo") + ahead) % 86400
    program.write_ini(C.picker_text(alarm), "Na letisko", "", "false", "true")
    run = program.start()
    view = kikrik.wait_up(run)
    clock = C.parse(view.clock)
    assert abs(seconds_between(seconds_in("Europe/Bratislava"), clock)) <= 2, \
        f"the clock {view.clock} does not show Bratislava's time"
    # Into the tray: asleep until the alarm's second, aimed on Bratislava's clocks.
    kikrik.press_in_window(run, "Escape")
    run.wait_mapped(False)
    run.wait_view(lambda v: not v.showing, what="the window to stop showing")

    replace_zone(zone, "Asia/Tokyo")
    changed = time.monotonic()
    assert seconds_between(seconds_in("Asia/Tokyo"), alarm) > 0, \
        "the alarm's second passed before the zone changed"
    box = run.wait_box(timeout=ahead + 10)
    assert box.text == "Na letisko"
    rang = seconds_in("Asia/Tokyo")
    assert seconds_between(alarm, rang) in (0, 1), \
        f"rang at {C.picker_text(rang)} Tokyo time, the alarm was {C.picker_text(alarm)} " \
        f"({time.monotonic() - changed:.0f} s after the change)"
    # The window came back with the alarm, its clock on Tokyo's time.
    view = run.wait_view(lambda v: v.showing, what="the window back at the alarm")
    assert abs(seconds_between(seconds_in("Asia/Tokyo"), C.parse(view.clock))) <= 2, \
        f"the clock {view.clock} does not show Tokyo's time"
