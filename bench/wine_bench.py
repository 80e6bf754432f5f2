#!/usr/bin/python3
"""What Kikrik.exe costs under Wine, measured on a private X desktop (the end-to-end suite's
own: Xvfb, openbox, trayer, a PulseAudio null sink) in a fresh Wine prefix with a Slovak
locale.

    /usr/bin/python3 bench/wine_bench.py --package build-windows/Kikrik-1.14.0.84-win64.zip \\
        --floor build-windows/bench/bench_floor.exe

Prints start-up to a window on screen (the title seen by polling the window list) and the
working set (RSS of the Wine process) of Kikrik.exe beside the floor program (a label and a
tray icon, bench/FloorProgram.cpp, cross-built the same way and set beside Kikrik.exe in the
unzipped package, so that both load the same DLLs); wake-ups per second and CPU while hidden
in the tray and armed with the alarm hours away, and while on screen; then over --alarms
alarms the delay from the start of the alarm's second to the change of the window title and
to the first sound heard on the null sink. The same wineserver serves every start, as on a
running Windows desktop.

Wine is not Windows: the figures are for comparison only, and set no pass mark.
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

from desktop_bench import (hide_into_tray, measure, memory, print_figures,  # noqa: E402
                           title_turned_off, watch_title)
from desktops.desktop import descendants, die_with_suite, kill_tree, wait_for  # noqa: E402
from desktops.wine import WineDesktop  # noqa: E402
from desktops.words import TITLE_ARMED, TITLE_OFF  # noqa: E402

TITLE_FLOOR = "Floor"


class Package:
    """The unzipped package, with the floor program beside Kikrik.exe."""

    def __init__(self, desktop, package, floor):
        self.desktop = desktop
        folder = desktop.private_dir("Programy")
        with zipfile.ZipFile(package) as archive:
            archive.extractall(folder)
        (top,) = os.listdir(folder)
        self.folder = os.path.join(folder, top)
        self.exe = os.path.join(self.folder, "Kikrik.exe")
        self.floor = os.path.join(self.folder, "bench_floor.exe")
        shutil.copy(floor, self.floor)
        self.ini = os.path.join(self.folder, "Data.ini")
        self.log = open(os.path.join(desktop.log_dir, "wine-bench-programs.log"), "ab")

    def write_ini(self, alarm, active):
        # As a Slovak Windows writes it: H:mm:ss, code page 1250, CR LF.
        with open(self.ini, "wb") as f:
            f.write((f"[Nastavenie]\r\nTime={alarm.hour}:{alarm:%M:%S}\r\nText=Bench\r\n"
                     f"Alarm=\r\nRepeat=false\r\n[Stav]\r\n"
                     f"Active={'true' if active else 'false'}\r\n").encode("cp1250"))

    def start(self, exe):
        return subprocess.Popen(["wine", exe], env=self.desktop.env, cwd=self.folder,
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                start_new_session=True, preexec_fn=die_with_suite)


def window(desktop, title):
    found = desktop.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$",
                      check=False).split()
    return int(found[0]) if found else None


def process_of(proc, exe):
    """The Unix process that runs the Windows program: `wine` may end in a process of its own
    name, or start the program in another."""
    name = os.path.basename(exe).lower()

    def running():
        for pid in [proc.pid, *descendants(proc.pid)]:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if name in f.read().decode(errors="replace").lower():
                        return pid
            except OSError:
                pass
        return None
    return wait_for(running, 30, what=f"the process of {name}")


def stop(desktop, proc, title):
    kill_tree(proc, grace=1.0)
    wait_for(lambda: window(desktop, title) is None, 30, what=f"{title} to go")


def start_once(desktop, package, exe, title):
    t0 = time.monotonic()
    proc = package.start(exe)
    try:
        wait_for(lambda: window(desktop, title), 60, interval=0.01, what=f"the window {title}")
        shown = (time.monotonic() - t0) * 1000
        pid = process_of(proc, exe)
        time.sleep(3)
        rss, _ = memory(pid)
    finally:
        stop(desktop, proc, title)
    return shown, rss


def startup(desktop, package, runs):
    package.write_ini(datetime.time(7, 30), False)
    figures = {"Kikrik.exe": [], "floor": []}
    for _ in range(runs):
        figures["Kikrik.exe"].append(start_once(desktop, package, package.exe, TITLE_OFF))
        figures["floor"].append(start_once(desktop, package, package.floor, TITLE_FLOOR))
    return {label: (statistics.median(s for s, _ in f), statistics.median(r for _, r in f))
            for label, f in figures.items()}


def states(desktop, package, seconds, settle):
    alarm = (datetime.datetime.now() + datetime.timedelta(hours=3)).time()
    results = {}
    for name, active, hidden in [("on screen, Off", False, False),
                                 ("hidden, armed (alarm in 3 h)", True, True)]:
        package.write_ini(alarm, active)
        title = TITLE_ARMED if active else TITLE_OFF
        proc = package.start(package.exe)
        try:
            wid = wait_for(lambda: window(desktop, title), 60, what=f"the window {title}")
            if hidden:
                hide_into_tray(desktop, wid)
            time.sleep(settle)
            results[name] = measure(process_of(proc, package.exe), seconds)
        finally:
            kill_tree(proc, grace=1.0)
    return results


def alarms(desktop, package, count, lead=8):
    """Each alarm in a fresh start, armed from Data.ini and hidden into the tray with Esc, its
    alarm a few seconds ahead; the title is watched with xprop -spy, the sound on the null
    sink."""
    titles, sounds = [], []
    while len(titles) < count:
        at = (datetime.datetime.now() + datetime.timedelta(seconds=lead)).replace(microsecond=0)
        package.write_ini(at.time(), True)
        proc = package.start(package.exe)
        spy = None
        try:
            wid = wait_for(lambda: window(desktop, TITLE_ARMED), 60, what="the armed window")
            hide_into_tray(desktop, wid)
            spy = watch_title(desktop, wid)
            if time.time() > at.timestamp() - 1:
                print("  (start-up too slow for the alarm's lead; tried again)", file=sys.stderr)
                continue
            titles.append((title_turned_off(spy, lead + 20) - at.timestamp()) * 1000)
            # The alarm's second on the recorder's clock.
            second = at.timestamp() - time.time() + time.monotonic()
            wait_for(lambda: time.monotonic() > second + 5, 10, what="five seconds of sound")
            onset = heard_from(desktop.recorder, second - 0.5, second + 5)
            if onset is not None:
                sounds.append((onset - second) * 1000)
        finally:
            if spy:
                spy.kill()
                spy.wait()
            kill_tree(proc, grace=1.0)
    return titles, sounds


def heard_from(recorder, start, end, step=0.05):
    """The first stretch with sound in it; a stretch the recorder delivered too little of
    (parec held back on a busy machine) is passed over."""
    t = start
    while t < end:
        try:
            if recorder.audible(t, t + step):
                return t
        except RuntimeError:
            pass
        t += step
    return None


def spread(values):
    values = sorted(values)
    if not values:
        return "none"
    return (f"min {values[0]:.0f} ms, median {statistics.median(values):.0f} ms, "
            f"max {values[-1]:.0f} ms ({len(values)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--package", required=True, help="Kikrik-<version>-win64.zip")
    parser.add_argument("--floor", required=True, help="bench_floor.exe of the same build")
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--settle", type=float, default=10)
    parser.add_argument("--alarms", type=int, default=5)
    parser.add_argument("--only", choices=["startup", "states", "alarms"], action="append")
    args = parser.parse_args()
    only = set(args.only or ["startup", "states", "alarms"])
    log_dir = tempfile.mkdtemp(prefix="kikrik-wine-bench-")
    with WineDesktop(log_dir, keep_server=True) as desktop:
        package = Package(desktop, os.path.abspath(args.package), os.path.abspath(args.floor))
        wine = subprocess.run(["wine", "--version"], capture_output=True, text=True)
        print(f"package: {args.package} (Wine: {wine.stdout.strip()})")
        if "startup" in only:
            rows = startup(desktop, package, args.starts)
            print(f"\nstart-up to the window on screen and working set (RSS), median of "
                  f"{args.starts} starts:")
            for label, (shown, rss) in rows.items():
                print(f"  {label:11} shown {shown:7.0f} ms  RSS {rss / 1024:6.1f} MiB")
            (ks, kr), (fs, fr) = rows["Kikrik.exe"], rows["floor"]
            print(f"  {'ratio':11} shown {ks / fs:.2f}x  RSS {kr / fr:.2f}x")
        if "states" in only:
            print(f"\nper state, over {args.seconds:g} s after {args.settle:g} s settling:")
            for name, r in states(desktop, package, args.seconds, args.settle).items():
                print_figures(name, r)
        if "alarms" in only:
            titles, sounds = alarms(desktop, package, args.alarms)
            print(f"\nalarm second to the title change: {spread(titles)}")
            print(f"alarm second to the first sound on the null sink: {spread(sounds)}")
    shutil.rmtree(log_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
