#pragma once

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

// How the alarm sounded before it was decoded into memory, kept here only to be measured
// beside the new way: a QMediaPlayer (GStreamer) created at play time, and a fresh one for
// every round of a loop, since QMediaPlayer's own looping fell silent on PulseAudio.
class LegacyPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LegacyPlayer() override { stop(); }

    void play(const QUrl &source, bool loop)
    {
        stop();
        m_output = new QAudioOutput(this);
        m_player = new QMediaPlayer(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
                [this, source, loop](QMediaPlayer::MediaStatus status) {
                    if (status == QMediaPlayer::EndOfMedia && loop)
                        play(source, loop);
                });
        m_player->setSource(source);
        m_player->play();
    }

    void stop()
    {
        if (m_player) {
            m_player->disconnect(this);
            m_player->stop();
            m_player->deleteLater();
        }
        if (m_output)
            m_output->deleteLater();
        m_player = nullptr;
        m_output = nullptr;
    }

private:
    QPointer<QMediaPlayer> m_player;
    QPointer<QAudioOutput> m_output;
};
