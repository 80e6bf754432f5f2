#pragma once

#include "AlarmSound.h"
#include "SoundOutput.h"
#include "SoundRing.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// Rings the alarm. The sound is decoded into memory when the alarm is armed, and the sound
// server is reached then too, with a stream opened and held corked, so that at the alarm
// second the stream only has to be let go. The program decides when to connect: an alarm that
// is off never touches the sound server.
//
// A server that is not there, or goes away, is tried again, every few seconds while the alarm
// waits and every tenth of a second while it rings, until the sound is stopped: a server that
// comes back during the ringing is heard within a fraction of a second.
//
// Where no server answers at the alarm, and none has for a few seconds, the sound plays on the
// sound device itself (a desktop without a sound server), while the server is still tried: one
// that comes takes the sound over. A server that was lost only a moment ago is waited for
// that long first, so that one that restarts is not kept off its own card.
//
// Whatever cannot be read, a missing file, or none chosen plays the program's own alarm sound.
// After the alarm nothing of the sound is kept.
class SoundPlayer : public QObject, public AlarmSound
{
    Q_OBJECT
public:
    struct Timing
    {
        // How soon a lost or absent server is tried again.
        int retryWhileRingingMs = 100;
        int retryWhileArmedMs = 2000;
        // Opens the stream corked when armed, so that the alarm only uncorks it: on PipeWire
        // a new stream waits for WirePlumber to link it, 25-90 ms, where uncorking takes 10.
        bool holdStreamReady = true;
        // How long a server that went away is waited for before the device plays.
        int deviceAfterServerLostMs = 2000;
    };

    explicit SoundPlayer(std::unique_ptr<SoundOutput> output, QObject *parent = nullptr);
    SoundPlayer(std::unique_ptr<SoundOutput> output, Timing timing, QObject *parent = nullptr);
    // `device`: the sound device, played on where no server answers; may be null.
    SoundPlayer(std::unique_ptr<SoundOutput> output, std::unique_ptr<SoundOutput> device,
                Timing timing, QObject *parent = nullptr);
    ~SoundPlayer() override;

    // The alarm is armed with this sound: decodes it in the background and reaches the
    // server, so that playing it later starts at once. Returns at once.
    void prepare(const QString &path) override;
    // Plays the file (or the default sound) once, or until stop(). Returns at once.
    void play(const QString &path, bool loop) override;
    // Silent at once; the sound is let go and the server too, until the next prepare().
    void stop() override;
    bool canPlay() override;
    QStringList otherPatterns() const override;

    // A sound was asked for and has neither been stopped nor played to its end (it may be
    // waiting for its decoding or for the sound server).
    bool isPlaying() const { return m_ringing; }
    // A stream plays now.
    bool isSounding() const;
    // The stream plays on the sound device, not through the server.
    bool isOnDevice() const { return m_onDevice; }
    // What plays or was last played: the chosen file, or defaultSound().
    QString currentSource() const;
    // The prepared sound, for those who check what preparing did.
    std::shared_ptr<const Sound> prepared() const { return m_prepared; }
    SoundOutput &output() { return *m_output; }

    static QString defaultSound();
    // Decodes a file (or the built-in sound) for the output; runs on any thread.
    static std::shared_ptr<Sound> decode(const QString &path);

private:
    struct Stamp
    {
        bool readable = false;
        qint64 size = -1;
        QDateTime modified;
    };
    static Stamp stampOf(const QString &path);
    static bool matches(const Sound &sound, const QString &path, const Stamp &stamp);

    void load(const QString &path, const Stamp &stamp, bool playWhenReady);
    void loaded(const std::shared_ptr<const Sound> &sound, quint64 generation);
    void begin(std::shared_ptr<const Sound> sound);
    std::shared_ptr<const Sound> defaultSoundData();
    void wantServer();
    void serverChanged(bool up);
    void openStream();
    void deviceChanged(bool up);
    // Plays on the device when the server has been silent long enough.
    void fallBackToDevice();
    void openOnDevice();
    void leaveDevice();
    void streamEnded();
    void streamFailed();
    void preroll();
    void retryLater();
    void halt();

    std::unique_ptr<SoundOutput> m_output;
    std::unique_ptr<SoundOutput> m_device;
    Timing m_timing;
    std::shared_ptr<const Sound> m_prepared;
    std::shared_ptr<const Sound> m_default;
    std::shared_ptr<const Sound> m_current;
    QString m_source;
    // The stream's source; corked ahead of the alarm while m_ringing is false.
    std::shared_ptr<SoundRing> m_ring;
    // Bumped by every load and every stop, so that a decoding that finishes late is ignored.
    quint64 m_generation = 0;
    QString m_loadingPath;
    Stamp m_loadingStamp;
    bool m_playWhenLoaded = false;

    // Armed or ringing: the server is wanted.
    bool m_wanted = false;
    bool m_ringing = false;
    bool m_loop = false;
    bool m_sounding = false;
    bool m_warned = false;
    bool m_warnedDevice = false;
    QTimer m_retryTimer;
    // The server was up, and since when it is gone; the device waits for one gone lately.
    bool m_serverWasUp = false;
    QElapsedTimer m_serverLost;
    QTimer m_deviceTimer;
    bool m_onDevice = false;
};
