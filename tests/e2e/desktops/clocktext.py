"""The time texts a person sees under each regional setting the suite tries, written out by
hand rather than taken from Qt, so that a program that formats or reads them wrongly
disagrees with something independent of it."""

import re
import time

DAY = 24 * 60 * 60


class TimeStyle:
    def __init__(self, lang, twelve_hour, separator):
        self.lang = lang
        self.twelve_hour = twelve_hour
        self.separator = separator

    def picker_text(self, seconds):
        """What the time picker and Data.ini show: the locale's own hour digits."""
        h, m, s = seconds // 3600 % 24, seconds // 60 % 60, seconds % 60
        sep = self.separator
        if self.twelve_hour:
            return f"{h % 12 or 12}:{m:02}:{s:02} {'AM' if h < 12 else 'PM'}"
        if sep == ":":
            return f"{h:02}:{m:02}:{s:02}"
        return f"{h}{sep}{m:02}{sep}{s:02}"

    def clock_text(self, seconds):
        """The big clock: the same text, with a "0" put in front of a one-digit hour when
        the separator follows it (so "7:05:09 AM" reads "07:05:09 AM", "7.05.09" stays)."""
        text = self.picker_text(seconds)
        return "0" + text if text[1] == ":" else text

    def parse(self, text):
        """Seconds since midnight of a clock or picker text; raises on anything else."""
        sep = re.escape(self.separator)
        if self.twelve_hour:
            found = re.fullmatch(rf"(\d{{1,2}}){sep}(\d\d){sep}(\d\d) (AM|PM)", text)
        else:
            found = re.fullmatch(rf"(\d{{1,2}}){sep}(\d\d){sep}(\d\d)", text)
        if not found:
            raise ValueError(f"{text!r} is not a {self.lang} time text")
        h, m, s = (int(found.group(i)) for i in (1, 2, 3))
        if self.twelve_hour:
            if not 1 <= h <= 12:
                raise ValueError(f"{text!r}: hour out of range")
            h = h % 12 + (12 if found.group(4) == "PM" else 0)
        if h > 23 or m > 59 or s > 59:
            raise ValueError(f"{text!r}: out of range")
        return h * 3600 + m * 60 + s

    def __repr__(self):
        return self.lang


C = TimeStyle("C.UTF-8", False, ":")
EN_US = TimeStyle("en_US.UTF-8", True, ":")
FI_FI = TimeStyle("fi_FI.UTF-8", False, ".")


def now_seconds():
    t = time.localtime()
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def seconds_between(earlier, later):
    """How far `later` is after `earlier` on the clock face, in -12 h .. +12 h."""
    return (later - earlier + DAY // 2) % DAY - DAY // 2


def seconds_at(wall):
    """Seconds since midnight of a wall time (time.time())."""
    t = time.localtime(wall)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


# The program's clock moves at its tick, just past each second; a loaded machine may run
# that tick late, but never by a second.
TICK_LAG = 1.0


def taken_in(shown, taken, lag=TICK_LAG):
    """Whether a clock reading `shown` (seconds since midnight) fits the wall time it was
    taken in: `taken` is the wall time just before and just after the reading. A busy
    machine stretches that span; a clock that is ahead of it, or behind it by more than a
    late tick, is wrong however long the reading took."""
    first, last = seconds_at(taken[0] - lag), seconds_at(taken[1])
    return 0 <= seconds_between(first, shown) <= seconds_between(first, last)


def span_text(taken, style):
    return f"{style.clock_text(seconds_at(taken[0]))}..{style.clock_text(seconds_at(taken[1]))}"
