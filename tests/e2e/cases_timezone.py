"""End-to-end case for a change of the system's time zone while the program runs.

The program gets TZ pointing at a zone file of the case's own, which the case then replaces
the way timedatectl replaces /etc/localtime (a new file renamed over it); the machine's own
zone is never touched. A case of the X11 leg (leg_x11.Case).
"""

import datetime
import os
import shutil
import time
import zoneinfo

from desktops.clocktext import C, seconds_between
from leg_x11 import Case

ZONEINFO = "/usr/share/zoneinfo"


def seconds_in(zone):
    """Seconds since midnight on the clocks of `zone` now."""
    t = datetime.datetime.now(zoneinfo.ZoneInfo(zone))
    return t.hour * 3600 + t.minute * 60 + t.second


class TimeZoneChange(Case):
    """The zone changes from Bratislava to Tokyo (eight hours on) while the program runs."""

    def install_zone(self, program, zone):
        path = os.path.join(program.home, "localtime")
        shutil.copyfile(os.path.join(ZONEINFO, zone), path)
        program.env["TZ"] = path
        return path

    @staticmethod
    def replace_zone(path, zone):
        shutil.copyfile(os.path.join(ZONEINFO, zone), path + ".new")
        os.replace(path + ".new", path)

    def test_hidden_alarm_and_clock_follow_the_new_zone(self):
        program = self.install()
        zone = self.install_zone(program, "Europe/Bratislava")
        # Due soon on Tokyo's clocks, eight hours away on Bratislava's.
        ahead = self.alarm_margin(20)
        alarm = (seconds_in("Asia/Tokyo") + ahead) % 86400
        program.write_ini(C.picker_text(alarm), "Na letisko", "", "false", "true")
        run = program.start()
        view = self.wait_up(run)
        clock = C.parse(view.clock)
        self.assertLessEqual(abs(seconds_between(seconds_in("Europe/Bratislava"), clock)), 2,
                             f"the clock {view.clock} does not show Bratislava's time")
        # Into the tray: asleep until the alarm's second, aimed on Bratislava's clocks.
        self.press_in_window(run, "Escape")
        run.wait_mapped(False)
        run.wait_view(lambda v: not v.showing, what="the window to stop showing")

        self.replace_zone(zone, "Asia/Tokyo")
        changed = time.monotonic()
        self.assertGreater(seconds_between(seconds_in("Asia/Tokyo"), alarm), 0,
                           "the alarm's second passed before the zone changed")
        box = run.wait_box(timeout=ahead + 10)
        self.assertEqual(box.text, "Na letisko")
        rang = seconds_in("Asia/Tokyo")
        self.assertIn(seconds_between(alarm, rang), (0, 1),
                      f"rang at {C.picker_text(rang)} Tokyo time, the alarm was "
                      f"{C.picker_text(alarm)} ({time.monotonic() - changed:.0f} s after "
                      "the change)")
        # The window came back with the alarm, its clock on Tokyo's time.
        view = run.wait_view(lambda v: v.showing, what="the window back at the alarm")
        self.assertLessEqual(abs(seconds_between(seconds_in("Asia/Tokyo"),
                                                 C.parse(view.clock))), 2,
                             f"the clock {view.clock} does not show Tokyo's time")


CASES = [TimeZoneChange]
