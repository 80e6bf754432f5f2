"""A StatusNotifierItem tray of the suite's own on the private session bus: the watcher and
one host, as a panel (Plasma, XFCE, swaybar) runs them, in a process that a case starts and
kills. The case reads and drives the program's item through the bus, as a host would.

    python3 sni.py --serve      run the watcher and the host until killed
"""

import os
import sys

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


def serve():
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Watcher(dbus.service.Object):
        def __init__(self):
            super().__init__(bus, WATCHER_PATH)
            self.items = []
            bus.add_signal_receiver(self.owner_changed, "NameOwnerChanged",
                                    "org.freedesktop.DBus", "org.freedesktop.DBus",
                                    "/org/freedesktop/DBus")

        def owner_changed(self, name, old, new):
            if new:
                return
            for entry in [e for e in self.items if e.split("/", 1)[0] == name]:
                self.items.remove(entry)
                print("unregistered", entry, flush=True)
                self.StatusNotifierItemUnregistered(entry)

        @dbus.service.method(WATCHER, in_signature="s", out_signature="",
                             sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            entry = sender + service if service.startswith("/") else service
            if entry not in self.items:
                self.items.append(entry)
                self.StatusNotifierItemRegistered(entry)
            print("registered", entry, flush=True)

        @dbus.service.method(WATCHER, in_signature="s", out_signature="")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemRegistered(self, entry):
            pass

        @dbus.service.signal(WATCHER, signature="s")
        def StatusNotifierItemUnregistered(self, entry):
            pass

        @dbus.service.signal(WATCHER, signature="")
        def StatusNotifierHostRegistered(self):
            pass

        def properties(self):
            return {
                "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0),
            }

        @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
        def Get(self, interface, name):
            return self.properties()[name]

        @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return self.properties()

    watcher = Watcher()
    # The host first, then the watcher name: whoever sees the watcher also finds a host.
    host_name = dbus.service.BusName(f"org.kde.StatusNotifierHost-{os.getpid()}", bus)
    watcher_name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    watcher.StatusNotifierHostRegistered()
    print("watching", flush=True)
    GLib.MainLoop().run()
    del host_name, watcher_name


class Item:
    """The program's item as the host sees it."""

    def __init__(self, bus, service, path):
        import dbus
        self.dbus = dbus
        self.bus = bus
        self.service = service
        self.obj = bus.get_object(service, path, introspect=False)

    def props(self):
        return self.obj.GetAll(ITEM_IFACE, dbus_interface=PROPS_IFACE, timeout=5)

    def prop(self, name):
        return self.obj.Get(ITEM_IFACE, name, dbus_interface=PROPS_IFACE, timeout=5)

    def call(self, method, *args):
        getattr(self.obj, method)(*args, dbus_interface=ITEM_IFACE, timeout=5)

    def activate(self):
        self.call("Activate", self.dbus.Int32(0), self.dbus.Int32(0))

    def secondary_activate(self):
        self.call("SecondaryActivate", self.dbus.Int32(0), self.dbus.Int32(0))

    def context_menu(self, x, y):
        self.call("ContextMenu", self.dbus.Int32(x), self.dbus.Int32(y))

    def menu(self):
        return self.bus.get_object(self.service, str(self.prop("Menu")), introspect=False)

    def menu_items(self):
        """[(id, label, enabled)] of the menu's top level, as a host would draw it."""
        revision, (root_id, root_props, children) = self.menu().GetLayout(
            self.dbus.Int32(0), self.dbus.Int32(-1), self.dbus.Array([], signature="s"),
            dbus_interface=MENU_IFACE, timeout=5)
        items = []
        for child in children:
            child_id, props, _ = child
            items.append((int(child_id), str(props.get("label", "")),
                          bool(props.get("enabled", True))))
        return items

    def click(self, item_id):
        """A click as Qt's and KDE's hosts send it (lxqt-panel, Plasma)."""
        self.menu().Event(self.dbus.Int32(item_id), "clicked",
                          self.dbus.String("", variant_level=1), self.dbus.UInt32(0),
                          dbus_interface=MENU_IFACE, signature="isvu", timeout=5)

    def click_group(self, *item_ids):
        """Clicks as libdbusmenu's hosts send them (xfce4-panel, waybar, most GTK trays):
        one EventGroup call, never Event. Returns the ids the item reported as unknown."""
        events = self.dbus.Array([self.dbus.Struct(
            (self.dbus.Int32(i), "clicked", self.dbus.String("", variant_level=1),
             self.dbus.UInt32(0)), signature="isvu") for i in item_ids], signature="(isvu)")
        errors = self.menu().EventGroup(events, dbus_interface=MENU_IFACE, signature="a(isvu)",
                                        timeout=5)
        return [int(i) for i in errors]

    def about_to_show(self, item_id=0):
        """What lxqt-panel asks before it pops the menu: whether the layout changed since it
        last read it."""
        return bool(self.menu().AboutToShow(self.dbus.Int32(item_id), dbus_interface=MENU_IFACE,
                                            timeout=5))

    def about_to_show_group(self, *item_ids):
        """What libdbusmenu asks before it pops the menu; returns (ids to read again, ids
        reported as unknown)."""
        updates, errors = self.menu().AboutToShowGroup(
            self.dbus.Array([self.dbus.Int32(i) for i in item_ids], signature="i"),
            dbus_interface=MENU_IFACE, signature="ai", timeout=5)
        return [int(i) for i in updates], [int(i) for i in errors]


class Host:
    """Starts and kills the watcher/host process; finds the program's item."""

    def __init__(self, desktop):
        import dbus
        self.dbus = dbus
        self.desktop = desktop
        self.proc = None
        self.bus = dbus.bus.BusConnection(desktop.env["DBUS_SESSION_BUS_ADDRESS"])

    def running(self):
        return bool(self.bus.name_has_owner(WATCHER))

    def start(self):
        from desktops.desktop import wait_for
        self.proc = self.desktop.spawn("sni-host", [sys.executable, os.path.abspath(__file__),
                                                    "--serve"])
        wait_for(lambda: self.proc.poll() is None and self.running(), 15, 0.05,
                 "the StatusNotifierItem host on the bus")
        return self

    def kill(self):
        from desktops.desktop import kill_tree, wait_for
        if self.proc is not None:
            kill_tree(self.proc)
            self.proc = None
            wait_for(lambda: not self.running(), 10, 0.05, "the host to leave the bus")

    def registered(self):
        if not self.running():
            return []
        obj = self.bus.get_object(WATCHER, WATCHER_PATH, introspect=False)
        return [str(e) for e in obj.Get(WATCHER, "RegisteredStatusNotifierItems",
                                        dbus_interface=PROPS_IFACE, timeout=5)]

    def item_of(self, pid):
        """The item that the process pid registered, or None."""
        for entry in self.registered():
            service, _, path = entry.partition("/")
            try:
                owner_pid = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                introspect=False).GetConnectionUnixProcessID(
                    service, dbus_interface="org.freedesktop.DBus", timeout=5)
            except self.dbus.DBusException:
                continue  # gone in between
            if int(owner_pid) == pid:
                return Item(self.bus, service, "/" + (path or "StatusNotifierItem"))
        return None


def pause_xembed_tray(desktop):
    """Takes the desktop's XEmbed tray (trayer) away, so that the StatusNotifierItem host is
    the only tray; returns what brings it back."""
    from desktops.desktop import kill_tree
    for entry in [e for e in desktop.procs if e[0] == "trayer"]:
        kill_tree(entry[1])
        desktop.procs.remove(entry)

    def restore():
        if not any(name == "trayer" for name, _ in desktop.procs):
            desktop._start_tray()
    return restore


if __name__ == "__main__":
    if sys.argv[1:] == ["--serve"]:
        serve()
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
