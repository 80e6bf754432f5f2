#include "AlarmLogic.h"

#include "AlarmTexts.h"
#include "Config.h"
#include "KikrikError.h"
#include "Logging.h"

#include <QFileInfo>

#include <utility>

using namespace AlarmTexts;

namespace {

constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
// How long after its second an alarm still rings when no tick ran in that second (a busy or
// briefly stalled machine, a short suspend).
constexpr qint64 CatchUpMs = 60 * 1000;

QString readKey(const IniFile &ini, ConfigKey key)
{
    const ConfigKeyInfo &info = configKeyInfo(key);
    return ini.readString(QLatin1String(info.section), QLatin1String(info.name));
}

void writeKey(IniFile &ini, ConfigKey key, const QString &value)
{
    const ConfigKeyInfo &info = configKeyInfo(key);
    ini.writeString(QLatin1String(info.section), QLatin1String(info.name), value);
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

// The file's name without its folder, as the sound field shows it.
QString fileNamePart(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

AlarmLogic::AlarmLogic(Services services)
    : m_IniPath(services.iniPath), m_Ini(services.iniPath), m_view(services.view),
      m_clock(services.clock), m_logonStart(services.logonStart),
      m_timeFormat(std::move(services.timeFormat)), m_soundFolder(std::move(services.soundFolder))
{
}

void AlarmLogic::guarded(const std::function<void()> &steps)
{
    try {
        steps();
    } catch (const KikrikError &error) {
        qCDebug(lcAlarm) << "handler stopped by" << error.className() << error.message();
        m_view.messageBox(AlarmView::BoxIcon::Error, withFullStop(error.message()));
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
    writeKey(m_Ini, ConfigKey::Time, m_AlarmTime);
    writeKey(m_Ini, ConfigKey::Text, m_view.text());
    writeKey(m_Ini, ConfigKey::Alarm, m_AlarmSound);
    writeKey(m_Ini, ConfigKey::Repeat, flagText(m_RepeatFlag));
    writeKey(m_Ini, ConfigKey::Active, flagText(active));
}

void AlarmLogic::formCreate()
{
    guarded([this] {
        m_view.setClockText(m_timeFormat.clockText(m_clock.now().time()));

        if (!QFileInfo::exists(m_IniPath)) {
            qCDebug(lcSettings) << "first start: writing the defaults to" << m_IniPath;
            m_AlarmTime = firstRunTime();
            m_ActiveFlag = false;
            saveSettings(false);
        }

        m_view.setText(readKey(m_Ini, ConfigKey::Text));
        m_AlarmSound = readKey(m_Ini, ConfigKey::Alarm);
        m_AlarmTime = readKey(m_Ini, ConfigKey::Time);
        m_RepeatFlag = readFlag(readKey(m_Ini, ConfigKey::Repeat));
        m_ActiveFlag = readFlag(readKey(m_Ini, ConfigKey::Active)).value_or(false);

        if (!m_AlarmSound.isEmpty()) {
            const QString name = fileNamePart(m_AlarmSound);
            // The dialog itself is preset with AlarmSound each time it opens.
            m_view.setSoundField(name);
            m_view.setDialogFolder(m_AlarmSound.left(m_AlarmSound.size() - name.size()));
        } else {
            m_view.setDialogFolder(m_soundFolder);
        }

        m_view.setPickerTime(m_timeFormat.readQTime(m_AlarmTime));

        if (m_ActiveFlag) {
            applyArmedView();
            m_AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        } else {
            m_view.setToggleCaption(CaptionOff);
        }

        m_view.setRepeatChecked(m_RepeatFlag.value_or(false));
        qCDebug(lcAlarm) << "started" << (m_armed ? "armed for" : "off, alarm time") << m_AlarmTime
                         << "from" << m_IniPath;
    });
}

void AlarmLogic::storeOff() noexcept
{
    // A fired or disarmed alarm must not come back armed when the session ends without a
    // close; like the logon entry, a failure here does not stop what follows.
    try {
        writeKey(m_Ini, ConfigKey::Active, flagText(false));
    } catch (const KikrikError &error) {
        qCWarning(lcSettings) << "could not store the alarm as off:" << error.message();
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
    const QDateTime previous = std::exchange(m_previousTick, now);
    try {
        m_view.setClockText(m_timeFormat.clockText(now.time()));
        if (!isArmed())
            return;
        const int clockMs = m_timeFormat.readTime(m_view.clockText());
        const int alarmMs = m_timeFormat.readTime(m_AlarmTime);
        if (alarmDue(clockMs, alarmMs, now, previous)) {
            if (clockMs != alarmMs)
                qCDebug(lcAlarm) << "no tick ran in the alarm's second; the previous one was at"
                                 << previous.time().toString(u"HH:mm:ss.zzz");
            fire();
        }
    } catch (const KikrikError &error) {
        // A lasting failure (an alarm time that no longer reads under changed regional
        // settings) would otherwise stack up a box every tick.
        if (m_tickErrorOpen)
            return;
        m_tickErrorOpen = true;
        m_view.openMessageBox(AlarmView::BoxIcon::Error, withFullStop(error.message()),
                              [this] { m_tickErrorOpen = false; });
    }
}

void AlarmLogic::fire()
{
    qCDebug(lcAlarm) << "firing the alarm set for" << m_AlarmTime << "at"
                     << m_clock.now().time().toString(u"HH:mm:ss.zzz");
    // The Off view first, so that the ticks that run while the box is open cannot fire again.
    applyOffView();
    m_view.restoreApplication();
    m_logonStart.remove();
    storeOff();
    m_view.startSound(m_AlarmSound, m_RepeatFlag.value_or(false));
    m_view.openMessageBox(AlarmView::BoxIcon::Warning, m_view.text(),
                          [this] { m_view.stopSound(); });
}

void AlarmLogic::activeClick()
{
    if (m_armed) {
        qCDebug(lcAlarm) << "disarming";
        m_logonStart.remove();
        storeOff();
        applyOffView();
        return;
    }

    if (m_view.text().isEmpty()) {
        qCDebug(lcAlarm) << "arming refused: the alarm has no text";
        m_view.messageBox(AlarmView::BoxIcon::Warning, EmptyText);
        return;
    }
    guarded([this] {
        m_logonStart.write();
        m_AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        saveSettings(true);
        applyArmedView();
        qCDebug(lcAlarm) << "armed for" << m_AlarmTime << "repeat" << m_RepeatFlag.value_or(false)
                         << "sound" << m_AlarmSound;
        m_view.minimizeApplication();
    });
}

bool AlarmLogic::formCloseQuery()
{
    if (isArmed())
        return m_view.askYesNo(QuitWhileArmed);
    return true;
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

bool AlarmLogic::sessionEnd(bool mayAsk)
{
    if (mayAsk && !formCloseQuery())
        return false;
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
    const std::optional<QString> chosen = m_view.runSoundDialog(m_AlarmSound);
    if (!chosen)
        return;
    m_AlarmSound = *chosen;
    m_view.setSoundField(fileNamePart(m_AlarmSound));
}

void AlarmLogic::repeatBoxClick(bool checked)
{
    m_RepeatFlag = checked;
}
