"""A stand-in for the systemd user manager on a session bus, as far as GNOME Shell asks it:
the shell, started as a user unit, has its Xwayland started on demand and then starts the
unit gnome-session-x11-services-ready.target, whose job must end "done" before the X11
display is set up. Every StartUnit gets a job that is done at once; nothing is started.
Run as the shell's user on its session bus; prints "ready" once it owns the name.
"""

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.systemd1"
PATH = "/org/freedesktop/systemd1"
MANAGER = "org.freedesktop.systemd1.Manager"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.jobs = 0

    @dbus.service.method(MANAGER, in_signature="", out_signature="")
    def Subscribe(self):
        pass

    @dbus.service.method(MANAGER, in_signature="ss", out_signature="o")
    def StartUnit(self, unit, mode):
        self.jobs += 1
        job = dbus.ObjectPath(f"{PATH}/job/{self.jobs}")
        print(f"StartUnit {unit} {mode} -> {job}", flush=True)
        GLib.idle_add(self.JobRemoved, dbus.UInt32(self.jobs), job, unit, "done")
        return job

    @dbus.service.method(MANAGER, in_signature="ss", out_signature="o")
    def StopUnit(self, unit, mode):
        return self.StartUnit(unit, mode)

    @dbus.service.signal(MANAGER, signature="uoss")
    def JobRemoved(self, job_id, job, unit, result):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    manager = Manager(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del manager, name


if __name__ == "__main__":
    main()
