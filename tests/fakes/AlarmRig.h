#pragma once

// One program's worth of alarm logic, wired as the window wires it, on the fakes of
// AlarmFakes.h and a Data.ini of its own: for the logic's suites and its benchmarks.

#include "AlarmLogic.h"
#include "AlarmTexts.h"
#include "Ticker.h"
#include "TimeFormat.h"
#include "fakes/AlarmFakes.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <memory>
#include <optional>

struct AlarmRig
{
    // `iniPath`: empty, the rig's own folder's Data.ini.
    explicit AlarmRig(const QString &localeName = QStringLiteral("sk_SK"), QString iniPath = {})
    {
        if (iniPath.isEmpty())
            iniPath = dir.filePath(AlarmTexts::DataFileName);
        logic = std::make_unique<AlarmLogic>(AlarmLogic::Services{
            view, clock, ticker, logonStart, TimeFormat::fromLocale(QLocale(localeName)), iniPath});
        view.logic = logic.get();
        QObject::connect(&ticker, &Ticker::tick, &ticker, [this] {
            ++ticks;
            logic->timerTimer();
            if (!rangAt.isValid() && view.caption == AlarmTexts::CaptionOff &&
                !view.openBoxes.empty())
                rangAt = clock.time;
        });
        QObject::connect(&ticker, &Ticker::zoneChanged, &ticker,
                         [this] { logic->timeZoneChanged(); });
    }

    // The settings file as it is on disk; "<missing>" when there is none.
    QString ini() const
    {
        QFile file(logic->IniPath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(file.readAll());
    }
    void tickAt(QTime time, QDate date = QDate(2026, 12, 15))
    {
        clock.time = QDateTime(date, time);
        logic->timerTimer();
    }
    // The user picks a sound in the dialog.
    void chooseSound(const QString &path)
    {
        view.dialogAnswer = path;
        logic->selectClick();
        view.dialogAnswer.reset();
    }
    // A program that was armed for `alarm` and hidden into the tray.
    void arm(QTime alarm, const QString &text = QStringLiteral("Vstávaj"))
    {
        view.picker = alarm;
        view.textField = text;
        logic->activeClick();
        view.log.clear();
    }

    // The wall clock runs on to `until`; the timer goes off wherever it is aimed.
    void runUntil(const QDateTime &until) { timer.runUntil(clock, until); }
    std::optional<QDateTime> nextTick() const { return ticker.nextTick(); }

    QTemporaryDir dir;
    FakeView view;
    FakeClock clock;
    FakeWallClockTimer timer;
    Ticker ticker{clock, timer};
    FakeLogonStart logonStart{view.log};
    std::unique_ptr<AlarmLogic> logic;
    // Ticks the timer ran, and the clock when one of them rang the alarm.
    int ticks = 0;
    QDateTime rangAt;
};
