#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QAudioDecoder;
class QAudioDevice;
class QAudioSink;
class QIODevice;

// Rings the alarm. The sound is decoded into memory ahead of time (when the alarm is armed)
// and, at the alarm second, written to a QAudioSink opened just then, in push mode: it is
// heard within a few milliseconds, and a looped sound wraps around in memory, so there is not
// one sample of silence between rounds.
//
// WAV files are read by WavDecoder; one in an encoding it does not know goes to Qt's own
// decoder (GStreamer) once, at preparation. Whatever cannot be read, a missing file, or none
// chosen plays the program's own alarm sound. A sound server that is not there, or restarts,
// is tried again every quarter of a second while the alarm rings. Nothing here runs while no
// alarm rings: no timer, no open sink.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    // What is kept of a decoded sound: its frames in a format the output takes.
    struct Sound
    {
        // The file path, or defaultSound().
        QString source;
        // The file as it was decoded; a change means decoding it again.
        qint64 size = -1;
        QDateTime modified;
        QAudioFormat format;
        QByteArray pcm;
        // Set when the file could not be decoded: why.
        QString error;
        // A well-formed WAV that only Qt's decoder may read.
        bool needsQtDecoder = false;
    };

    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // Decodes the file in the background, so that playing it later starts at once.
    void prepare(const QString &path);
    // Plays the file (or the default sound) once, or until stop(). Returns at once.
    void play(const QString &path, bool loop);
    void stop();

    // A sound was asked for and has neither been stopped nor played to its end (it may be
    // waiting for its decoding or for the sound server).
    bool isPlaying() const { return m_ringing; }
    // Samples are being written to an output now.
    bool isSounding() const;
    // What plays or was last played: the chosen file, or defaultSound().
    QString currentSource() const;
    // The prepared sound, for those who check what preparing did.
    std::shared_ptr<const Sound> prepared() const { return m_prepared; }

    static QString defaultSound();
    // Decodes WAV bytes into what a sink on `device` takes; runs on any thread.
    static std::shared_ptr<Sound> decode(QByteArray bytes, const QString &source,
                                         const QAudioDevice &device);

Q_SIGNALS:
    // The sound has started on an output (again, after the sound server came back).
    void sourceChanged(const QString &source);
    // A sound played once has ended.
    void finished();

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
    void decodeWithQt(const QString &path, const Stamp &stamp, quint64 generation);
    void playDefault(const QString &why);
    void begin(std::shared_ptr<const Sound> sound);
    void openSink();
    void closeSink();
    void feed();
    void sinkStateChanged();
    void retryLater();
    std::shared_ptr<const Sound> defaultSoundData();

    std::shared_ptr<const Sound> m_prepared;
    std::shared_ptr<const Sound> m_default;
    std::shared_ptr<const Sound> m_current;
    // Bumped by every load and every stop, so that a decoding that finishes late is ignored.
    quint64 m_generation = 0;
    QString m_loadingPath;
    Stamp m_loadingStamp;
    bool m_playWhenLoaded = false;
    QPointer<QAudioDecoder> m_qtDecoder;

    bool m_ringing = false;
    bool m_loop = false;
    QPointer<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
    qsizetype m_position = 0;
    // Once through the sound; silence is written after it until it has been heard.
    bool m_allWritten = false;
    QElapsedTimer m_sinceStart;
    QTimer m_feedTimer;
    QTimer m_retryTimer;
    bool m_retryWarned = false;
};
