#include "AlarmSound.h"

#include "Logging.h"

#include <QDir>
#include <QFile>

#include <windows.h>

#include <mmsystem.h>

namespace {

// The alarm's sound the way Windows programs play one: PlaySound with the file's name, which
// plays WAV files through the system's own codecs. A file that is missing or not a WAV file
// Windows can play gives the program's own sound from memory.
class PlaySoundAlarmSound : public AlarmSound
{
public:
    ~PlaySoundAlarmSound() override { stop(); }

    void prepare(const QString &) override { builtInSound(); }

    void play(const QString &path, bool loop) override
    {
        const DWORD repeat = loop ? SND_LOOP : 0;
        if (!path.isEmpty() && looksPlayable(path) &&
            PlaySoundW(qUtf16Printable(QDir::toNativeSeparators(path)), nullptr,
                       SND_FILENAME | SND_ASYNC | SND_NODEFAULT | repeat))
            return;
        if (!path.isEmpty())
            qCWarning(lcSound) << "Windows cannot play" << path << "- the built-in sound instead";
        const QByteArray &sound = builtInSound();
        if (sound.isEmpty() || !PlaySoundW(reinterpret_cast<LPCWSTR>(sound.constData()), nullptr,
                                           SND_MEMORY | SND_ASYNC | SND_NODEFAULT | repeat))
            qCWarning(lcSound) << "Windows did not play the built-in sound either";
    }

    void stop() override { PlaySoundW(nullptr, nullptr, 0); }

    bool canPlay() override { return waveOutGetNumDevs() > 0; }

    QStringList otherPatterns() const override { return {}; }

private:
    // PlaySound reports a file it cannot open, but not always one it cannot decode while it
    // plays asynchronously: only RIFF WAVE files are handed to it.
    static bool looksPlayable(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray head = file.read(12);
        return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
    }

    // Kept for the process: Windows reads it while it plays.
    static const QByteArray &builtInSound()
    {
        static const QByteArray sound = [] {
            QFile file(QStringLiteral(":/sounds/alarm.wav"));
            if (!file.open(QIODevice::ReadOnly))
                qCWarning(lcSound) << "the built-in sound is missing from the program";
            return file.readAll();
        }();
        return sound;
    }
};

} // namespace

std::unique_ptr<AlarmSound> createAlarmSound()
{
    return std::make_unique<PlaySoundAlarmSound>();
}
