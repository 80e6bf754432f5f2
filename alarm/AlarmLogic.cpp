#include "AlarmLogic.h"

#include "AlarmTexts.h"
#include "Config.h"
#include "KikrikError.h"
#include "Logging.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

using namespace AlarmTexts;

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// How long after its second an alarm still rings when no tick ran in that second (a busy or
// briefly stalled machine, a short suspend).
constexpr qint64 CatchUpMs = 60 * 1000;

QString readKey(const IniDocument &settings, ConfigKey key)
{
    const ConfigKeyInfo &info = configKeyInfo(key);
    return settings.readString(QLatin1String(info.section), QLatin1String(info.name));
}

IniFile::Entry entry(ConfigKey key, const QString &value)
{
    const ConfigKeyInfo &info = configKeyInfo(key);
    return {QLatin1String(info.section), QLatin1String(info.name), value};
}

// Flags are stored as "true" and "false"; an unset one as an empty value.
QString flagText(bool flag)
{
    return flag ? True : False;
}

QString flagText(std::optional<bool> flag)
{
    return flag ? flagText(*flag) : QString();
}

// Anything but "true" counts as false; an empty value leaves the flag unset.
std::optional<bool> readFlag(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text == True;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

AlarmLogic::AlarmLogic(Services services)
    : m_IniPath(services.iniPath), m_Ini(services.iniPath), m_view(services.view),
      m_clock(services.clock), m_ticker(services.ticker), m_logonStart(services.logonStart),
      m_timeFormat(std::move(services.timeFormat))
{
}

QString AlarmLogic::fileNamePart(const QString &path)
{
    qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (cut < 1 && path.size() >= 2 && path[1] == u':' && isAsciiLetter(path[0]))
        cut = 1;
    return path.mid(cut + 1);
}

QString AlarmLogic::errorMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const KikrikError &kikrikError) {
        return kikrikError.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception &other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
    }
    return QStringLiteral("Unexpected error");
}

void AlarmLogic::guarded(const std::function<void()> &steps)
{
    // Nothing may leave a handler: an exception through Qt's event loop ends the program, and
    // the alarm must keep running whatever one handler ran into.
    try {
        steps();
    } catch (...) {
        const QString message = errorMessage(std::current_exception());
        qCWarning(lcAlarm) << "handler stopped:" << message;
        try {
            m_view.messageBox(AlarmView::BoxIcon::Error, withFullStop(message));
        } catch (...) {
            qCWarning(lcAlarm) << "the error box could not be shown";
        }
    }
}

void AlarmLogic::applyOffView()
{
    m_armed = false;
    m_view.setTitle(TitleOff);
    m_view.setToggleCaption(CaptionOff);
    m_view.setTrayHint(HintOff);
    m_view.setInputsEnabled(true);
}

void AlarmLogic::applyArmedView()
{
    m_armed = true;
    m_view.setTitle(TitleArmed);
    m_view.setToggleCaption(CaptionArmed);
    m_view.setTrayHint(HintArmedPrefix + m_timeFormat.timeText(m_view.pickerTime()));
    m_view.setInputsEnabled(false);
}

void AlarmLogic::saveSettings(bool active)
{
    // One write of the file for the five keys, in the order of the table; a refused write
    // leaves the file as it was rather than half saved.
    store(
        {
            entry(ConfigKey::Time, m_AlarmTime),
            entry(ConfigKey::Text, m_view.text()),
            entry(ConfigKey::SoundPath, m_AlarmSound),
            entry(ConfigKey::Repeat, flagText(m_RepeatFlag)),
            entry(ConfigKey::Active, flagText(active)),
        },
        active);
}

void AlarmLogic::store(const QList<IniFile::Entry> &entries, bool active)
{
    // The entry follows the file once it is written, or as it stayed when the write failed.
    try {
        m_Ini.writeStrings(entries);
    } catch (...) {
        // The file is as it was, and it says whether the alarm is armed.
        followStoredState(readFlag(readKey(m_Ini.load(), ConfigKey::Active)).value_or(false));
        throw;
    }
    followStoredState(active);
}

