"""The kill table: the program killed (SIGKILL) at a random moment while it arms or disarms,
again and again, and each time Data.ini and the autostart entry are compared.
KIKRIK_E2E_KILLS sets the number of kills (100 by default), KIKRIK_E2E_KILL_SEED the seed.
"""

import os
import random
import signal
import time

import pytest

from desktops.clocktext import C
from desktops.desktop import wait_for
from desktops.words import TITLE_ARMED, TITLE_OFF
from driver import ini_values
import suite
from x11.steps import two_hours_ahead

pytestmark = pytest.mark.x11

KILL_TABLE = suite.Table(
    "The kill table: SIGKILL at a random moment of arming or disarming (x11)", ["kills"],
    ["disagreed after the kill", "armed without the entry", "an entry while off",
     "disagreed after the next start", "torn Data.ini"])


def entry_state(program):
    """None without an entry; else whether it starts this program (its path, plain or
    spelled as byte codes)."""
    try:
        with open(program.autostart_path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    execs = [line[len("Exec="):] for line in text.splitlines() if line.startswith("Exec=")]
    codes = " ".join(str(b) for b in os.fsencode(program.path))
    return len(execs) == 1 and (execs[0] == f'"{program.path}"' or execs[0].endswith(codes))


def test_entry_follows_file_through_kills(kikrik, measure):
    """SIGKILL during arming and disarming never leaves Data.ini torn nor an armed Data.ini
    without the autostart entry that starts the program at the next log-on; an entry left
    while Data.ini is off is gone once the program has started again."""
    desktop = kikrik.desktop
    kills = int(os.environ.get("KIKRIK_E2E_KILLS", "100"))
    program = kikrik.install()
    program.write_ini(C.picker_text(two_hours_ahead()), "Vstávaj", "", "false", "false")
    rng = random.Random(int(os.environ.get("KIKRIK_E2E_KILL_SEED", "17")))
    after_kill, after_start, torn = [], [], []

    def compare(kill, into):
        try:
            active = ini_values(program.ini_path).get("Stav/Active")
        except (OSError, UnicodeDecodeError) as e:
            active = repr(e)
        if active not in ("true", "false"):
            torn.append((kill, active))
            return
        entry = entry_state(program)
        agree = entry is None if active == "false" else entry is True
        if not agree:
            into.append((kill, active, entry))

    def title(run):
        name = desktop.window_name(run.wid())
        return name if name in (TITLE_ARMED, TITLE_OFF) else None

    for kill in range(kills):
        run = program.start()
        shown = wait_for(lambda: title(run), 15, 0.05, "the window's title")
        # Whatever the kill before left, the start has put the entry right.
        compare(kill, after_start)
        run.activate()
        desktop.key("alt+d" if shown == TITLE_ARMED else "alt+a")
        # Anywhere in the few milliseconds that the save and the entry take.
        time.sleep(rng.uniform(0.0, 0.04))
        os.kill(run.pid, signal.SIGKILL)
        run.proc.wait(timeout=30)
        compare(kill, after_kill)

    # The start after the last kill.
    run = program.start()
    wait_for(lambda: title(run), 15, 0.05, "the window's title")
    compare(kills, after_start)
    run.kill()

    armed_without_entry = [k for k in after_kill if k[1] == "true"]
    for column, count in zip(KILL_TABLE.columns, (
            len(after_kill), len(armed_without_entry),
            len(after_kill) - len(armed_without_entry), len(after_start), len(torn))):
        # A text: suite.cell() would show a count of 0 or 1 as no or yes.
        measure(KILL_TABLE, [kills], column, str(count))
    assert torn == [], "Data.ini torn by a kill"
    # Such an alarm would not start at the next log-on, and no start would mend it.
    assert armed_without_entry == [], \
        "armed in Data.ini without the entry (kill, Active, entry starts the program)"
    assert after_start == [], \
        "the entry disagreed with Data.ini after a start (kill, Active, entry starts the program)"
