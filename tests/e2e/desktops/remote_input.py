"""A keyboard and a pointer for a headless GNOME Shell on Wayland, through mutter's
org.gnome.Mutter.RemoteDesktop, as a remote-desktop client gives them: run as the shell's
user on its session bus, it reads one command a line and answers "ok" or "error: ...".

    key KEY...             each KEY with its modifiers: "Escape", "alt+a", "alt+Tab"
    move X Y               the pointer to (X, Y) on the stage
    click X Y BUTTON N GAP N clicks of BUTTON (left, right) at (X, Y), GAP ms from press to press

Relative motion lands exactly (no acceleration); where the pointer is comes from the suite's
probe extension in the shell (shell_extension/).
"""

import json
import sys
import time

import dbus

KEYSYMS = {"escape": 0xff1b, "return": 0xff0d, "tab": 0xff09, "space": 0x20,
           "alt": 0xffe9, "shift": 0xffe1, "ctrl": 0xffe3, "super": 0xffeb,
           "down": 0xff54, "up": 0xff52, "left": 0xff51, "right": 0xff53}
BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}


def keysym(name):
    if name.lower() in KEYSYMS:
        return KEYSYMS[name.lower()]
    if len(name) == 1:
        return ord(name)
    raise ValueError(f"unknown key {name}")


class RemoteInput:
    def __init__(self):
        bus = dbus.SessionBus()
        desktop = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                                "/org/gnome/Mutter/RemoteDesktop"),
                                 "org.gnome.Mutter.RemoteDesktop")
        path = desktop.CreateSession()
        self.session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()
        self.probe = dbus.Interface(bus.get_object("org.kikrik.E2E", "/org/kikrik/E2E"),
                                    "org.kikrik.E2E")
        # The virtual keyboard's first key to an X11 client is lost: spend it on Shift.
        self.press(keysym("shift"))

    def press(self, sym):
        self.session.NotifyKeyboardKeysym(dbus.UInt32(sym), True)
        self.session.NotifyKeyboardKeysym(dbus.UInt32(sym), False)

    def key(self, combo):
        *mods, name = combo.split("+")
        held = [keysym(m) for m in mods]
        for sym in held:
            self.session.NotifyKeyboardKeysym(dbus.UInt32(sym), True)
        self.press(keysym(name))
        for sym in reversed(held):
            self.session.NotifyKeyboardKeysym(dbus.UInt32(sym), False)
        time.sleep(0.06)

    def move(self, x, y):
        for _ in range(20):
            at_x, at_y = json.loads(self.probe.Pointer())
            if (at_x, at_y) == (x, y):
                return
            self.session.NotifyPointerMotionRelative(float(x - at_x), float(y - at_y))
            time.sleep(0.02)
        raise RuntimeError(f"the pointer did not reach {x},{y}")

    def click(self, x, y, button, count, gap_ms):
        self.move(x, y)
        for i in range(count):
            started = time.monotonic()
            self.session.NotifyPointerButton(BUTTONS[button], True)
            time.sleep(0.03)
            self.session.NotifyPointerButton(BUTTONS[button], False)
            if i + 1 < count:
                time.sleep(max(0.0, gap_ms / 1000 - (time.monotonic() - started)))


def main():
    remote = RemoteInput()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "key":
                for combo in words[1:]:
                    remote.key(combo)
            elif words[0] == "move":
                remote.move(int(words[1]), int(words[2]))
            elif words[0] == "click":
                remote.click(int(words[1]), int(words[2]), words[3], int(words[4]),
                             int(words[5]))
            else:
                raise ValueError(f"unknown command {words[0]}")
            print("ok", flush=True)
        except Exception as e:  # noqa: BLE001 - the suite reads the reason
            print(f"error: {e}", flush=True)


if __name__ == "__main__":
    main()
