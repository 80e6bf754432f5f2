#include "SoundPlayer.h"

#include "Logging.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTemporaryFile>

#include <memory>

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer()
{
    stop();
}

QUrl SoundPlayer::defaultSound()
{
    // GStreamer cannot read Qt resources, so the built-in sound is copied out once per run
    // into a private temporary file that goes away with the program.
    static const std::unique_ptr<QTemporaryFile> copy(
        QTemporaryFile::createNativeFile(QStringLiteral(":/sounds/alarm.wav")));
    return copy ? QUrl::fromLocalFile(copy->fileName()) : QUrl();
}

void SoundPlayer::play(const QString &path, bool loop)
{
    stop();
    m_loop = loop;
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || !file.isReadable())
        start(defaultSound(), loop);
    else
        start(QUrl::fromLocalFile(file.absoluteFilePath()), loop);
}

void SoundPlayer::start(const QUrl &source, bool loop)
{
    // A new player for every alarm: one kept from the last alarm may hold a connection to an
    // audio server that has restarted since, and would stay silent.
    m_output = new QAudioOutput(this);
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &SoundPlayer::fallBack);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this, source, loop](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    fallBack();
                } else if (status == QMediaPlayer::EndOfMedia && loop) {
                    // Each round on a fresh player: QMediaPlayer's own looping rewinds the
                    // GStreamer pipeline, and on PulseAudio the sink then often falls silent
                    // after a round or two while the player still reports playing.
                    stop();
                    start(source, loop);
                }
            });
    m_player->setSource(source);
    m_player->play();
    Q_EMIT sourceChanged(source);
}

void SoundPlayer::fallBack()
{
    if (!m_player || m_player->source() == defaultSound())
        return;
    qCWarning(lcSound) << "cannot play" << m_player->source().toString() << ":"
                       << m_player->errorString() << "- playing the built-in alarm sound instead";
    const bool loop = m_loop;
    // Deleting the player from inside its own signal is not safe; stop() defers it.
    stop();
    start(defaultSound(), loop);
}

void SoundPlayer::stop()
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

bool SoundPlayer::isPlaying() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

QUrl SoundPlayer::currentSource() const
{
    return m_player ? m_player->source() : QUrl();
}
