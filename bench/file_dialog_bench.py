#!/usr/bin/python3
"""Which sound dialog each desktop gets, and whether it opens where it should.

For each desktop setting Qt tells desktops apart by (XDG_CURRENT_DESKTOP, or a platform theme
asked for by name), starts the program on a private X server with a private session and
accessibility bus, with a Data.ini whose sound lies in a folder of its own, opens the sound
dialog with Alt+V as a user would and reads it through AT-SPI: what kind of dialog came up
(Qt's own, GTK's file chooser, or a call to the desktop portal's FileChooser, which a
stand-in on the private bus records), the folder it shows, the file name preset and the file
types offered; then closes it and the program, and lists every file written into the user's
home and configuration folders.

    /usr/bin/python3 bench/file_dialog_bench.py --program build/app/kikrik

GTK's chooser needs qt6-gtk-platformtheme, the portal qt6-xdgdesktopportal-platformtheme;
rows whose theme is not installed say so. Takes about a minute.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from desktops.desktop import copy_program  # noqa: E402
from desktops.words import DIALOG_TITLE as TITLE  # noqa: E402

THEMES = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes"
DESKTOPS = [
    # (what the row is called, environment, the theme plugin it needs)
    ("no desktop named (openbox, sway, LXQt)", {}, None),
    ("KDE Plasma", {"XDG_CURRENT_DESKTOP": "KDE"}, None),
    ("GNOME, Xfce, MATE, Cinnamon, LXDE", {"XDG_CURRENT_DESKTOP": "GNOME"}, "libqgtk3.so"),
    ("desktop portal asked for (QT_QPA_PLATFORMTHEME)",
     {"QT_QPA_PLATFORMTHEME": "xdgdesktopportal"}, "libqxdgdesktopportal.so"),
]


def wait_for(check, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    raise TimeoutError(f"timed out waiting for {what}")


# -- run inside the private session: the accessibility reader and the portal stand-in -----

def probe():
    """Prints, as JSON, every window of every program on the accessibility bus with the
    role, name and text of everything in it."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    out = []
    desktop = Atspi.get_desktop(0)
    for app in filter(None, (desktop.get_child_at_index(i)
                             for i in range(desktop.get_child_count()))):
        for window in filter(None, (app.get_child_at_index(i)
                                    for i in range(app.get_child_count()))):
            nodes, todo = [], [window]
            while todo:
                node = todo.pop(0)
                try:
                    text = node.get_text(0, -1) if "Text" in node.get_interfaces() else None
                    checked = node.get_state_set().contains(Atspi.StateType.CHECKED)
                    nodes.append([node.get_role_name(), node.get_name(), text, checked])
                    todo[0:0] = [c for c in (node.get_child_at_index(i)
                                             for i in range(node.get_child_count())) if c]
                except Exception:  # noqa: BLE001 - a node that went away while read
                    continue
            out.append({"role": window.get_role_name(), "name": window.get_name(),
                        "nodes": nodes})
    print(json.dumps(out))


def portal(log_path):
    """A FileChooser that records each OpenFile call and answers Cancel."""
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    def plain(v):
        if isinstance(v, dbus.Array):
            return bytes(v).rstrip(b"\0").decode() if v.signature == "y" else \
                [plain(x) for x in v]
        if isinstance(v, dbus.Struct):
            return [plain(x) for x in v]
        if isinstance(v, dbus.Dictionary):
            return {str(k): plain(x) for k, x in v.items()}
        return bool(v) if isinstance(v, dbus.Boolean) else str(v)

    class Request(dbus.service.Object):
        @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
        def Response(self, response, results):
            pass

    class Portal(dbus.service.Object):
        @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss",
                             out_signature="v")
        def Get(self, interface, prop):
            return dbus.UInt32(3, variant_level=1)

        @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}",
                             out_signature="o", sender_keyword="sender")
        def OpenFile(self, parent, title, options, sender=None):
            with open(log_path, "a") as log:
                log.write(json.dumps({"title": str(title), "options": plain(options)}) + "\n")
            token = str(options.get("handle_token", "t"))
            path = f"/org/freedesktop/portal/desktop/request/{sender[1:].replace('.', '_')}/" \
                   f"{token}"
            request = Request(bus, path)
            GLib.timeout_add(500, lambda: request.Response(dbus.UInt32(1), {}) and False)
            return dbus.ObjectPath(path)

    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)  # noqa: F841
    Portal(bus, "/org/freedesktop/portal/desktop")
    open(log_path, "a").close()
    GLib.MainLoop().run()


# -- one desktop ---------------------------------------------------------------------------

class Session:
    def __init__(self, root):
        self.root = root
        self.procs = []
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "QT_", "DBUS_", "DISPLAY", "WAYLAND"))}

    def spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, env=kw.pop("env", self.env), stdin=subprocess.DEVNULL,
                                start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def start(self):
        read, write = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        os.close(write)
        self.env["DISPLAY"] = ":" + os.read(read, 64).decode().strip()
        os.close(read)
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wm_home = os.path.join(self.root, "wm")
        os.makedirs(wm_home, exist_ok=True)
        self.spawn(["openbox"], env=dict(self.env, HOME=wm_home, XDG_CONFIG_HOME=wm_home),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def x(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True).stdout

    def stop(self):
        for proc in reversed(self.procs):
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)


