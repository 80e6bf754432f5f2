"""The suite's own X session manager (session_manager.cpp, built with the program) driven from
a case, and a count of the writes a file gets, from the kernel's inotify."""

import ctypes
import os
import struct
import subprocess
import threading

from desktops.desktop import die_with_suite, kill_tree, wait_for


class SessionManager:
    """One running session manager; programs started with `address` in SESSION_MANAGER
    become its clients."""

    def __init__(self, binary, env, log_path):
        self.lines = []
        self._lock = threading.Lock()
        self._log = open(log_path, "a", encoding="utf-8")
        self.proc = subprocess.Popen([binary], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self._log, text=True,
                                     bufsize=1, start_new_session=True,
                                     preexec_fn=die_with_suite)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        first = wait_for(lambda: self.seen("SESSION_MANAGER="), 10, 0.05,
                         "the session manager's address")
        self.address = first[0].partition("=")[2]

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            self._log.write(line + "\n")
            self._log.flush()
            with self._lock:
                self.lines.append(line)

    def seen(self, prefix):
        with self._lock:
            return [line for line in self.lines if line.startswith(prefix)]

    def wait(self, prefix, count=1, timeout=15):
        return wait_for(lambda: len(self.seen(prefix)) >= count and self.seen(prefix), timeout,
                        0.05, f"{count}x {prefix!r} from the session manager "
                              f"(so far: {self.lines})")

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def stop(self):
        kill_tree(self.proc)
        self._log.close()


_IN_CLOSE_WRITE = 0x008
_IN_MOVED_TO = 0x080
_IN_CREATE = 0x100
_IN_NONBLOCK = 0o4000
_libc = ctypes.CDLL(None, use_errno=True)


class WriteCounter:
    """Counts how often a file is written: each write closed, or each new copy moved over it
    (a save through a temporary file), as the kernel reports them."""

    def __init__(self, path):
        self.folder, self.name = os.path.split(path)
        self.fd = _libc.inotify_init1(_IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, self.folder.encode(),
                                   _IN_CLOSE_WRITE | _IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.count = 0

    def writes(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.count
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].split(b"\0", 1)[0].decode()
                offset += 16 + length
                if name == self.name and mask & (_IN_CLOSE_WRITE | _IN_MOVED_TO):
                    self.count += 1

    def close(self):
        os.close(self.fd)
