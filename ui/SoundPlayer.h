#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QAudioOutput>
#include <QMediaPlayer>

// Plays the alarm's WAV file in the background. QMediaPlayer (GStreamer) rather than
// QSoundEffect, which rejects float and WAVE_FORMAT_EXTENSIBLE files. When there is no sound,
// or it is missing or cannot be played, the program's own alarm sound plays instead, so an
// alarm is never silent for want of a file.
class SoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    void play(const QString &path, bool loop);
    void stop();

    bool isPlaying() const;
    // What is playing now: the chosen file, or the default sound.
    QUrl currentSource() const;
    static QUrl defaultSound();
    // The player of the sound now playing, for those who watch its progress.
    const QMediaPlayer *player() const { return m_player; }

Q_SIGNALS:
    // Playing has begun, or the source fell back to the default sound.
    void sourceChanged(const QUrl &source);

private:
    void start(const QUrl &source, bool loop);
    void fallBack();

    QPointer<QMediaPlayer> m_player;
    QPointer<QAudioOutput> m_output;
    bool m_loop = false;
};
