/*
 * Lets a test drive the alarm logic without a screen, a real clock or a real logon entry. The test
 * sets public fields as the user's input and reads them back as the outcome; the sound dialog and
 * the yes/no question return answers prepared beforehand. The clock, picker, text, sound and
 * dialog folder setters change their field without a log entry. An opened message box stays
 * pending until closeBox runs its callback. The fake logon entry writes to a list it is given, so
 * handing it the view's log puts both in one order.
 */
#pragma once

#include "AlarmLogic.h"
#include "AlarmTexts.h"
#include "AlarmView.h"
#include "Clock.h"
#include "LogonStartEntry.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A window stand-in that starts as the real window is created (Off caption, repeat box
// checked, picker at midnight) and records, in one log, every step the logic takes, so that
// tests can check the order of the steps as well as their effect.
class FakeView : public AlarmView
{
public:
    struct OpenBox
    {
        BoxIcon icon;
        QString text;
        std::function<void()> closed;
    };

    QStringList log;
    // While this is null, setRepeatChecked changes the box without reporting a click.
    AlarmLogic *logic = nullptr;

    QString title = AlarmTexts::TitleOff;
    QString caption = AlarmTexts::CaptionOff;
    QString hint;
    bool inputsEnabled = true;
    QString clock = QStringLiteral("00:00:00");
    QTime picker = QTime(0, 0);
    QString textField;
    QString soundField;
    bool repeat = true;
    QString dialogFolder;
    std::optional<QString> dialogAnswer;
    QString dialogPreset;
    bool minimized = false;
    bool answerYes = true;
    std::vector<OpenBox> openBoxes;
    // Stays true until stopSound, even for a sound started once: nothing here ends a sound by
    // itself.
    bool soundPlaying = false;

    void setTitle(const QString &t) override { title = t, log << QStringLiteral("title ") + t; }
    QString toggleCaption() const override { return caption; }
    void setToggleCaption(const QString &c) override
    {
        caption = c;
        log << QStringLiteral("caption ") + c;
    }
    void setTrayHint(const QString &h) override { hint = h, log << QStringLiteral("hint ") + h; }
    void setInputsEnabled(bool e) override
    {
        inputsEnabled = e;
        log << (e ? QStringLiteral("enable inputs") : QStringLiteral("disable inputs"));
    }
    QString clockText() const override { return clock; }
    void setClockText(const QString &t) override { clock = t; }
    QTime pickerTime() const override { return picker; }
    void setPickerTime(QTime t) override { picker = t; }
    QString text() const override { return textField; }
    void setText(const QString &t) override { textField = t; }
    void setSoundField(const QString &f) override { soundField = f; }
    bool repeatChecked() const override { return repeat; }
    void setRepeatChecked(bool c) override
    {
        // As with the real check box, only a change runs the click handler.
        if (c == repeat)
            return;
        // Stored before the click is reported, so a handler that reads the box sees the new state,
        // and one that sets the same state again returns at the check above instead of recursing.
        repeat = c;
        if (logic)
            logic->repeatBoxClick(c);
    }
    void setDialogFolder(const QString &f) override { dialogFolder = f; }
    std::optional<QString> runSoundDialog(const QString &preset) override
    {
        // Kept before the hook can throw, so the preset can be checked even when the dialog fails.
        dialogPreset = preset;
        if (dialogThrows)
            dialogThrows();
        return dialogAnswer;
    }
    // Makes the dialog fail the way the toolkit or the system might.
    std::function<void()> dialogThrows;
    void minimizeApplication() override { minimized = true, log << QStringLiteral("minimize"); }
    void restoreApplication() override { minimized = false, log << QStringLiteral("restore"); }
    void messageBox(BoxIcon icon, const QString &t) override
    {
        log << QStringLiteral("box %1 %2").arg(int(icon)).arg(t);
    }
    bool askYesNo(const QString &t) override
    {
        log << QStringLiteral("ask ") + t;
        return answerYes;
    }
    void openMessageBox(BoxIcon icon, const QString &t, std::function<void()> closed) override
    {
        log << QStringLiteral("open box %1 %2").arg(int(icon)).arg(t);
        openBoxes.push_back({icon, t, std::move(closed)});
    }
    void startSound(const QString &path, bool loop) override
    {
        soundPlaying = true;
        // The two-argument arg() fills both places in one pass, so a path that itself contains
        // "%2" is logged unchanged.
        log << QStringLiteral("sound %1 %2")
                   .arg(path, loop ? QStringLiteral("loop") : QStringLiteral("once"));
    }
    void stopSound() override { soundPlaying = false, log << QStringLiteral("stop sound"); }

    // The user closes the oldest open box.
    void closeBox()
    {
        // Needs at least one open box. The box leaves the list before its callback runs, because
        // the callback may open another one and so change the vector.
        OpenBox box = std::move(openBoxes.front());
        openBoxes.erase(openBoxes.begin());
        box.closed();
    }
};

class FakeClock : public Clock
{
public:
    // Stands still until a test assigns a new time.
    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(7, 0));
    QDateTime now() const override { return time; }
};

class FakeLogonStart : public LogonStartEntry
{
public:
    explicit FakeLogonStart(QStringList &log) : m_log(log) {}
    bool present = false;
    void write() noexcept override { present = true, m_log << QStringLiteral("logon write"); }
    void remove() noexcept override { present = false, m_log << QStringLiteral("logon remove"); }

private:
    // A reference, so the list must outlive this object.
    QStringList &m_log;
};