void AlarmLogic::followStoredState(bool active)
{
    if (active)
        m_logonStart.write();
    else
        m_logonStart.remove();
}

void AlarmLogic::formCreate()
{
    guarded([this] {
        m_view.setClockText(m_timeFormat.clockText(m_clock.now().time()));

        // Only a regular file holds settings: a folder or a FIFO of that name is a first start
        // whose write then fails with the path in the message.
        if (!QFileInfo(m_IniPath).isFile()) {
            qCDebug(lcSettings) << "first start: writing the defaults to" << m_IniPath;
            m_AlarmTime = firstRunTime();
            m_ActiveFlag = false;
            saveSettings(false);
        }

        const IniDocument settings = m_Ini.load();
        m_view.setText(readKey(settings, ConfigKey::Text));
        m_AlarmSound = readKey(settings, ConfigKey::SoundPath);
        m_AlarmTime = readKey(settings, ConfigKey::Time);
        m_RepeatFlag = readFlag(readKey(settings, ConfigKey::Repeat));
        m_ActiveFlag = readFlag(readKey(settings, ConfigKey::Active)).value_or(false);
        // Whatever stopped the last run between the file and the entry, they agree from here.
        followStoredState(m_ActiveFlag);

        // The dialog itself is preset with AlarmSound each time it opens.
        if (!m_AlarmSound.isEmpty())
            m_view.setSoundField(fileNamePart(m_AlarmSound));

        m_view.setPickerTime(m_timeFormat.readQTime(m_AlarmTime));

        if (m_ActiveFlag) {
            applyArmedView();
            m_AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
            m_view.prepareSound(m_AlarmSound);
        } else {
            m_view.setToggleCaption(CaptionOff);
        }

        m_view.setRepeatChecked(m_RepeatFlag.value_or(false));
        qCDebug(lcAlarm) << "started" << (m_armed ? "armed for" : "off, alarm time") << m_AlarmTime
                         << "from" << m_IniPath;
    });
    aimNextTick();
}

std::optional<QString> AlarmLogic::storeOff() noexcept
{
    // A fired or disarmed alarm must not come back armed when the session ends without a
    // close; a failure here does not stop what follows, and the caller shows it.
    try {
        store({entry(ConfigKey::Active, flagText(false))}, false);
        return std::nullopt;
    } catch (...) {
        const QString message = errorMessage(std::current_exception());
        qCWarning(lcSettings) << "could not store the alarm as off:" << message;
        return message;
    }
}

QString AlarmLogic::firstRunTime() const
{
    // "00:00:00" cannot be read back where the time separator is not ":" (fi_FI writes
    // 0.00.00), and every first start would then greet the user with an error box.
    try {
        m_timeFormat.readTime(FirstRunTime);
        return FirstRunTime;
    } catch (const ConvertError &) {
        return m_timeFormat.timeText(QTime(0, 0));
    }
}

bool AlarmLogic::alarmDue(int clockMs, int alarmMs, const QDateTime &now,
                          const QDateTime &previous) const
{
    if (clockMs == alarmMs)
        return true;
    if (!previous.isValid())
        return false;
    // No tick ran in the alarm's second: ring now when the previous tick came before that
    // second and it is at most a minute ago. A clock set backwards gives a negative gap and
    // never rings early; a longer gap is a program that was not running, which never
    // catches up.
    const qint64 sinceAlarm = ((clockMs - alarmMs) % DayMs + DayMs) % DayMs;
    const qint64 secondStart = now.toMSecsSinceEpoch() - now.time().msec();
    const qint64 gap = secondStart - previous.toMSecsSinceEpoch();
    return sinceAlarm <= CatchUpMs && sinceAlarm < gap;
}

