#pragma once

#include <QString>
#include <QTime>

#include <functional>
#include <optional>

// What the alarm logic asks of the window and the desktop. The main window implements it;
// the logic tests implement it with a recording fake.
//
// Names: "minimizing the application" is hiding the program into the tray, or minimizing its
// window where there is no tray (the window's AppMinimize handler and the tray icon's
// HideOnMinimize do it); "restoring" brings it back.
class AlarmView
{
public:
    enum class BoxIcon
    {
        Error,
        Warning
    };

    virtual ~AlarmView() = default;

    // The title, the toggle caption, the tray hint and the enabled inputs show the alarm's
    // state; the logic keeps the state itself.
    virtual void setTitle(const QString &title) = 0;
    virtual void setToggleCaption(const QString &caption) = 0;
    virtual void setTrayHint(const QString &hint) = 0;
    // Enables or disables, in this order, the time picker, the text field, the sound field,
    // the repeat box and the sound button.
    virtual void setInputsEnabled(bool enabled) = 0;

    virtual QString clockText() const = 0;
    virtual void setClockText(const QString &text) = 0;
    virtual QTime pickerTime() const = 0;
    virtual void setPickerTime(QTime time) = 0;
    // The picker shows its time in this display format (TimeFormat::editFormat()).
    virtual void setPickerFormat(const QString &editFormat) = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    virtual void setSoundField(const QString &fileName) = 0;
    virtual bool repeatChecked() const = 0;
    // A change of the checked state runs the repeat box handler, as a click would.
    virtual void setRepeatChecked(bool checked) = 0;

    // Runs the dialog with the file name preset; nothing when the user cancels.
    virtual std::optional<QString> runSoundDialog(const QString &presetPath) = 0;

    // Minimizes the application: hides the program into the tray (or minimizes it where there
    // is no tray). Nothing when it is minimized already.
    virtual void minimizeApplication() = 0;
    // Brings the program back from the tray; nothing when it is on screen.
    virtual void restoreApplication() = 0;

    // Modal boxes with the caption "Kikrik" that wait for the user.
    virtual void messageBox(BoxIcon icon, const QString &text) = 0;
    virtual bool askYesNo(const QString &text) = 0;
    // The same box, modal for the user, but returning at once so that the clock keeps
    // ticking; closed runs when the user closes it.
    virtual void openMessageBox(BoxIcon icon, const QString &text,
                                std::function<void()> closed) = 0;

    // Gets the WAV file ready (decoded, the sound output found) so that it sounds the moment
    // the alarm fires; returns at once.
    virtual void prepareSound(const QString &path) = 0;
    // Plays the WAV file in the background, once or until stopSound().
    virtual void startSound(const QString &path, bool loop) = 0;
    virtual void stopSound() = 0;
    // Whether a sound would be heard now (a sound server or the sound device answers); may
    // wait a bounded moment.
    virtual bool canPlaySound() = 0;
};
