"""End-to-end cases for Qt's own words (the buttons of the boxes, the file dialog) in the
user's language, while the program's own texts stay Slovak.

Cases of the X11 leg (leg_x11.Case).
"""

import os

from desktops.clocktext import now_seconds
from desktops.desktop import wait_for
from driver import CAPTION_ARMED, R, acc_text, children, ini_values
from leg_x11 import QUIT_WHILE_ARMED, Case


# Where the program's sound dialog opens while it knows no better folder.
DEFAULT_SOUNDS = "/usr/share/sounds"


def button_names(acc):
    """The names of every push button under an accessible, as a screen reader reads
    them (the accelerator's "&" is not read)."""
    names, todo = [], children(acc)
    while todo:
        node = todo.pop(0)
        if node.get_role() == R.PUSH_BUTTON and node.get_name():
            names.append(node.get_name())
        todo[0:0] = children(node)
    return names


class QtWords(Case):
    """The question box and the sound dialog on a desktop in another language. The
    locale need not be generated on the machine: Qt takes the language from LANG and
    LC_ALL as they stand."""

    def words_in(self, lang, question, dialog_words):
        program = self.install(lang)
        alarm = (now_seconds() + 2 * 3600) % 86400
        alarm_text = f"{alarm // 3600}:{alarm // 60 % 60:02}:{alarm % 60:02}"
        program.write_ini(alarm_text, "Vstávaj", "", "false", "true")
        run = program.start()
        self.assert_armed_view(self.wait_up(run))

        self.press_in_window(run, "alt+F4")
        box = run.wait_box()
        # The program's own words stay as they are; Qt's are the user's.
        self.assertEqual((box.title, box.text), ("Kikrik", QUIT_WHILE_ARMED))
        self.assertEqual(sorted(box.buttons), sorted(question))
        self.box_takes_keys(run)
        self.desktop.key("Escape")
        run.wait_no_box()
        self.assertTrue(run.running())
        self.assertEqual(run.view().toggle.name, CAPTION_ARMED)

        # Disarmed, the sound dialog: its buttons in the user's language too.
        self.press_in_window(run, "alt+d")
        run.wait_view(lambda v: v.select.enabled, what="the Off view")
        self.press_in_window(run, "alt+v")
        dialog = wait_for(run.file_dialog, 10, 0.1, "the sound dialog")
        names = wait_for(lambda: button_names(dialog) or None, 5, 0.1,
                         "the sound dialog's buttons")
        for word in dialog_words:
            self.assertIn(word, names)
        wait_for(lambda: self.desktop.has_focus(self.desktop.active_window()), 5, 0.05,
                 "the sound dialog to have the keyboard focus")
        self.desktop.key("Escape")
        wait_for(lambda: run.file_dialog() is None, 5, 0.1, "the sound dialog to close")

    def test_slovak(self):
        self.words_in("sk_SK.UTF-8", ["Áno", "Nie"], ["Zrušiť"])

    def test_german(self):
        self.words_in("de_DE.UTF-8", ["Ja", "Nein"], ["Abbrechen"])


def dialog_nodes(acc):
    """(role name, name, text) of everything in the dialog."""
    found, todo = [], children(acc)
    while todo:
        node = todo.pop(0)
        found.append((node.get_role_name(), node.get_name(), acc_text(node)))
        todo[0:0] = children(node)
    return found


class SoundDialog(Case):
    """The sound dialog with a sound path carried over from Windows: it opens in the
    default sound folder with only the file's name preset, on WAV files, and leaves no
    configuration of its own behind."""

    def test_windows_path(self):
        program = self.install()
        program.write_ini("7:00:00", "Vstávaj", "D:\\Zvuky\\ring.wav", "false", "false")
        run = program.start()
        view = self.wait_up(run)
        self.assertEqual(view.sound_field.text, "ring.wav")
        self.press_in_window(run, "alt+v")
        dialog = wait_for(run.file_dialog, 10, 0.1, "the sound dialog")
        field = wait_for(run.file_dialog_field, 5, 0.1, "the file name field")
        self.assertEqual(acc_text(field), "ring.wav")
        # The folder the dialog shows ("Look in") and the file types it offers.
        combos = [name for role, name, _ in dialog_nodes(dialog) if role == "combo box"]
        self.assertEqual(combos, [DEFAULT_SOUNDS if os.path.isdir(DEFAULT_SOUNDS)
                                  else program.home, "*.wav"])
        self.desktop.key("Escape")
        wait_for(lambda: run.file_dialog() is None, 5, 0.1, "the sound dialog to close")
        self.assertEqual(run.view().sound_field.text, "ring.wav")
        self.quit_with_alt_f4(run)

        # Data.ini beside the program, and nothing in the user's folders.
        written = [os.path.join(folder, name)
                   for top in (program.config, program.home)
                   for folder, _, names in os.walk(top) for name in names]
        self.assertEqual(written, [])
        self.assertEqual(ini_values(program.ini_path)["Nastavenie/Alarm"],
                         "D:\\Zvuky\\ring.wav")


CASES = [QtWords, SoundDialog]