void AlarmLogic::timerTimer()
{
    const QDateTime now = m_clock.now();
    const QDateTime previous = std::exchange(m_previousTick, now.toUTC());
    try {
        m_view.setClockText(m_timeFormat.clockText(now.time()));
        if (isArmed()) {
            const int clockMs = m_timeFormat.readTime(m_view.clockText());
            const int alarmMs = m_timeFormat.readTime(m_AlarmTime);
            if (alarmDue(clockMs, alarmMs, now, previous)) {
                if (clockMs != alarmMs)
                    qCDebug(lcAlarm) << "no tick ran in the alarm's second; the previous one was at"
                                     << previous.toLocalTime().time().toString(u"HH:mm:ss.zzz");
                fire();
            }
        }
    } catch (...) {
        const QString message = errorMessage(std::current_exception());
        // A lasting failure (an alarm time that no longer reads under changed regional
        // settings) would otherwise stack up a box every tick.
        if (!m_tickErrorOpen) {
            m_tickErrorOpen = true;
            m_view.openMessageBox(AlarmView::BoxIcon::Error, withFullStop(message),
                                  [this] { m_tickErrorOpen = false; });
        }
    }
    aimNextTick();
}

void AlarmLogic::regionalSettingsChanged(TimeFormat format)
{
    qCDebug(lcAlarm) << "the regional settings changed; the time is now written as"
                     << format.timeText(QTime(19, 5, 9));
    m_timeFormat = std::move(format);
    m_view.setPickerFormat(m_timeFormat.editFormat());
    m_view.setClockText(m_timeFormat.clockText(m_clock.now().time()));
    // Asleep until the alarm, the aim was taken from the alarm time read in the old format.
    aimNextTick();
}

void AlarmLogic::timeZoneChanged()
{
    qCDebug(lcTimer) << "the time zone changed; the local time is now"
                     << m_clock.now().time().toString(u"HH:mm:ss");
    m_previousTick = m_clock.now().toUTC();
    timerTimer();
}

void AlarmLogic::setOnScreen(bool onScreen)
{
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    qCDebug(lcTimer) << (onScreen ? "on screen: a tick every second" : "off screen");
    // The label may be hours behind: put the time on it before the window is painted.
    if (onScreen)
        m_view.setClockText(m_timeFormat.clockText(m_clock.now().time()));
    aimNextTick();
}

QDateTime AlarmLogic::nextAlarmSecond(const QDateTime &now, QTime alarm)
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const QTime wanted(alarm.hour(), alarm.minute(), alarm.second());
    std::optional<qint64> first;
    for (int day = -1; day <= 2; ++day) {
        const QDateTime candidate(now.toLocalTime().date().addDays(day), wanted);
        if (!candidate.isValid())
            continue;
        // Where the clocks go back a local time comes twice and Qt names one of them; the
        // alarm belongs to whichever comes first after now. A time skipped when they go
        // forward never comes.
        for (const qint64 shift : {-3600 * 1000, -1800 * 1000, 0, 1800 * 1000, 3600 * 1000}) {
            const qint64 at = candidate.toMSecsSinceEpoch() + shift;
            if (at > nowMs && (!first || at < *first) &&
                QDateTime::fromMSecsSinceEpoch(at).time() == wanted)
                first = at;
        }
    }
    return first ? QDateTime::fromMSecsSinceEpoch(*first) : QDateTime();
}

void AlarmLogic::aimNextTick(bool dueNow)
{
    if (m_onScreen) {
        m_ticker.aimAtNextSecond();
        return;
    }
    if (!isArmed()) {
        m_ticker.stop();
        return;
    }
    const QDateTime now = m_clock.now();
    QDateTime next;
    try {
        const QTime alarm = QTime::fromMSecsSinceStartOfDay(m_timeFormat.readTime(m_AlarmTime));
        const QTime shown = now.time();
        if (dueNow && QTime(shown.hour(), shown.minute(), shown.second()) == alarm)
            next = now;
        else
            next = nextAlarmSecond(now, alarm);
    } catch (const KikrikError &) {
        // The tick reports an unreadable alarm time; it needs ticks to do so.
    }
    if (!next.isValid()) {
        m_ticker.aimAtNextSecond();
        return;
    }
    // Asleep, the clock is still watched: every tick skipped from here to the alarm's second
    // would have found nothing. A timer that arrives late then knows that no tick ran in
    // that second, and the catch-up rule decides as after any stall.
    m_previousTick = now.toUTC();
    qCDebug(lcTimer) << "asleep until" << next;
    m_ticker.aimAt(next);
}

