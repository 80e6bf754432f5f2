"""End-to-end cases on the trays most desktops run (a StatusNotifierItem host next to, or
instead of, the XEmbed tray) and with an X session manager that ends the session.

Cases of the X11 leg (leg_x11.Case).
"""

import os
import time

from desktops.clocktext import C, now_seconds
from desktops.desktop import wait_for
from driver import ini_values
from leg_x11 import HINT_OFF, QUIT_WHILE_ARMED, Case
from desktops import sni
from desktops.xsmp import SessionManager, WriteCounter


LOG_RULES = "kikrik.tray.debug=true;kikrik.session.debug=true"


class Logged(Case):
    def install(self, lang="C.UTF-8"):
        # The program's own account of trays and the session, in its run's log.
        program = super().install(lang)
        program.env["QT_LOGGING_RULES"] = LOG_RULES
        return program


class StatusNotifierTray(Logged):
    """The icon as a StatusNotifierItem: the host's gestures, its menu drawn by the host,
    and a host that comes late or goes away."""

    def start_host(self):
        host = sni.Host(self.desktop)
        host.start()
        self.addCleanup(host.kill)
        return host

    def without_xembed_tray(self):
        self.addCleanup(sni.pause_xembed_tray(self.desktop))

    def wait_item(self, host, run):
        return wait_for(lambda: host.item_of(run.pid), 15, 0.1,
                        "the program's item at the StatusNotifierItem host")

    def wait_menu(self, item, count):
        return wait_for(lambda: len(items := item.menu_items()) == count and items, 5, 0.1,
                        f"{count} items in the exported menu")

    def test_activate_menu_and_tooltip(self):
        host = self.start_host()
        program = self.install()
        run = program.start()
        self.wait_up(run)
        item = self.wait_item(host, run)

        props = item.props()
        # What panels list in their settings for hiding items.
        self.assertEqual((str(props["Id"]), str(props["Title"])), ("Kikrik", "Kikrik"))
        self.assertFalse(bool(props["ItemIsMenu"]), "a left click would open the menu")
        self.assertNotEqual(str(props["Menu"]), "/NO_DBUSMENU", "the menu is not exported")
        pixmaps = props["IconPixmap"]
        self.assertTrue(pixmaps, "no icon")
        self.assertTrue(all(len(p[2]) == int(p[0]) * int(p[1]) * 4 for p in pixmaps))
        self.assertEqual(str(props["ToolTip"][2]), HINT_OFF, "the tooltip is not the hint")
        # One tray only: the XEmbed tray next to the host stays empty.
        self.assertEqual(run.tray_icons(), [], "the icon is in both trays")

        # While the window shows, there is no menu; the host's primary action only
        # brings the window to the front.
        self.assertEqual(item.menu_items(), [], "a menu while the window is shown")
        item.activate()
        self.assert_stays(run, mapped=True)

        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray_sni(run)
        item.activate()
        self.assert_shown(run)

        # Middle click does nothing; right click is the host's own menu.
        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray_sni(run)
        item.secondary_activate()
        self.assert_stays(run, mapped=False)
        # A host that read the empty menu while the window showed asks before it pops
        # the menu (lxqt-panel), and must be told to read it again.
        with self.subTest("AboutToShow after the menu changed"):
            self.assertTrue(item.about_to_show(0), "AboutToShow tells a host that read "
                            "the empty menu that nothing changed since")
        # libdbusmenu's hosts ask for the whole group, and choose with EventGroup.
        self.assertEqual(item.about_to_show_group(0)[1], [], "the root is unknown")
        menu = self.wait_menu(item, 2)
        self.assertEqual([(label, enabled) for _, label, enabled in menu],
                         [("_Zobraziť kikrik", True), ("_Ukončiť", True)])
        with self.subTest("AboutToShowGroup reports an unknown item"):
            self.assertEqual(item.about_to_show_group(99)[1], [99])
        self.assertEqual(item.click_group(99), [99], "an unknown item is not reported")
        self.assert_stays(run, mapped=False)
        self.assertEqual(item.click_group(menu[0][0]), [])
        self.assert_shown(run)
        wait_for(lambda: item.menu_items() == [], 5, 0.1, "the menu to be withdrawn")

        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray_sni(run)
        menu = self.wait_menu(item, 2)
        item.click(menu[1][0])
        self.assertEqual(run.wait_exit(10), 0)
        wait_for(lambda: host.item_of(run.pid) is None, 10, 0.1,
                 "the item to leave the host")

    def assert_hidden_in_tray_sni(self, run):
        run.wait_mapped(False)
        wait_for(lambda: run.wid() not in self.desktop.client_list(), 5, 0.1,
                 "the hidden window to leave the taskbar")

    def test_host_that_starts_after_the_program(self):
        self.without_xembed_tray()
        program = self.install()
        run = program.start()
        started = time.monotonic()
        self.wait_up(run)
        # A desktop without any tray: Esc leaves a minimized window in the taskbar.
        self.press_in_window(run, "Escape")
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in self.desktop.x(
            "xprop", "-id", str(run.wid()), "_NET_WM_STATE", check=False), 5, 0.1,
            "the window to be minimized")
        self.assertIn(run.wid(), self.desktop.client_list())
        # The panel comes up after the program, as an autostart at logon often has it;
        # the minimized window moves into its tray.
        wait_for(lambda: time.monotonic() - started >= 3, 10, 0.1, "three seconds")
        host = self.start_host()
        item = self.wait_item(host, run)
        self.assert_hidden_in_tray_sni(run)
        item.activate()
        self.assert_shown(run)
        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray_sni(run)
        item.activate()
        self.assert_shown(run)
        self.quit_with_alt_f4(run)

    def test_minimized_start_with_only_this_tray(self):
        # The logon start of an armed alarm: straight into the host's tray.
        self.without_xembed_tray()
        host = self.start_host()
        program = self.install()
        run = program.start("--minimized")
        item = self.wait_item(host, run)
        # Nothing of the program comes on screen, nor into the taskbar.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            self.assertEqual(self.desktop.windows_of(run.pid, visible_only=True), [],
                             "a window of the program came on screen")
            time.sleep(0.05)
        self.assertFalse(any(self.desktop.window_pid(w) == run.pid
                             for w in self.desktop.client_list()), "an entry in the taskbar")
        self.assertEqual(len(self.wait_menu(item, 2)), 2)
        item.activate()
        self.assert_shown(run)
        self.quit_with_alt_f4(run)

    def test_host_gone_while_hidden_brings_the_window_back(self):
        self.without_xembed_tray()
        host = self.start_host()
        program = self.install()
        run = program.start()
        self.wait_up(run)
        self.wait_item(host, run)
        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray_sni(run)
        host.kill()
        self.assert_shown(run)
        self.quit_with_alt_f4(run)

    def test_host_gone_with_xembed_tray_moves_the_icon(self):
        host = self.start_host()
        program = self.install()
        run = program.start()
        self.wait_up(run)
        self.wait_item(host, run)
        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray_sni(run)
        host.kill()
        # Still a tray to come back from: the icon docks there, the window stays hidden.
        run.tray_icon()
        self.assert_stays(run, mapped=False)
        run.double_click_tray()
        self.assert_shown(run)
        self.quit_with_alt_f4(run)


