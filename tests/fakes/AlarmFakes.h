#pragma once

// The alarm logic's collaborators as the tests play them: the window (FakeView), the clock,
// the logon start entry and the wall-clock timer; and the test's access to the alarm time.

#include "AlarmLogic.h"
#include "AlarmTexts.h"
#include "AlarmView.h"
#include "Clock.h"
#include "LogonStartEntry.h"
#include "WallClockTimer.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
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
    AlarmLogic *logic = nullptr;

    QString title = AlarmTexts::TitleOff;
    QString caption = AlarmTexts::CaptionOff;
    QString hint;
    bool inputsEnabled = true;
    QString clock = QStringLiteral("00:00:00");
    QTime picker = QTime(0, 0);
    QString pickerFormat;
    QString textField;
    QString soundField;
    bool repeat = true;
    std::optional<QString> dialogAnswer;
    QString dialogPreset;
    bool minimized = false;
    bool answerYes = true;
    std::vector<OpenBox> openBoxes;
    bool soundPlaying = false;

    void setTitle(const QString &t) override { title = t, log << QStringLiteral("title ") + t; }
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
    void setPickerFormat(const QString &f) override { pickerFormat = f; }
    QString text() const override { return textField; }
    void setText(const QString &t) override { textField = t; }
    void setSoundField(const QString &f) override { soundField = f; }
    bool repeatChecked() const override { return repeat; }
    void setRepeatChecked(bool c) override
    {
        // As with the real check box, only a change runs the click handler.
        if (c == repeat)
            return;
        repeat = c;
        if (logic)
            logic->repeatBoxClick(c);
    }
    std::optional<QString> runSoundDialog(const QString &preset) override
    {
        dialogPreset = preset;
        if (dialogThrows)
            dialogThrows();
        return dialogAnswer;
    }
    // Makes the dialog fail the way the toolkit or the system might.
    std::function<void()> dialogThrows;
    // The window tells the logic when it leaves the screen and comes back, as the real one
    // does from its show and hide events.
    void minimizeApplication() override
    {
        minimized = true;
        log << QStringLiteral("minimize");
        if (logic)
            logic->setOnScreen(false);
    }
    void restoreApplication() override
    {
        minimized = false;
        log << QStringLiteral("restore");
        if (logic)
            logic->setOnScreen(true);
    }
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
    void prepareSound(const QString &path) override
    {
        log << QStringLiteral("prepare sound ") + path;
    }
    // Called as the sound starts: what is on disk by then.
    std::function<void()> onSoundStart;
    void startSound(const QString &path, bool loop) override
    {
        if (onSoundStart)
            onSoundStart();
        soundPlaying = true;
        log << QStringLiteral("sound %1 %2")
                   .arg(path, loop ? QStringLiteral("loop") : QStringLiteral("once"));
    }
    void stopSound() override { soundPlaying = false, log << QStringLiteral("stop sound"); }
    // Whether a sound server or the sound device answers.
    bool soundOutput = true;
    bool canPlaySound() override { return soundOutput; }

    // The user closes the oldest open box.
    void closeBox()
    {
        OpenBox box = std::move(openBoxes.front());
        openBoxes.erase(openBoxes.begin());
        box.closed();
    }
};

// An alarm time text that no longer reads, as after the desktop's regional settings changed
// while the alarm was armed.
class AlarmLogicTestAccess
{
public:
    static void setAlarmTime(AlarmLogic &logic, const QString &text) { logic.m_AlarmTime = text; }
};

class FakeClock : public Clock
{
public:
    QDateTime time = QDateTime(QDate(2026, 12, 15), QTime(7, 0));
    QDateTime now() const override { return time; }
};

class FakeLogonStart : public LogonStartEntry
{
public:
    explicit FakeLogonStart(QStringList &log) : m_log(log) {}
    // Only what changes the entry is logged, as only that shows on the desktop.
    bool present = false;
    void write() noexcept override
    {
        if (!std::exchange(present, true))
            m_log << QStringLiteral("logon write");
    }
    void remove() noexcept override
    {
        if (std::exchange(present, false))
            m_log << QStringLiteral("logon remove");
    }

private:
    QStringList &m_log;
};

// A wall-clock timer that goes off only when the test says so.
class FakeWallClockTimer : public WallClockTimer
{
public:
    // Every instant the timer was aimed at, in order.
    QList<qint64> aims;

    void aimAt(qint64 msSinceEpoch) override
    {
        m_aim = msSinceEpoch;
        aims << msSinceEpoch;
    }
    void cancel() override { m_aim.reset(); }
    std::optional<qint64> aim() const override { return m_aim; }

    void fire()
    {
        m_aim.reset();
        Q_EMIT fired();
    }
    void clockSet() { Q_EMIT clockChanged(); }

    // The wall clock runs on to `until`: each time it reaches the aim, the clock stands there
    // and the timer goes off, as the kernel's would.
    void runUntil(FakeClock &clock, const QDateTime &until)
    {
        while (m_aim && *m_aim <= until.toMSecsSinceEpoch()) {
            clock.time = QDateTime::fromMSecsSinceEpoch(*m_aim);
            fire();
        }
        clock.time = until;
    }

    // The machine wakes up at `at`: the kernel reports the clock change, and an aim that
    // passed during the sleep goes off.
    void resumeAt(FakeClock &clock, const QDateTime &at)
    {
        clock.time = at;
        clockSet();
        if (m_aim && *m_aim <= at.toMSecsSinceEpoch())
            fire();
    }

private:
    std::optional<qint64> m_aim;
};