void AlarmLogic::fire()
{
    qCDebug(lcAlarm) << "firing the alarm set for" << m_AlarmTime << "at"
                     << m_clock.now().time().toString(u"HH:mm:ss.zzz");
    // The Off view first, so that the ticks that run while the box is open cannot fire again.
    applyOffView();
    // The sound before anything touches the disk: storing Active=false syncs the file, which
    // a slow or network home folder may hold up.
    m_view.startSound(m_AlarmSound, m_RepeatFlag.value_or(false));
    m_view.restoreApplication();
    const std::optional<QString> notStored = storeOff();
    // Nothing may cover the alarm's own box: a store that failed is told once it is closed.
    m_view.openMessageBox(AlarmView::BoxIcon::Warning, m_view.text(), [this, notStored] {
        m_view.stopSound();
        if (notStored)
            m_view.openMessageBox(AlarmView::BoxIcon::Error, withFullStop(*notStored), [] {});
    });
}

void AlarmLogic::activeClick()
{
    if (m_armed) {
        qCDebug(lcAlarm) << "disarming";
        const std::optional<QString> notStored = storeOff();
        applyOffView();
        aimNextTick();
        // Off for this run all the same; the box tells that the file still holds it armed.
        if (notStored)
            guarded([&] { throw IniFileError(*notStored); });
        return;
    }

    if (m_view.text().isEmpty()) {
        qCDebug(lcAlarm) << "arming refused: the alarm has no text";
        m_view.messageBox(AlarmView::BoxIcon::Warning, EmptyText);
        return;
    }
    guarded([this] {
        // The entry before the file: a program killed in between then leaves an entry that
        // starts it once and is removed by that start, never an armed alarm that no log-on
        // starts. A save that fails takes the entry away again.
        m_logonStart.write();
        m_AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        saveSettings(true);
        applyArmedView();
        qCDebug(lcAlarm) << "armed for" << m_AlarmTime << "repeat" << m_RepeatFlag.value_or(false)
                         << "sound" << m_AlarmSound;
        m_view.prepareSound(m_AlarmSound);
        // Said now, while the user can still do something about it, not at the alarm. A start
        // that comes up armed asks nothing: at log-on the sound server may come later.
        if (!m_view.canPlaySound()) {
            qCDebug(lcAlarm) << "armed with no sound output to be had";
            m_view.messageBox(AlarmView::BoxIcon::Warning, NoSoundOutput);
        }
        m_view.minimizeApplication();
    });
    // Armed during the alarm's own second, it rings in that second, as it would have at the
    // next tick of a clock that ticked all the time.
    aimNextTick(true);
}

bool AlarmLogic::formCloseQuery()
{
    bool mayClose = false;
    // Without an answer an armed alarm stays: a failed query keeps the program running.
    guarded([&] { mayClose = !isArmed() || m_view.askYesNo(QuitWhileArmed); });
    return mayClose;
}

void AlarmLogic::formClose()
{
    guarded([this] {
        m_AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        m_ActiveFlag = m_armed;
        m_RepeatFlag = m_view.repeatChecked();
        qCDebug(lcAlarm) << "closing" << (m_armed ? "armed" : "off") << "- saving to" << m_IniPath;
        saveSettings(m_ActiveFlag);
    });
}

bool AlarmLogic::sessionEnd(bool mayAsk, bool save)
{
    if (mayAsk && !formCloseQuery())
        return false;
    if (save)
        formClose();
    return true;
}

void AlarmLogic::casDblClick()
{
    if (m_armed)
        return;
    guarded([this] { m_view.setPickerTime(m_timeFormat.readQTime(m_view.clockText())); });
}

void AlarmLogic::selectClick()
{
    guarded([this] {
        const std::optional<QString> chosen = m_view.runSoundDialog(m_AlarmSound);
        if (!chosen)
            return;
        m_AlarmSound = *chosen;
        m_view.setSoundField(fileNamePart(m_AlarmSound));
    });
}

void AlarmLogic::repeatBoxClick(bool checked)
{
    m_RepeatFlag = checked;
}