class XEmbedTrayGone(Logged):
    """The XEmbed tray goes away with the window in it."""

    def test_tray_gone_while_hidden_brings_the_window_back(self):
        program = self.install()
        run = program.start()
        self.wait_up(run)
        self.press_in_window(run, "Escape")
        self.assert_hidden_in_tray(run)
        self.addCleanup(sni.pause_xembed_tray(self.desktop))
        # Qt says nothing when an XEmbed tray goes; the program looks now and then.
        run.wait_mapped(True, timeout=15)
        self.assert_shown(run)
        self.quit_with_alt_f4(run)


class SessionEnd(Logged):
    """An X session manager ends the session while the alarm is armed."""

    def session_manager(self):
        binary = self.session.config.session_manager
        if not binary:
            self.skipTest("no session manager given (--session-manager)")
        name = self.id().rsplit(".", 1)[-1]
        sm = SessionManager(binary, self.desktop.env,
                            os.path.join(self.session.artifacts, f"{name}-session-manager.log"))
        self.addCleanup(sm.stop)
        return sm

    def writes_per_save(self):
        """How many writes one save of the settings makes, from a plain close."""
        if self.session.writes_per_save is None:
            program = self.install()
            run = program.start()
            self.wait_up(run)
            counter = WriteCounter(program.ini_path)
            self.addCleanup(counter.close)
            self.quit_with_alt_f4(run)
            self.session.writes_per_save = counter.writes()
            self.assertGreater(self.session.writes_per_save, 0)
        return self.session.writes_per_save

    def armed_program(self, sm):
        program = self.install()
        alarm = (now_seconds() + 2 * 3600) % 86400
        program.write_ini(C.picker_text(alarm), "Ranná káva", "", "false", "true")
        program.env["SESSION_MANAGER"] = sm.address
        run = program.start()
        self.wait_up(run)
        sm.wait("registered")
        sm.wait("save-done")  # the first save a new client makes
        return program, run

    def test_logout_asks_once_no_cancels_yes_quits(self):
        per_save = self.writes_per_save()
        sm = self.session_manager()
        program, run = self.armed_program(sm)
        counter = WriteCounter(program.ini_path)
        self.addCleanup(counter.close)

        sm.send("shutdown")
        box = run.wait_box(timeout=10)
        self.assertEqual(box.text, QUIT_WHILE_ARMED)
        self.desktop.activate(run.box_wid())
        self.desktop.key("alt+n")
        sm.wait("shutdown-cancelled")
        self.assertEqual(sm.seen("interact-done"), [sm.seen("interact-done")[0]])
        self.assertTrue(sm.seen("interact-done")[0].endswith("cancel=1"),
                        "the No did not cancel the logout")
        run.wait_no_box()
        self.assert_stays(run, mapped=True)
        self.assertEqual(run.boxes(), [], "asked a second time")
        self.assertTrue(run.running())
        self.assertEqual(counter.writes(), 0, "a refused logout saved the settings")
        self.assertEqual(sm.seen("die"), [])

        # The next logout asks again; Yes lets it go on and the program ends.
        sm.send("shutdown")
        box = run.wait_box(timeout=10)
        self.assertEqual(box.text, QUIT_WHILE_ARMED)
        self.desktop.activate(run.box_wid())
        self.desktop.key("alt+y")
        sm.wait("die")
        self.assertEqual(run.wait_exit(10), 0, "the program did not end at the logout "
                         "(a second question would hold it)")
        self.assertEqual(len(sm.seen("interact-request")), 2, "one question per logout")
        self.assertEqual(counter.writes(), per_save, "the settings were not saved once")
        self.assertEqual(ini_values(program.ini_path)["Stav/Active"], "true")
        self.assertEqual(ini_values(program.ini_path)["Nastavenie/Text"], "Ranná káva")

    def test_end_without_save_request_saves_without_asking(self):
        per_save = self.writes_per_save()
        sm = self.session_manager()
        program, run = self.armed_program(sm)
        counter = WriteCounter(program.ini_path)
        self.addCleanup(counter.close)
        sm.send("die")
        self.assertEqual(run.wait_exit(10), 0, "the program did not end (a question "
                         "would hold it)")
        self.assertEqual(sm.seen("interact-request"), [], "asked without a save request")
        self.assertEqual(counter.writes(), per_save, "the settings were not saved once")
        self.assertEqual(ini_values(program.ini_path)["Stav/Active"], "true")

    # -- save requests after which the session goes on ---------------------------------
    # A checkpoint (a save request without the shutdown flag) and a logout that something
    # else refuses leave the program running, and its settings still unsaved for the end
    # that comes later.

    def test_checkpoint_neither_asks_nor_ends_the_session(self):
        per_save = self.writes_per_save()
        sm = self.session_manager()
        program, run = self.armed_program(sm)
        counter = WriteCounter(program.ini_path)
        self.addCleanup(counter.close)

        sm.send("checkpoint")
        sm.wait("save-done", count=2, timeout=10)
        self.assertEqual(sm.seen("interact-request"), [], "a checkpoint asked the question")
        self.assertEqual(run.boxes(), [])
        self.assertTrue(sm.seen("save-done")[-1].endswith("success=1"))
        self.assertTrue(run.running())

        sm.send("die")
        self.assertEqual(run.wait_exit(10), 0)
        self.assertEqual(counter.writes(), per_save,
                         "the end after a checkpoint did not save the settings once")
        self.assertEqual(ini_values(program.ini_path)["Stav/Active"], "true")

    def test_end_after_a_refused_logout_saves_again(self):
        per_save = self.writes_per_save()
        sm = self.session_manager()
        program = self.install()
        alarm = (now_seconds() + 2 * 3600) % 86400
        program.write_ini(C.picker_text(alarm), "Ranná káva", "", "false", "false")
        program.env["SESSION_MANAGER"] = sm.address
        run = program.start()
        self.wait_up(run)
        sm.wait("registered")
        sm.wait("save-done")
        counter = WriteCounter(program.ini_path)
        self.addCleanup(counter.close)

        # Off, the logout asks nothing and saves; something else then refuses it.
        sm.send("shutdown-refused")
        sm.wait("shutdown-cancelled")
        self.assertEqual(counter.writes(), per_save, "the logout did not save once")
        self.assertTrue(run.running())

        # The text changes meanwhile; the session's end without a save request keeps it.
        self.type_text(run, "Obed")
        sm.send("die")
        self.assertEqual(run.wait_exit(10), 0)
        self.assertEqual(sm.seen("interact-request"), [])
        self.assertEqual(counter.writes(), 2 * per_save,
                         "the end after a refused logout saved nothing")
        self.assertEqual(ini_values(program.ini_path)["Nastavenie/Text"], "Obed")


CASES = [StatusNotifierTray, XEmbedTrayGone, SessionEnd]
