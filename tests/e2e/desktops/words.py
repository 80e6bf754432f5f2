"""The program's own words, as the suite and the benches look for them: its window titles,
the accessible names of its controls, its texts and boxes, its tray menu, and how its log
lines are stamped. One definition each; the program's texts are used exactly as it writes
them.
"""

import re

TITLE_OFF = "Kikrik - vypnutý"
TITLE_ARMED = "Kikrik - zapnutý"
TITLE_PREFIX = "Kikrik - "
# The title of its message boxes.
BOX_TITLE = "Kikrik"

# Accessible names drop the "&" of a mnemonic.
CAPTION_OFF = "Aktivovať"
CAPTION_ARMED = "Deaktivovať"
PICKER = "Kikrik nastavený na"
GROUP = "Kikrik nastavený na:"
TEXT = "Text"
SOUND = "Zvuk"
SELECT = "Vyber"
REPEAT = "Opakovať zvuk alarmu"
# The version banner's text: any version and date; a run may be given exactly the build's.
BANNER = re.compile(r"Verzia \d+\.\d+ \(\d\d\. \d\d\. \d{4}\)")
DIALOG_TITLE = "Otvoriť súbor so zvukom"

# The tray: its menu's items and the icon's hint.
MENU_SHOW = "Zobraziť kikrik"
MENU_QUIT = "Ukončiť"
HINT_OFF = "Kikrik je vypnutý"
HINT_ARMED = "Kikrik je nastavený na "

EMPTY_TEXT_WARNING = "Nezadali ste text!"
NO_SOUND_WARNING = ("Nedá sa otvoriť zvukový server ani zvukové zariadenie. Kým sa niektoré "
                    "neotvorí, budík zazvoní bez zvuku.")
QUIT_WHILE_ARMED = "Kikrik je aktivovaný! Chcete ukončiť aplikáciu / Windows?"

# The settings file a first start writes.
FIRST_START_INI = [
    ("Nastavenie", [("Time", "00:00:00"), ("Text", ""), ("Alarm", ""), ("Repeat", "")]),
    ("Stav", [("Active", "false")]),
]

# Log lines stamped with the time and category (QT_MESSAGE_PATTERN), so that a log can be
# laid beside what the suite saw.
STAMPED_LOG = "%{time h:mm:ss.zzz} %{category}: %{message}"
