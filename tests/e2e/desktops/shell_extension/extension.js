// Test only: the end-to-end suite reads from here what GNOME Shell itself knows of the
// windows (stacking, above, focus, minimized, attention), of the AppIndicator extension's
// icons in the top bar and their menus, of the notifications and of the pointer. The shell's
// own Eval needs unsafe mode and its screenshots an allowlisted sender: the probe takes the
// picture of a failed case itself.
/* exported init */
const {Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;

const IFACE = `
<node>
  <interface name="org.kikrik.E2E">
    <method name="Windows"><arg type="s" direction="out"/></method>
    <method name="Indicators"><arg type="s" direction="out"/></method>
    <method name="Notifications"><arg type="s" direction="out"/></method>
    <method name="Attention"><arg type="s" direction="out"/></method>
    <method name="Pointer"><arg type="s" direction="out"/></method>
    <method name="Launch">
      <arg type="s" direction="in"/><arg type="b" direction="out"/>
    </method>
    <method name="Screenshot">
      <arg type="s" direction="in"/><arg type="b" direction="out"/>
    </method>
  </interface>
</node>`;

function box(actor) {
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    return {x: Math.round(x), y: Math.round(y), width: Math.round(width),
        height: Math.round(height)};
}

class Probe {
    constructor() {
        this.posted = [];
        this.marked = [];
        this._sources = new Map();
        this._tray = Main.messageTray.connect('source-added', (tray, source) => {
            this._sources.set(source, source.connect('notification-added', (s, n) => {
                this.posted.push({source: s.title, title: n.title, body: n.bannerBodyText});
            }));
        });
        // With the window that had the focus then: what tells a mark made while the
        // program's own box held the focus.
        const mark = (display, window) => {
            const focus = display.focus_window;
            this.marked.push({
                title: window.get_title() || '', pid: window.get_pid(),
                focused: window.has_focus(),
                focus_title: focus ? focus.get_title() || '' : null,
                focus_pid: focus ? focus.get_pid() : null,
            });
        };
        this._display = [
            global.display.connect('window-demands-attention', mark),
            global.display.connect('window-marked-urgent', mark),
        ];
    }

    destroy() {
        Main.messageTray.disconnect(this._tray);
        for (const [source, id] of this._sources)
            source.disconnect(id);
        for (const id of this._display)
            global.display.disconnect(id);
    }
    Windows() {
        const windows = global.display.sort_windows_by_stacking(
            global.display.list_all_windows());
        return JSON.stringify(windows.map((w, order) => {
            const frame = w.get_frame_rect();
            const x11 = w.get_client_type() === Meta.WindowClientType.X11;
            return {
                pid: w.get_pid(), name: w.get_title() || '', focused: w.has_focus(),
                urgent: w.demands_attention || w.urgent, above: w.is_above(),
                minimized: w.minimized, showing: w.showing_on_its_workspace(),
                skip_taskbar: w.skip_taskbar, kind: x11 ? 'xwayland' : 'wayland',
                wid: x11 ? parseInt(w.get_description(), 16) : null,
                order, x: frame.x, y: frame.y, width: frame.width, height: frame.height,
            };
        }));
    }

    Indicators() {
        const found = [];
        for (const [key, item] of Object.entries(Main.panel.statusArea)) {
            if (!key.startsWith('appindicator-') || !item || !item._indicator)
                continue;
            const menu = item.menu;
            found.push({
                id: item._indicator.id, bus_name: item._indicator.busName,
                status: item._indicator.status, visible: item.visible && item.mapped,
                // Without an icon of the item's own, the extension draws its loading
                // placeholder.
                own_icon: !!(item._icon && item._icon.gicon),
                menu_open: !!(menu && menu.isOpen),
                items: menu && menu.isOpen ? menu._getMenuItems().map(m => ({
                    label: m.label ? m.label.text : '', ...box(m),
                })) : [],
                ...box(item),
            });
        }
        return JSON.stringify(found);
    }

    // Every notification posted since the probe was enabled: a window's "is ready" notice
    // goes away again as soon as the window is no longer marked.
    Notifications() {
        return JSON.stringify(this.posted);
    }

    // Every window that mutter marked as demanding attention or urgent, in order.
    Attention() {
        return JSON.stringify(this.marked);
    }

    // As the dash and the overview's search start an application.
    Launch(desktopId) {
        const app = Shell.AppSystem.get_default().lookup_app(desktopId);
        if (!app)
            return false;
        // With the time of the click that a launcher would have.
        app.launch(global.display.get_current_time_roundtrip(), -1,
            Shell.AppLaunchGpu.APP_PREF);
        return true;
    }

    // The whole stage into a PNG file, as the shell's own screenshot tool takes it.
    ScreenshotAsync([path], invocation) {
        const stream = Gio.File.new_for_path(path).replace(null, false,
            Gio.FileCreateFlags.NONE, null);
        new Shell.Screenshot().screenshot(false, stream, (shooter, result) => {
            try {
                shooter.screenshot_finish(result);
                stream.close(null);
                invocation.return_value(new GLib.Variant('(b)', [true]));
            } catch (e) {
                invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED,
                    e.message);
            }
        });
    }

    Pointer() {
        const [x, y] = global.get_pointer();
        return JSON.stringify([x, y]);
    }
}

class Extension {
    enable() {
        this._probe = new Probe();
        this._object = Gio.DBusExportedObject.wrapJSObject(IFACE, this._probe);
        this._object.export(Gio.DBus.session, '/org/kikrik/E2E');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.kikrik.E2E',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._name);
        this._object.unexport();
        this._object = null;
        this._probe.destroy();
        this._probe = null;
    }
}

function init() {
    return new Extension();
}
