#!/usr/bin/env python3
"""Asks the Wayland compositor for an xdg-activation token and prints it, as a launcher does
before it starts a program (the token then goes into XDG_ACTIVATION_TOKEN).

A few lines of the Wayland wire protocol instead of a client library: the token needs no
surface, seat or serial, only the activation global.
"""

import os
import socket
import struct
import sys

DISPLAY_ID, REGISTRY_ID, SYNC_ID, ACTIVATION_ID, TOKEN_ID = 1, 2, 3, 4, 5


def wl_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def request(sock, obj, opcode, args=b""):
    sock.sendall(struct.pack("<II", obj, (8 + len(args)) << 16 | opcode) + args)


def events(sock):
    buffer = b""
    while True:
        while len(buffer) >= 8:
            obj, word = struct.unpack("<II", buffer[:8])
            size, opcode = word >> 16, word & 0xFFFF
            if len(buffer) < size:
                break
            yield obj, opcode, buffer[8:size]
            buffer = buffer[size:]
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("the compositor closed the connection")
        buffer += chunk


def read_string(data, at=0):
    length = struct.unpack_from("<I", data, at)[0]
    return data[at + 4:at + 4 + length - 1].decode(), at + 4 + length + (-length % 4)


def main():
    name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
    path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(path)
    request(sock, DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID))  # get_registry
    request(sock, DISPLAY_ID, 0, struct.pack("<I", SYNC_ID))      # sync
    activation = None
    incoming = events(sock)
    for obj, opcode, data in incoming:
        if obj == REGISTRY_ID and opcode == 0:  # global
            global_name = struct.unpack_from("<I", data)[0]
            interface, at = read_string(data, 4)
            if interface == "xdg_activation_v1":
                activation = global_name
        elif obj == DISPLAY_ID and opcode == 0:  # error
            raise RuntimeError(f"protocol error: {data!r}")
        elif obj == SYNC_ID:
            break
    if activation is None:
        print("the compositor offers no xdg_activation_v1", file=sys.stderr)
        return 1
    request(sock, REGISTRY_ID, 0, struct.pack("<I", activation) + wl_string("xdg_activation_v1")
            + struct.pack("<II", 1, ACTIVATION_ID))                # bind
    request(sock, ACTIVATION_ID, 1, struct.pack("<I", TOKEN_ID))   # get_activation_token
    request(sock, TOKEN_ID, 3)                                     # commit
    for obj, opcode, data in incoming:
        if obj == TOKEN_ID and opcode == 0:  # done
            print(read_string(data)[0])
            return 0
        if obj == DISPLAY_ID and opcode == 0:
            raise RuntimeError(f"protocol error: {data!r}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
