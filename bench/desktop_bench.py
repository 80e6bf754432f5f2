#!/usr/bin/python3
"""What the running program costs on a desktop, measured on a private X desktop (the
end-to-end suite's own: Xvfb, openbox, trayer, session bus, PulseAudio).

    /usr/bin/python3 bench/desktop_bench.py --program build/app/kikrik [--seconds 60]

Prints, for each state (on screen and Off; hidden into the tray and armed with the alarm
hours away; hidden and Off), over --seconds: wake-ups per second of the whole process (the
voluntary and involuntary context switches of all its threads), CPU milliseconds per minute,
and RSS/PSS; then over --alarms alarms the delay from the start of the alarm's second to the
change of the window title; hidden and armed once more on each kind of desktop (an XEmbed
tray, a StatusNotifierItem host alone, no tray at all, where hiding minimizes), over
--desktop-seconds; then start-up to the window mapped and to its first frame (both heard
from the X server by bench_mapwatch), and RSS, beside the floor program (a label and a tray
icon, bench/FloorProgram.cpp) run in the same session: the ratio of the medians, and the
ratio start by start against the floor's start of the same turn, with its middle half. Each
build given with --compare is started in the same turns, and its difference from the program
is printed start by start (against the program's start of the same turn), with its middle half.

A benchmark, not a test: it prints figures and sets no pass mark.
"""

import argparse
import datetime
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from desktops.desktop import (Desktop, copy_program, die_with_suite, kill_tree,  # noqa: E402
                              load_scale, private_dir, wait_for)
from desktops.words import TITLE_ARMED, TITLE_OFF  # noqa: E402

# Set by --env: variables for the programs under test (to try a toolkit setting).
EXTRA_ENV = {}


# -- what the kernel says about a process -----------------------------------------------------