def measure(program, name, extra_env, plugin):
    if plugin and not os.path.exists(os.path.join(THEMES, plugin)):
        return {"desktop": name, "dialog": f"not measured: {plugin} is not installed"}
    root = tempfile.mkdtemp(prefix="kikrik-dialog-")
    session = Session(root)
    try:
        folders = {k: os.path.join(root, k) for k in ("app", "home", "config", "sounds",
                                                      "runtime")}
        for folder in folders.values():
            os.makedirs(folder, mode=0o700)
        # Also the home of what the bus starts on the program's behalf (dconf for GTK).
        session.env.update(HOME=folders["home"], XDG_CONFIG_HOME=folders["config"],
                           XDG_RUNTIME_DIR=folders["runtime"])
        session.start()
        # With its sound module, which names the dialog's other formats.
        copy_program(program, os.path.join(folders["app"], "kikrik"))
        open(os.path.join(folders["sounds"], "ring.wav"), "wb").close()
        with open(os.path.join(folders["app"], "Data.ini"), "w") as f:
            f.write("[Nastavenie]\nTime=7:00:00\nText=x\n"
                    f"Alarm={folders['sounds']}/ring.wav\nRepeat=false\n[Stav]\nActive=false\n")
        portal_log = os.path.join(root, "portal.log")
        if "QT_QPA_PLATFORMTHEME" in extra_env:
            session.spawn([sys.executable, __file__, "--portal", portal_log])
            wait_for(lambda: os.path.exists(portal_log), 10, "the portal stand-in")
        env = dict(session.env, LC_ALL="C.UTF-8",
                   QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **extra_env)
        prog = session.spawn([os.path.join(folders["app"], "kikrik")], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wid = wait_for(lambda: session.x("xdotool", "search", "--onlyvisible", "--name",
                                         "^Kikrik - ").split(), 90, "the window")[0]

        # The window takes keys once it is active and its controls are on the bus.
        def controls_up():
            return "Vyber" in subprocess.run([sys.executable, __file__, "--probe"],
                                             env=session.env, capture_output=True,
                                             text=True).stdout
        wait_for(controls_up, 90, "the window's controls")
        session.x("xdotool", "windowactivate", "--sync", wid)
        session.x("xdotool", "key", "--window", wid, "alt+v")

        def dialog():
            if os.path.exists(portal_log) and os.path.getsize(portal_log):
                return {"portal": json.loads(open(portal_log).readline())}
            seen = json.loads(subprocess.run([sys.executable, __file__, "--probe"],
                                             env=session.env, capture_output=True,
                                             text=True).stdout or "[]")
            return next(({"window": w} for w in seen
                         if w["name"] == TITLE and len(w["nodes"]) > 10), None)
        found = wait_for(dialog, 90, "the sound dialog")
        row = {"desktop": name}
        if "portal" in found:
            options = found["portal"]["options"]
            row.update(dialog="desktop portal FileChooser",
                       folder=options.get("current_folder", "(none asked for)"),
                       preset=options.get("current_name", "(none)"),
                       types=", ".join(f[0].strip() for f in options.get("filters", [])))
        else:
            nodes = found["window"]["nodes"]
            combos = [n[1] for n in nodes if n[0] == "combo box"]
            if found["window"]["role"] == "file chooser":
                folder = [n[1] for n in nodes if n[0] == "toggle button" and n[3]]
                row.update(dialog="GTK file chooser", folder="…/" + "/".join(folder),
                           preset=next((n[2] for n in nodes if n[0] == "text" and n[2]), "(none)"),
                           types=", ".join(c.strip() for c in combos))
            else:
                row.update(dialog="Qt's own", folder=combos[0] if combos else "?",
                           preset=next((n[2] for n in nodes if n[0] == "text"), "(none)"),
                           types=", ".join(combos[1:]))
            row["folder"] = row["folder"].replace(folders["sounds"], "<sound's folder>")
        session.x("xdotool", "key", "Escape")
        time.sleep(1)
        session.x("xdotool", "windowactivate", "--sync", wid)
        session.x("xdotool", "key", "alt+F4")
        try:
            prog.wait(10)
        except subprocess.TimeoutExpired:
            pass
        written = [os.path.relpath(os.path.join(d, f), root)
                   for top in (folders["home"], folders["config"])
                   for d, _, files in os.walk(top) for f in files]
        row["written"] = ", ".join(written) or "nothing"
        return row
    except TimeoutError as e:
        return {"desktop": name, "dialog": f"failed: {e}"}
    finally:
        session.stop()
        shutil.rmtree(root, ignore_errors=True)


def main():
    if sys.argv[1:2] == ["--probe"]:
        return probe()
    if sys.argv[1:2] == ["--portal"]:
        return portal(sys.argv[2])
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    print("stored sound: <sound's folder>/ring.wav; expected: <sound's folder>, ring.wav, *.wav,"
          " nothing written")
    for name, env, plugin in DESKTOPS:
        row = measure(program, name, env, plugin)
        print(" | ".join(f"{k}: {v}" for k, v in row.items()), flush=True)


if __name__ == "__main__":
    main()
