"""Qt's own words (the buttons of the boxes, the file dialog) in the user's language, while
the program's own texts stay Slovak; and the sound dialog with a sound path carried over from
Windows."""

import os

import pytest

from desktops.desktop import wait_for
from desktops.words import BOX_TITLE, CAPTION_ARMED, QUIT_WHILE_ARMED
from driver import R, acc_text, children, ini_values
from x11.steps import two_hours_ahead

pytestmark = pytest.mark.x11

# Where the program's sound dialog opens while it knows no better folder.
DEFAULT_SOUNDS = "/usr/share/sounds"


def button_names(acc):
    """The names of every push button under an accessible, as a screen reader reads them
    (the accelerator's "&" is not read)."""
    names, todo = [], children(acc)
    while todo:
        node = todo.pop(0)
        if node.get_role() == R.PUSH_BUTTON and node.get_name():
            names.append(node.get_name())
        todo[0:0] = children(node)
    return names


def dialog_nodes(acc):
    """(role name, name, text) of everything in the dialog."""
    found, todo = [], children(acc)
    while todo:
        node = todo.pop(0)
        found.append((node.get_role_name(), node.get_name(), acc_text(node)))
        todo[0:0] = children(node)
    return found


# The locale need not be generated on the machine: Qt takes the language from LANG and LC_ALL
# as they stand.
@pytest.mark.parametrize("lang, question, dialog_words", [
    ("sk_SK.UTF-8", ["Áno", "Nie"], ["Zrušiť"]),
    ("de_DE.UTF-8", ["Ja", "Nein"], ["Abbrechen"]),
], ids=["slovak", "german"])
def test_qt_words_in_the_users_language(kikrik, lang, question, dialog_words):
    desktop = kikrik.desktop
    program = kikrik.install(lang)
    alarm = two_hours_ahead()
    alarm_text = f"{alarm // 3600}:{alarm // 60 % 60:02}:{alarm % 60:02}"
    program.write_ini(alarm_text, "Vstávaj", "", "false", "true")
    run = program.start()
    kikrik.assert_armed_view(kikrik.wait_up(run))

    kikrik.press_in_window(run, "alt+F4")
    box = run.wait_box()
    # The program's own words stay as they are; Qt's are the user's.
    assert (box.title, box.text) == (BOX_TITLE, QUIT_WHILE_ARMED)
    assert sorted(box.buttons) == sorted(question)
    kikrik.box_takes_keys(run)
    desktop.key("Escape")
    run.wait_no_box()
    assert run.running()
    assert run.view().toggle.name == CAPTION_ARMED

    # Disarmed, the sound dialog: its buttons in the user's language too.
    kikrik.press_in_window(run, "alt+d")
    run.wait_view(lambda v: v.select.enabled, what="the Off view")
    kikrik.press_in_window(run, "alt+v")
    dialog = wait_for(run.file_dialog, 10, 0.1, "the sound dialog")
    names = wait_for(lambda: button_names(dialog) or None, 5, 0.1, "the sound dialog's buttons")
    for word in dialog_words:
        assert word in names
    wait_for(lambda: desktop.has_focus(desktop.active_window()), 5, 0.05,
             "the sound dialog to have the keyboard focus")
    desktop.key("Escape")
    wait_for(lambda: run.file_dialog() is None, 5, 0.1, "the sound dialog to close")


def test_sound_dialog_with_a_windows_path(kikrik):
    """It opens in the default sound folder with only the file's name preset, on WAV files,
    and leaves no configuration of its own behind."""
    program = kikrik.install()
    program.write_ini("7:00:00", "Vstávaj", "D:\\Zvuky\\ring.wav", "false", "false")
    run = program.start()
    view = kikrik.wait_up(run)
    assert view.sound_field.text == "ring.wav"
    kikrik.press_in_window(run, "alt+v")
    dialog = wait_for(run.file_dialog, 10, 0.1, "the sound dialog")
    field = wait_for(run.file_dialog_field, 5, 0.1, "the file name field")
    assert acc_text(field) == "ring.wav"
    # The folder the dialog shows ("Look in") and the file types it offers.
    combos = [name for role, name, _ in dialog_nodes(dialog) if role == "combo box"]
    assert combos == [DEFAULT_SOUNDS if os.path.isdir(DEFAULT_SOUNDS) else program.home,
                      "*.wav"]
    kikrik.desktop.key("Escape")
    wait_for(lambda: run.file_dialog() is None, 5, 0.1, "the sound dialog to close")
    assert run.view().sound_field.text == "ring.wav"
    kikrik.quit_with_alt_f4(run)

    # Data.ini beside the program, and nothing in the user's folders.
    written = [os.path.join(folder, name)
               for top in (program.config, program.home)
               for folder, _, names in os.walk(top) for name in names]
    assert written == []
    assert ini_values(program.ini_path)["Nastavenie/Alarm"] == "D:\\Zvuky\\ring.wav"
