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
#include <optional>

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
        // a new stream waits for WirePlumber to link it, which takes longer than uncorking
        // (bench_sound fresh measures both).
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

    // What the player does. Every change goes through enter(); what moves between them:
    //
    //   Off              --prepare-->                      Armed
    //   any              --play, file not yet decoded-->   WaitingForSound
    //   any              --play, sound at hand-->          begin():
    //   WaitingForSound  --decoded-->                      begin():
    //       OnServer (the stream held ready let go, or one opened), WaitingForOutput (neither
    //       the server nor the device plays yet), or Armed (nothing at all to play)
    //   WaitingForOutput --the server comes, a retry-->    OnServer
    //   WaitingForOutput --no server for a while-->        OnDevice
    //   OnDevice         --the server comes-->             OnServer (WaitingForOutput if its
    //                                                      stream does not open)
    //   OnServer         --the server is lost-->           WaitingForOutput
    //   OnServer, OnDevice --the stream fails-->           WaitingForOutput
    //   any ringing      --played to its end, once-->      Armed
    //   any              --stop-->                         Off
    enum class State
    {
        // Nothing wanted: no server, no device, nothing of the sound kept.
        Off,
        // The alarm waits: the server is reached, the sound decoded and, on a server, held
        // ready in a corked stream.
        Armed,
        // Ringing, while the sound is still being decoded.
        WaitingForSound,
        // Ringing, with neither the server nor the device playing yet; both are tried again.
        WaitingForOutput,
        // Ringing through the sound server.
        OnServer,
        // Ringing on the sound device, where no server answers.
        OnDevice,
    };
    Q_ENUM(State)
    State state() const { return m_state; }
    // A sound was asked for and has neither been stopped nor played to its end (it may be
    // waiting for its decoding or for the sound server).
    bool isPlaying() const { return isRinging(); }
    // What plays or was last played: the chosen file, or defaultSound().
    QString currentSource() const;
    // The prepared sound, for those who check what preparing did.
    std::shared_ptr<const Sound> prepared() const { return m_prepared; }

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
    // The one test of "the same file": the same path, size and modification time.
    static bool sameFile(const QString &path, qint64 size, const QDateTime &modified,
                         const QString &otherPath, const Stamp &stamp);
    // `sound` was decoded from the file as it is now.
    static bool matches(const Sound &sound, const QString &path, const Stamp &stamp);
    // The file as it is now is the one being decoded.
    bool isLoading(const QString &path, const Stamp &stamp) const;
    static void warnPlaysDefault(const QString &path, const QString &error);

    void enter(State next);
    bool isRinging() const;
    // Ringing waits for the decoding of the file being loaded.
    void waitForSound();
    void load(const QString &path, const Stamp &stamp);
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
    // The stream's source; corked ahead of the alarm while Armed.
    std::shared_ptr<SoundRing> m_ring;
    // Bumped by every load and every stop, so that a decoding that finishes late is ignored.
    quint64 m_generation = 0;
    // The file being decoded.
    struct Loading
    {
        QString path;
        Stamp stamp;
    };
    std::optional<Loading> m_loading;

    State m_state = State::Off;
    // What the ringing was asked for: once, or in a loop until stopped.
    bool m_loop = false;
    bool m_warned = false;
    bool m_warnedDevice = false;
    QTimer m_retryTimer;
    // The server was up, and since when it is gone; the device waits for one gone lately.
    bool m_serverWasUp = false;
    QElapsedTimer m_serverLost;
    QTimer m_deviceTimer;
};
