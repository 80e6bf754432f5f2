#pragma once

#include <QString>

// The program's own texts. The window titles double as what a desktop tool or a person looks
// for, so each of these is used exactly as it stands.
namespace AlarmTexts {

inline const QString AppTitle = QStringLiteral("Kikrik");

inline const QString TitleOff = QStringLiteral("Kikrik - vypnutý");
inline const QString TitleArmed = QStringLiteral("Kikrik - zapnutý");
inline const QString CaptionOff = QStringLiteral("&Aktivovať");
inline const QString CaptionArmed = QStringLiteral("&Deaktivovať");
inline const QString HintOff = QStringLiteral("Kikrik je vypnutý");
inline const QString HintArmedPrefix = QStringLiteral("Kikrik je nastavený na ");

inline const QString EmptyText = QStringLiteral("Nezadali ste text!");
inline const QString NoSoundOutput =
    QStringLiteral("Nedá sa otvoriť zvukový server ani zvukové zariadenie. Kým sa niektoré "
                   "neotvorí, budík zazvoní bez zvuku.");
inline const QString QuitWhileArmed =
    QStringLiteral("Kikrik je aktivovaný! Chcete ukončiť aplikáciu / Windows?");

inline const QString True = QStringLiteral("true");
inline const QString False = QStringLiteral("false");

inline const QString DataFileName = QStringLiteral("Data.ini");
inline const QString FirstRunTime = QStringLiteral("00:00:00");

// The message of an error as the standard error box shows it: a "." is added unless the
// message already ends in "." or a character that sorts before it (a blank, "!", ")", ...).
QString withFullStop(const QString &message);

} // namespace AlarmTexts
