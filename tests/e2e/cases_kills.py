"""End-to-end kill table: the program killed (SIGKILL) at a random moment while it arms or
disarms, again and again, and each time Data.ini and the autostart entry are compared.

A case of the X11 leg (leg_x11.Case). KIKRIK_E2E_KILLS sets the number of kills (100 by default).
"""

import os
import random
import signal
import time

from desktops.clocktext import C, now_seconds
from desktops.desktop import wait_for
from driver import TITLE_ARMED, TITLE_OFF, ini_values
from leg_x11 import Case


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


class KillTable(Case):
    """SIGKILL during arming and disarming never leaves Data.ini torn nor an armed
    Data.ini without the autostart entry that starts the program at the next log-on;
    an entry left while Data.ini is off is gone once the program has started again."""

    def test_entry_follows_file_through_kills(self):
        kills = int(os.environ.get("KIKRIK_E2E_KILLS", "100"))
        program = self.install()
        alarm = (now_seconds() + 2 * 3600) % 86400
        program.write_ini(C.picker_text(alarm), "Vstávaj", "", "false", "false")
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

        for kill in range(kills):
            run = program.start()
            title = wait_for(lambda: self.desktop.window_name(run.wid()) in
                             (TITLE_ARMED, TITLE_OFF) and self.desktop.window_name(run.wid()),
                             15, 0.05, "the window's title")
            # Whatever the kill before left, the start has put the entry right.
            compare(kill, after_start)
            run.activate()
            self.desktop.key("alt+d" if title == TITLE_ARMED else "alt+a")
            # Anywhere in the few milliseconds that the save and the entry take.
            time.sleep(rng.uniform(0.0, 0.04))
            os.kill(run.pid, signal.SIGKILL)
            run.proc.wait(timeout=30)
            compare(kill, after_kill)

        # The start after the last kill.
        run = program.start()
        wait_for(lambda: self.desktop.window_name(run.wid()) in (TITLE_ARMED, TITLE_OFF),
                 15, 0.05, "the window's title")
        compare(kills, after_start)
        run.kill()

        armed_without_entry = [k for k in after_kill if k[1] == "true"]
        print(f"\nkill table: {kills} kills during arming and disarming; entry and file "
              f"disagreed right after {len(after_kill)} kills ({len(armed_without_entry)} "
              f"armed without a right entry, {len(after_kill) - len(armed_without_entry)} "
              f"with an entry while off), after the next start {len(after_start)}; "
              f"torn Data.ini {len(torn)}", flush=True)
        self.assertEqual(torn, [], "Data.ini torn by a kill")
        # Such an alarm would not start at the next log-on, and no start would mend it.
        self.assertEqual(armed_without_entry, [], "armed in Data.ini without the entry "
                                                  "(kill, Active, entry starts the program)")
        self.assertEqual(after_start, [], "the entry disagreed with Data.ini after a start "
                                          "(kill, Active, entry starts the program)")


CASES = [KillTable]