def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def task_status(pid, tid):
    values = {}
    try:
        with open(f"/proc/{pid}/task/{tid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                values[key] = value.strip()
    except OSError:
        pass
    return values


def sample(pid):
    """Per thread: (name, voluntary switches, involuntary switches, ns on the CPU)."""
    threads = {}
    for tid in tasks(pid):
        status = task_status(pid, tid)
        if not status:
            continue
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                cpu_ns = int(f.read().split()[0])
        except OSError:
            cpu_ns = 0
        threads[tid] = (status.get("Name", "?"), int(status.get("voluntary_ctxt_switches", 0)),
                        int(status.get("nonvoluntary_ctxt_switches", 0)), cpu_ns)
    return threads


def memory(pid):
    """RSS and PSS in KiB, from smaps_rollup."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Rss", "Pss"):
                values[key] = int(rest.split()[0])
    return values.get("Rss", 0), values.get("Pss", 0)


def measure(pid, seconds):
    before = sample(pid)
    time.sleep(seconds)
    after = sample(pid)
    per_thread = []
    voluntary = involuntary = total_ns = 0
    for tid, (name, vol, invol, cpu_ns) in after.items():
        old = before.get(tid, (name, 0, 0, 0))
        d_vol, d_invol = vol - old[1], invol - old[2]
        voluntary += d_vol
        involuntary += d_invol
        total_ns += cpu_ns - old[3]
        if d_vol or d_invol:
            per_thread.append((name, d_vol + d_invol))
    rss, pss = memory(pid)
    return {
        "wakeups": (voluntary + involuntary) / seconds,
        "voluntary": voluntary / seconds,
        "cpu_ms_min": total_ns / 1e6 * 60 / seconds,
        "rss": rss, "pss": pss,
        "threads": sorted(per_thread, key=lambda t: -t[1]),
        "thread_count": len(after),
    }


# -- the program in a folder of its own --------------------------------------------------------

class Installed:
    def __init__(self, desktop, program, name):
        self.desktop = desktop
        self.root = tempfile.mkdtemp(prefix=f"{name}-", dir=desktop.root)
        self.folder = private_dir(self.root, "prog")
        self.path = os.path.join(self.folder, os.path.basename(program))
        copy_program(program, self.path)
        self.env = dict(desktop.env)
        self.env.update({
            "HOME": private_dir(self.root, "home"),
            "XDG_CONFIG_HOME": private_dir(self.root, "config"),
            "XDG_RUNTIME_DIR": private_dir(self.root, "runtime"),
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
        })
        if "TZ" in os.environ:
            self.env["TZ"] = os.environ["TZ"]
        self.env.update(EXTRA_ENV)
        self.log = open(os.path.join(self.root, "run.log"), "ab")

    def write_ini(self, alarm, active):
        with open(os.path.join(self.folder, "Data.ini"), "w", encoding="utf-8") as f:
            f.write("[Nastavenie]\n"
                    f"Time={alarm.strftime('%H:%M:%S')}\nText=Bench\nAlarm=\nRepeat=false\n"
                    f"[Stav]\nActive={'true' if active else 'false'}\n")

    def start(self, *args):
        return subprocess.Popen([self.path, *args], env=self.env, cwd=self.env["HOME"],
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                start_new_session=True, preexec_fn=die_with_suite)


def windows(desktop, pid, visible_only):
    # --all: every condition must hold (xdotool's default is any of them).
    argv = ["xdotool", "search", "--all", "--pid", str(pid)]
    if visible_only:
        argv.append("--onlyvisible")
    argv += ["--name", ""]
    return [int(w) for w in desktop.x(*argv, check=False).split()]


def stop(proc):
    kill_tree(proc, grace=1.0)


# -- the measurements --------------------------------------------------------------------------

def start_shown(desktop, inst, active):
    """Starts the program on screen and returns it with its window."""
    proc = inst.start()
    title = TITLE_ARMED if active else TITLE_OFF
    wid = wait_for(lambda: next((w for w in windows(desktop, proc.pid, True)
                                 if desktop.window_name(w) == title), None), 30,
                   what=f"the window '{title}' on screen")
    return proc, wid


def hide_into_tray(desktop, wid):
    """Esc, as a person hides the window; the window keeps existing, unmapped."""
    desktop.activate(wid)
    desktop.key("Escape")
    wait_for(lambda: not desktop.is_mapped(wid), 15, what="the window to go into the tray")


def state_figures(desktop, program, seconds, settle):
    results = {}
    alarm = (datetime.datetime.now() + datetime.timedelta(hours=3)).replace(microsecond=0)
    cases = [
        ("on screen, Off", False, False),
        ("hidden, armed (alarm in 3 h)", True, True),
        ("hidden, Off", False, True),
    ]
    for name, active, hidden in cases:
        inst = Installed(desktop, program, "state")
        inst.write_ini(alarm, active)
        proc, wid = start_shown(desktop, inst, active)
        try:
            if hidden:
                hide_into_tray(desktop, wid)
            time.sleep(settle)
            results[name] = measure(proc.pid, seconds)
        finally:
            stop(proc)
    return results


def desktop_figures(desktop, program, seconds, settle):
    """Hidden and armed on each kind of desktop: the XEmbed tray (trayer), the suite's
    StatusNotifierItem host with no XEmbed tray, and neither (Esc then minimizes)."""
    from desktops import sni
    alarm = (datetime.datetime.now() + datetime.timedelta(hours=3)).replace(microsecond=0)
    results = {}
    host = sni.Host(desktop)
    for name in ("XEmbed tray (trayer)", "StatusNotifierItem host", "no tray (minimized)"):
        restore = None
        if name != "XEmbed tray (trayer)":
            restore = sni.pause_xembed_tray(desktop)
        if name == "StatusNotifierItem host":
            host.start()
        try:
            inst = Installed(desktop, program, "desktop")
            inst.write_ini(alarm, True)
            proc, wid = start_shown(desktop, inst, True)
            try:
                hide_into_tray(desktop, wid)
                time.sleep(settle)
                results[name] = measure(proc.pid, seconds)
            finally:
                stop(proc)
        finally:
            host.kill()
            if restore:
                restore()
    return results


def print_figures(name, r):
    busiest = ", ".join(f"{n} {c}" for n, c in r["threads"][:6]) or "none"
    print(f"  {name:30} {r['wakeups']:7.3f} wake-ups/s ({r['voluntary']:.3f} "
          f"voluntary)  {r['cpu_ms_min']:8.2f} ms "
          f"CPU/min  RSS {r['rss'] / 1024:6.1f} MiB  PSS {r['pss'] / 1024:6.1f} MiB"
          f"  ({r['thread_count']} threads; switches by thread: {busiest})")


def watch_title(desktop, wid):
    """xprop -spy on the window's title, its first line (the title as it is now) read: every
    later line is stamped as it arrives."""
    spy = subprocess.Popen(["stdbuf", "-oL", "xprop", "-spy", "-id", str(wid), "_NET_WM_NAME"],
                           env=desktop.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           preexec_fn=die_with_suite)
    spy.stdout.readline()
    return spy


def title_turned_off(spy, seconds):
    """When (time.time()) the watched title said Off, within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        line = spy.stdout.readline()
        if not line:
            break
        if TITLE_OFF.encode() in line:
            return time.time()
    raise RuntimeError("an alarm did not change the title")


def alarm_delays(desktop, program, count, lead=8):
    """Each alarm in a fresh copy started armed, hidden into the tray with Esc, its alarm a few
    seconds ahead; the title is watched with xprop -spy, every line stamped as it arrives."""
    delays = []
    while len(delays) < count:
        inst = Installed(desktop, program, "alarm")
        alarm = (datetime.datetime.now() + datetime.timedelta(seconds=lead)).replace(
            microsecond=0)
        inst.write_ini(alarm, True)
        proc, wid = start_shown(desktop, inst, True)
        spy = None
        try:
            hide_into_tray(desktop, wid)
            spy = watch_title(desktop, wid)
            if time.time() > alarm.timestamp() - 1:
                print("  (start-up too slow for the alarm's lead; tried again)", file=sys.stderr)
                continue
            delays.append((title_turned_off(spy, lead + 20) - alarm.timestamp()) * 1000)
        finally:
            if spy:
                spy.kill()
                spy.wait()
            stop(proc)
    return delays


def mapped_and_drawn_at(watch, timeout=30):
    """The monotonic times (s) at which bench_mapwatch heard the window mapped and first
    drawn into."""
    times = []
    deadline = time.monotonic() + timeout * load_scale()
    while len(times) < 2:
        ready, _, _ = select.select([watch.stdout], [], [], max(0, deadline - time.monotonic()))
        line = watch.stdout.readline() if ready else ""
        if not line.strip():
            raise RuntimeError("no mapped and drawn window seen")
        times.append(int(line) / 1e9)
    return times


def start_once(desktop, program, settle, mapwatch):
    """Start-up to the first mapped window and to its first frame, and RSS/PSS once it has
    settled. Both are heard from the X server by bench_mapwatch; without it (or with --poll)
    the window list is polled every 5 ms, which keeps a processor busy beside the starting
    program, and the first frame is not seen."""
    inst = Installed(desktop, program, "start")
    if os.path.basename(program) == "kikrik":
        inst.write_ini(datetime.datetime(2000, 1, 1, 7, 30), False)
    watch = None
    if mapwatch:
        watch = subprocess.Popen([mapwatch], env=desktop.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True, preexec_fn=die_with_suite)
        if watch.stdout.readline().strip() != "ready":
            raise RuntimeError("bench_mapwatch did not start")
    t0 = time.monotonic()
    proc = inst.start()
    try:
        if watch:
            watch.stdin.write(f"{proc.pid}\n")
            watch.stdin.flush()
            mapped, drawn = ((t - t0) * 1000 for t in mapped_and_drawn_at(watch))
        else:
            wait_for(lambda: windows(desktop, proc.pid, True), 30, interval=0.005,
                     what="a mapped window")
            mapped, drawn = (time.monotonic() - t0) * 1000, float("nan")
        time.sleep(settle)
        rss, pss = memory(proc.pid)
    finally:
        stop(proc)
        if watch:
            watch.kill()
            watch.wait()
    return mapped, drawn, rss, pss


def startup_and_memory(desktop, programs, runs, settle, mapwatch):
    """Medians per program, and every start's figures; the programs take turns, so that a
    busy spell of the machine falls on both alike."""
    figures = {label: [] for label, _ in programs}
    for _ in range(runs):
        for label, path in programs:
            figures[label].append(start_once(desktop, path, settle, mapwatch))
    rows = [(label, *(statistics.median(f[i] for f in figures[label]) for i in range(4)))
            for label, _ in programs]
    return rows, figures


def paired_spread(starts, floor_starts, index):
    """Each start set against the floor's start of the same turn: the median and middle half
    of those ratios, which tell how far one run's ratio of medians can be trusted."""
    ratios = [a[index] / b[index] for a, b in zip(starts, floor_starts)]
    if len(ratios) < 2:
        return ratios[0], ratios[0], ratios[0]
    low, median, high = statistics.quantiles(ratios, n=4)
    return median, low, high


def paired_difference(starts, base_starts, index, scale=1.0):
    """Each start against the program's start of the same turn: the median and middle half of
    the differences, which is what tells two builds apart on a machine whose load varies."""
    differences = [(a[index] - b[index]) * scale for a, b in zip(starts, base_starts)]
    if len(differences) < 2:
        return differences[0], differences[0], differences[0]
    low, median, high = statistics.quantiles(differences, n=4)
    return median, low, high


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the kikrik binary")
    parser.add_argument("--floor", help="the floor program (default: bench_floor beside "
                                        "build/bench)")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--alarms", type=int, default=10)
    parser.add_argument("--starts", type=int, default=5)
    # Qt's start-up leaves a D-Bus call pending that times out after 25 s, one wake-up that
    # belongs to the start and not to the state.
    parser.add_argument("--settle", type=float, default=30)
    parser.add_argument("--desktop-seconds", type=float, default=30)
    parser.add_argument("--only", choices=["states", "alarms", "desktops", "startup"],
                        action="append")
    parser.add_argument("--poll", action="store_true",
                        help="time the start-up by polling the window list, not by "
                             "bench_mapwatch")
    parser.add_argument("--compare", action="append", default=[], metavar="PROGRAM",
                        help="another build of the program, started in turn with the two "
                        "(start-up only), to set before and after side by side in one run")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the programs under test")
    args = parser.parse_args()
    EXTRA_ENV.update(item.split("=", 1) for item in args.env)
    program = os.path.abspath(args.program)
    floor = os.path.abspath(args.floor or os.path.join(HERE, "..", "build", "bench",
                                                       "bench_floor"))
    mapwatch = None if args.poll else os.path.join(HERE, "..", "build", "bench", "bench_mapwatch")
    if mapwatch and not os.access(mapwatch, os.X_OK):
        print(f"({mapwatch} not built: the start-up is timed by polling)", file=sys.stderr)
        mapwatch = None
    only = set(args.only or ["states", "alarms", "desktops", "startup"])

    log_dir = tempfile.mkdtemp(prefix="kikrik-bench-logs-")
    with Desktop(log_dir) as desktop:
        print(f"program: {program}")
        if "states" in only:
            print(f"\nper state, over {args.seconds:g} s after {args.settle:g} s settling:")
            for name, r in state_figures(desktop, program, args.seconds, args.settle).items():
                print_figures(name, r)
        if "alarms" in only:
            delays = alarm_delays(desktop, program, args.alarms)
            if delays:
                delays.sort()
                print(f"\nalarm second to title change, {len(delays)} alarms from the tray: "
                      f"min {delays[0]:.1f} ms, median {statistics.median(delays):.1f} ms, "
                      f"max {delays[-1]:.1f} ms")
        if "desktops" in only:
            print(f"\nhidden and armed (alarm in 3 h) by desktop, over {args.desktop_seconds:g} s "
                  f"after {args.settle:g} s settling:")
            for name, r in desktop_figures(desktop, program, args.desktop_seconds,
                                           args.settle).items():
                print_figures(name, r)
        if "startup" in only:
            how = "heard from the X server" if mapwatch else "the window list polled"
            print(f"\nstart-up to a mapped window and to its first frame ({how}) and memory, "
                  f"median of {args.starts} starts:")
            others = [(f"other{i + 1}", os.path.abspath(path))
                      for i, path in enumerate(args.compare)]
            for label, path in others:
                print(f"{label}: {path}")
            rows, starts = startup_and_memory(desktop,
                                              [("kikrik", program), ("floor", floor), *others],
                                              args.starts, min(args.settle, 3), mapwatch)
            for label, mapped, drawn, rss, pss in rows:
                print(f"  {label:8} mapped {mapped:7.1f} ms  first frame {drawn:7.1f} ms  "
                      f"RSS {rss / 1024:6.1f} MiB  PSS {pss / 1024:6.1f} MiB")
            (_, fm, fd, fr, _) = rows[1]
            for label, m, d, r, _ in (row for row in rows if row[0] != "floor"):
                name = "ratio" if label == "kikrik" else f"{label}/fl"
                print(f"  {name:8} mapped {m / fm:.2f}x  first frame {d / fd:.2f}x  "
                      f"RSS {r / fr:.2f}x")
                spread = [paired_spread(starts[label], starts["floor"], i) for i in (0, 1)]
                print(f"  {name:8} start by start beside the floor's: mapped "
                      f"{spread[0][0]:.2f}x ({spread[0][1]:.2f}-{spread[0][2]:.2f}x the middle "
                      f"half), first frame {spread[1][0]:.2f}x "
                      f"({spread[1][1]:.2f}-{spread[1][2]:.2f}x)")
            for label, _ in others:
                mapped, drawn = (paired_difference(starts[label], starts["kikrik"], i)
                                 for i in (0, 1))
                rss = paired_difference(starts[label], starts["kikrik"], 2, 1 / 1024)
                print(f"  {label}-kikrik start by start: mapped {mapped[0]:+.1f} ms "
                      f"({mapped[1]:+.1f} to {mapped[2]:+.1f} the middle half), first frame "
                      f"{drawn[0]:+.1f} ms ({drawn[1]:+.1f} to {drawn[2]:+.1f}), RSS "
                      f"{rss[0]:+.2f} MiB ({rss[1]:+.2f} to {rss[2]:+.2f})")
    shutil.rmtree(log_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
