#!/usr/bin/env python3
"""A pointer for a headless wlroots compositor (sway), through its virtual-pointer protocol
(zwlr_virtual_pointer_manager_v1): a headless sway has no mouse, and panels such as waybar
are clicked with one.

    vpointer.py --hold                 keeps one pointer plugged in, doing nothing
    vpointer.py click X Y [BUTTON]     moves to X,Y of the layout and clicks there
    vpointer.py move X Y               only moves there

The seat has a pointer only while some pointer device exists, and clients ask for their
wl_pointer only when they hear of one: a pointer plugged in for one click would click before
the panel listens. So the suite keeps one held for the whole session (--hold) and each click
comes from a second device that moves the same cursor.

A few lines of the Wayland wire protocol instead of a client library, as activation_token.py.
"""

import os
import socket
import struct
import sys
import time

from activation_token import events, read_string, request, wl_string

# Objects the client makes are numbered in the order it makes them, without gaps.
DISPLAY_ID, REGISTRY_ID, SYNC_ID, SEAT_ID, MANAGER_ID, POINTER_ID, DONE_ID, LAST_ID = range(1, 9)
BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}
# Absolute motion is given as a fraction of this extent: fine enough for any screen here.
EXTENT = 65536


def connect():
    name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
    path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(path)
    return sock


def roundtrip(sock, incoming, callback_id):
    """Waits until the compositor has handled every request sent so far; returns the globals
    it announced meanwhile, by interface."""
    request(sock, DISPLAY_ID, 0, struct.pack("<I", callback_id))  # sync
    found = {}
    for obj, opcode, data in incoming:
        if obj == REGISTRY_ID and opcode == 0:  # global
            global_name = struct.unpack_from("<I", data)[0]
            interface, at = read_string(data, 4)
            found[interface] = (global_name, struct.unpack_from("<I", data, at)[0])
        elif obj == DISPLAY_ID and opcode == 0:  # error
            raise RuntimeError(f"protocol error: {data!r}")
        elif obj == callback_id:
            return found
    return found


def plug_in():
    """A virtual pointer on the compositor's seat: (socket, events)."""
    sock = connect()
    incoming = events(sock)
    request(sock, DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID))  # get_registry
    found = roundtrip(sock, incoming, SYNC_ID)
    manager = found.get("zwlr_virtual_pointer_manager_v1")
    seat = found.get("wl_seat")
    if manager is None or seat is None:
        raise RuntimeError("the compositor offers no virtual pointer (zwlr_virtual_pointer_"
                           "manager_v1) or no seat")
    request(sock, REGISTRY_ID, 0, struct.pack("<I", seat[0]) + wl_string("wl_seat")
            + struct.pack("<II", 1, SEAT_ID))                       # bind
    request(sock, REGISTRY_ID, 0, struct.pack("<I", manager[0])
            + wl_string("zwlr_virtual_pointer_manager_v1")
            + struct.pack("<II", 1, MANAGER_ID))                    # bind
    request(sock, MANAGER_ID, 0, struct.pack("<II", SEAT_ID, POINTER_ID))  # create_virtual_pointer
    roundtrip(sock, incoming, DONE_ID)
    return sock, incoming


def now_ms():
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


def layout_size():
    """The layout's size in pixels, from sway itself."""
    import json
    import subprocess
    outputs = json.loads(subprocess.run(["swaymsg", "-t", "get_outputs", "--raw"], check=True,
                                        capture_output=True, text=True).stdout)
    width = max(o["rect"]["x"] + o["rect"]["width"] for o in outputs if o.get("active"))
    height = max(o["rect"]["y"] + o["rect"]["height"] for o in outputs if o.get("active"))
    return width, height


def move(sock, x, y, size):
    width, height = size
    # The centre of the pixel, so that rounding lands on it.
    request(sock, POINTER_ID, 1, struct.pack("<IIIII", now_ms(),
                                             int((x + 0.5) * EXTENT / width),
                                             int((y + 0.5) * EXTENT / height),
                                             EXTENT, EXTENT))  # motion_absolute
    request(sock, POINTER_ID, 4)                               # frame


def button(sock, code, pressed):
    request(sock, POINTER_ID, 2, struct.pack("<III", now_ms(), code, 1 if pressed else 0))
    request(sock, POINTER_ID, 4)                               # frame


def main(argv):
    if argv[:1] == ["--hold"]:
        sock, _ = plug_in()
        # Held until the session ends; the compositor unplugs it when the connection goes.
        while sock.recv(4096):
            pass
        return 0
    if len(argv) < 3 or argv[0] not in ("click", "move"):
        print(__doc__, file=sys.stderr)
        return 2
    x, y = int(argv[1]), int(argv[2])
    size = layout_size()
    sock, incoming = plug_in()
    move(sock, x, y, size)
    if argv[0] == "click":
        code = BUTTONS[argv[3] if len(argv) > 3 else "left"]
        button(sock, code, True)
        button(sock, code, False)
    # Everything handled before the device goes, or its last events go with it.
    roundtrip(sock, incoming, LAST_ID)
    sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
