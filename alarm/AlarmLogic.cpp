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

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The file's name without its folder, as the sound field shows it: the text after the last
// backslash or drive colon of a path carried over from Windows ("D:\Zvuky\ring.wav",
// "D:ring.wav"), or after the last slash of a Linux one.
QString fileNamePart(const QString &path)
{
    qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (cut < 1 && path.size() >= 2 && path[1] == u':' && isAsciiLetter(path[0]))
        cut = 1;
    return path.mid(cut + 1);
}

} // namespace

AlarmLogic::AlarmLogic(Services services)
    : IniPath(services.iniPath), Ini(services.iniPath), m_view(services.view),
      m_clock(services.clock), m_logonStart(services.logonStart),
      m_timeFormat(std::move(services.timeFormat)), m_soundFolder(std::move(services.soundFolder))
{
}

bool AlarmLogic::isArmed() const
{
    return m_view.toggleCaption() == CaptionArmed;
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
    m_view.setTitle(TitleOff);
    m_view.setToggleCaption(CaptionOff);
    m_view.setTrayHint(HintOff);
    m_view.setInputsEnabled(true);
}

void AlarmLogic::applyArmedView()
{
    m_view.setTitle(TitleArmed);
    m_view.setToggleCaption(CaptionArmed);
    m_view.setTrayHint(HintArmedPrefix + m_timeFormat.timeText(m_view.pickerTime()));
    m_view.setInputsEnabled(false);
}

// One write of the file for the five keys, in the order of the table; a refused write leaves
// the file as it was rather than half saved.
void AlarmLogic::saveSettings(const QString &active)
{
    Ini.writeStrings({
        entry(ConfigKey::Time, AlarmTime),
        entry(ConfigKey::Text, m_view.text()),
        entry(ConfigKey::Alarm, AlarmSound),
        entry(ConfigKey::Repeat, RepeatFlag),
        entry(ConfigKey::Active, active),
    });
}

void AlarmLogic::formCreate()
{
    guarded([this] {
        m_view.setClockText(m_timeFormat.clockText(m_clock.now().time()));

        // Only a regular file holds settings: a folder or a FIFO of that name is a first start
        // whose write then fails with the path in the message.
        if (!QFileInfo(IniPath).isFile()) {
            AlarmTime = firstRunTime();
            ActiveFlag = False;
            saveSettings(False);
        }

        const IniDocument settings = Ini.load();
        m_view.setText(readKey(settings, ConfigKey::Text));
        AlarmSound = readKey(settings, ConfigKey::Alarm);
        AlarmTime = readKey(settings, ConfigKey::Time);
        RepeatFlag = readKey(settings, ConfigKey::Repeat);
        ActiveFlag = readKey(settings, ConfigKey::Active);

        if (!AlarmSound.isEmpty()) {
            const QString name = fileNamePart(AlarmSound);
            // The dialog itself is preset with AlarmSound each time it opens.
            m_view.setSoundField(name);
            m_view.setDialogFolder(AlarmSound.left(AlarmSound.size() - name.size()));
        } else {
            m_view.setDialogFolder(m_soundFolder);
        }

        m_view.setPickerTime(m_timeFormat.readQTime(AlarmTime));

        if (ActiveFlag == True) {
            applyArmedView();
            AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        } else {
            m_view.setToggleCaption(CaptionOff);
        }

        m_view.setRepeatChecked(RepeatFlag == True);
    });
}

void AlarmLogic::storeOff() noexcept
{
    // A fired or disarmed alarm must not come back armed when the session ends without a
    // close; like the logon entry, a failure here does not stop what follows.
    try {
        const IniFile::Entry active = entry(ConfigKey::Active, False);
        Ini.writeString(active.section, active.key, active.value);
    } catch (...) {
        qCWarning(lcSettings) << "could not store the alarm as off in" << IniPath;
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
        const int alarmMs = m_timeFormat.readTime(AlarmTime);
        if (alarmDue(clockMs, alarmMs, now, previous))
            fire();
    } catch (...) {
        const QString message = errorMessage(std::current_exception());
        // A lasting failure (an alarm time that no longer reads under changed regional
        // settings) would otherwise stack up a box every tick.
        if (m_tickErrorOpen)
            return;
        m_tickErrorOpen = true;
        m_view.openMessageBox(AlarmView::BoxIcon::Error, withFullStop(message),
                              [this] { m_tickErrorOpen = false; });
    }
}

void AlarmLogic::fire()
{
    // The Off view first, so that the ticks that run while the box is open cannot fire again.
    applyOffView();
    m_view.restoreApplication();
    m_logonStart.remove();
    storeOff();
    m_view.startSound(AlarmSound, RepeatFlag == True);
    m_view.openMessageBox(AlarmView::BoxIcon::Warning, m_view.text(),
                          [this] { m_view.stopSound(); });
}

void AlarmLogic::activeClick()
{
    guarded([this] {
        if (m_view.toggleCaption() != CaptionOff) {
            m_logonStart.remove();
            storeOff();
            applyOffView();
            return;
        }

        if (m_view.text().isEmpty()) {
            m_view.messageBox(AlarmView::BoxIcon::Warning, EmptyText);
            return;
        }
        m_logonStart.write();
        AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        saveSettings(True);
        applyArmedView();
        AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        m_view.minimizeApplication();
    });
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
        AlarmTime = m_timeFormat.timeText(m_view.pickerTime());
        ActiveFlag = isArmed() ? True : False;
        RepeatFlag = m_view.repeatChecked() ? True : False;
        saveSettings(ActiveFlag);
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
    if (m_view.toggleCaption() != CaptionOff)
        return;
    guarded([this] { m_view.setPickerTime(m_timeFormat.readQTime(m_view.clockText())); });
}

void AlarmLogic::selectClick()
{
    guarded([this] {
        const std::optional<QString> chosen = m_view.runSoundDialog(AlarmSound);
        if (!chosen)
            return;
        AlarmSound = *chosen;
        m_view.setSoundField(fileNamePart(AlarmSound));
    });
}

void AlarmLogic::repeatBoxClick(bool checked)
{
    RepeatFlag = checked ? True : False;
}
