/*
 * Keeps one sound ready and plays it on one of two outputs, steered by m_state. prepare() has the
 * file decoded on a worker thread and asks for the server; loaded() and serverChanged() then both
 * lead to preroll(), which opens a corked stream once the two are done. play() finds the sound
 * that matches the file and hands it to begin(), which lets that stream go, opens a new one, or
 * leaves the state at WaitingForOutput for the retry timer and fallBackToDevice() to finish. Both
 * outputs share m_ring, so it is dropped before the sound moves from one to the other.
 */
#include "SoundPlayer.h"

#include "Logging.h"
#include "SoundDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

SoundPlayer::SoundPlayer(std::unique_ptr<SoundOutput> output, QObject *parent)
    : SoundPlayer(std::move(output), Timing(), parent)
{
}

SoundPlayer::SoundPlayer(std::unique_ptr<SoundOutput> output, Timing timing, QObject *parent)
    : SoundPlayer(std::move(output), nullptr, timing, parent)
{
}

SoundPlayer::SoundPlayer(std::unique_ptr<SoundOutput> output, std::unique_ptr<SoundOutput> device,
                         Timing timing, QObject *parent)
    : QObject(parent), m_output(std::move(output)), m_device(std::move(device)), m_timing(timing)
{
    m_retryTimer.setSingleShot(true);
    // One timer serves both outputs. A server that is down is asked again, one that is up without
    // a stream gets a new open, and the device has its turn last; fallBackToDevice() returns by
    // itself when the server is up or the sound already plays.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Off)
            return;
        if (!m_output->isServerUp())
            m_output->connectToServer();
        else if (isRinging() && m_current && !m_output->isOpen())
            openStream();
        fallBackToDevice();
    });
    m_deviceTimer.setSingleShot(true);
    connect(&m_deviceTimer, &QTimer::timeout, this, &SoundPlayer::fallBackToDevice);
    connect(m_output.get(), &SoundOutput::serverChanged, this, &SoundPlayer::serverChanged);
    connect(m_output.get(), &SoundOutput::streamEnded, this, &SoundPlayer::streamEnded);
    connect(m_output.get(), &SoundOutput::streamFailed, this, &SoundPlayer::streamFailed);
    if (m_device) {
        connect(m_device.get(), &SoundOutput::serverChanged, this, &SoundPlayer::deviceChanged);
        // The device's streams report to the same handlers as the server's: what follows depends
        // on the state, not on which output sent the signal.
        connect(m_device.get(), &SoundOutput::streamEnded, this, &SoundPlayer::streamEnded);
        connect(m_device.get(), &SoundOutput::streamFailed, this, &SoundPlayer::streamFailed);
    }
}

void SoundPlayer::enter(State next)
{
    if (next == m_state)
        return;
    qCDebug(lcSound) << "player:" << m_state << "->" << next;
    m_state = next;
}

bool SoundPlayer::isRinging() const
{
    switch (m_state) {
    case State::Off:
    case State::Armed:
        return false;
    case State::WaitingForSound:
    case State::WaitingForOutput:
    case State::OnServer:
    case State::OnDevice:
        break;
    }
    return true;
}

void SoundPlayer::streamEnded()
{
    m_ring.reset();
    if (isRinging() && !m_loop) {
        qCDebug(lcSound) << "played to its end:" << currentSource();
        enter(State::Armed);
    } else if (m_state == State::OnServer || m_state == State::OnDevice) {
        enter(State::WaitingForOutput);
    }
}

// While ringing, the next attempt comes after the short retry interval. While only armed, it was
// the corked stream that failed, and preroll() opens it again if the server is still up.
void SoundPlayer::streamFailed()
{
    m_ring.reset();
    if (m_state == State::OnServer || m_state == State::OnDevice)
        enter(State::WaitingForOutput);
    if (isRinging())
        retryLater();
    else
        preroll();
}

SoundPlayer::~SoundPlayer()
{
    halt();
    m_output->disconnectFromServer();
    if (m_device)
        m_device->disconnectFromServer();
}

QString SoundPlayer::defaultSound()
{
    return QStringLiteral(":/sounds/alarm.wav");
}

// Uses no member, so that it can run on the worker thread. A failure comes back as a Sound with
// only source and error set; load() adds the file's size and time afterwards.
std::shared_ptr<Sound> SoundPlayer::decode(const QString &path)
{
    SoundDecoder::Result decoded;
    // The built-in sound lies in Qt's resources, where a path starting with a colon means
    // something only to Qt's own file classes, so its bytes are read here and handed over.
    if (path == defaultSound()) {
        QFile file(path);
        decoded = SoundDecoder::decodeBytes(file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                           : QByteArray());
    } else {
        decoded = SoundDecoder::decodeFile(path);
    }
    auto sound = std::make_shared<Sound>();
    sound->source = path;
    if (!decoded.ok()) {
        sound->error = decoded.error;
        return sound;
    }
    if (decoded.cut)
        qCWarning(lcSound) << path << "is longer than"
                           << SoundDecoder::DefaultMaxBytes / (1024 * 1024)
                           << "MB of audio; only its beginning plays";
    qCDebug(lcSound) << "decoded" << path << decoded.frames() << "frames," << decoded.channels
                     << "channels at" << decoded.sampleRate << "Hz";
    // This may change the rate and the number of channels, so the format is taken from the result
    // only afterwards.
    SoundDecoder::fitForOutput(decoded);
    sound->format = {decoded.sampleRate, decoded.channels};
    sound->samples = std::move(decoded.samples);
    return sound;
}

SoundPlayer::Stamp SoundPlayer::stampOf(const QString &path)
{
    const QFileInfo info(path);
    Stamp stamp;
    stamp.readable = !path.isEmpty() && info.isFile() && info.isReadable();
    if (stamp.readable) {
        stamp.size = info.size();
        stamp.modified = info.lastModified();
    }
    return stamp;
}

bool SoundPlayer::sameFile(const QString &path, qint64 size, const QDateTime &modified,
                           const QString &otherPath, const Stamp &stamp)
{
    return path == otherPath && size == stamp.size && modified == stamp.modified;
}

bool SoundPlayer::matches(const Sound &sound, const QString &path, const Stamp &stamp)
{
    return sameFile(sound.source, sound.size, sound.modified, path, stamp);
}

bool SoundPlayer::isLoading(const QString &path, const Stamp &stamp) const
{
    return m_loading &&
           sameFile(m_loading->path, m_loading->stamp.size, m_loading->stamp.modified, path, stamp);
}

void SoundPlayer::warnPlaysDefault(const QString &path, const QString &error)
{
    qCWarning(lcSound).noquote() << QStringLiteral(
                                        "%1 cannot be played (%2); the default sound plays instead")
                                        .arg(path, error);
}

void SoundPlayer::prepare(const QString &path)
{
    if (m_state == State::Off)
        enter(State::Armed);
    wantServer();
    // A play waiting for its decoding keeps it.
    if (m_state == State::WaitingForSound)
        return;
    const Stamp stamp = stampOf(path);
    if (!stamp.readable) {
        if (!path.isEmpty())
            qCWarning(lcSound) << path << "cannot be read; the default sound will play";
        m_prepared.reset();
        preroll();
        return;
    }
    // A decoding that failed matches as well: a broken file is not decoded again until its size or
    // time changes, and preroll() takes the default sound for it.
    if (m_prepared && matches(*m_prepared, path, stamp)) {
        preroll();
        return;
    }
    if (isLoading(path, stamp))
        return;
    load(path, stamp);
}

void SoundPlayer::load(const QString &path, const Stamp &stamp)
{
    // The handler below captures this number. If a second load raises m_generation from 3 to 4,
    // the result that carries 3 is dropped in loaded().
    const quint64 generation = ++m_generation;
    // The sound it replaces goes first: never two large sounds at once.
    if (m_ring && !isRinging()) {
        m_output->stop();
        m_ring.reset();
    }
    m_prepared.reset();
    m_loading = Loading{path, stamp};

    // Decoding runs on a worker thread: a large file never holds up the clock's tick.
    using Result = std::shared_ptr<const Sound>;
    // A QPromise cannot be copied; the shared pointer lets the task own it after this method has
    // returned.
    auto promise = std::make_shared<QPromise<Result>>();
    auto *watcher = new QFutureWatcher<Result>(this);
    // Connected before setFuture(), so that a decoding that ends quickly is not missed. With this
    // object as the context the handler runs on the player's thread, where members can change
    // without a lock.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            loaded(watcher->result(), generation);
    });
    watcher->setFuture(promise->future());
    const qint64 size = stamp.size;
    const QDateTime modified = stamp.modified;
    QThreadPool::globalInstance()->start([promise, path, size, modified] {
        promise->start();
        std::shared_ptr<Sound> sound = decode(path);
        // The stamp comes from before the decoding: if the file's size or time changed meanwhile,
        // play() finds no match and decodes again.
        sound->size = size;
        sound->modified = modified;
        promise->addResult(Result(std::move(sound)));
        promise->finish();
    });
}

void SoundPlayer::loaded(const std::shared_ptr<const Sound> &sound, quint64 generation)
{
    if (generation != m_generation)
        return;
    // Cleared before anything else, since preroll() opens nothing while a file is loading.
    m_loading.reset();
    m_prepared = sound;
    const bool play = m_state == State::WaitingForSound;
    if (!sound->error.isEmpty()) {
        warnPlaysDefault(sound->source, sound->error);
        if (play)
            begin(defaultSoundData());
        else
            preroll();
    } else if (play) {
        begin(sound);
    } else {
        preroll();
    }
}

// Decoded once and kept until stop(). Later calls return the same pointer, which begin() needs to
// recognise the corked ring as holding this sound.
std::shared_ptr<const Sound> SoundPlayer::defaultSoundData()
{
    if (!m_default) {
        // Small enough to decode right here, from the program's resources.
        m_default = decode(defaultSound());
        if (!m_default->error.isEmpty())
            qCWarning(lcSound) << "the default sound cannot be decoded:" << m_default->error;
    }
    return m_default;
}

void SoundPlayer::play(const QString &path, bool loop)
{
    // What played before is not what comes now.
    m_current.reset();
    m_loop = loop;
    if (path.isEmpty()) {
        begin(defaultSoundData());
        return;
    }
    // The file may have changed since it was prepared: its size and time say so cheaply.
    const Stamp stamp = stampOf(path);
    if (!stamp.readable) {
        qCWarning(lcSound) << path << "cannot be read; the default sound plays instead";
        begin(defaultSoundData());
        return;
    }
    if (m_prepared && matches(*m_prepared, path, stamp)) {
        if (m_prepared->error.isEmpty()) {
            begin(m_prepared);
        } else {
            warnPlaysDefault(path, m_prepared->error);
            begin(defaultSoundData());
        }
        return;
    }
    if (isLoading(path, stamp)) {
        waitForSound();
        wantServer();
        return;
    }
    qCDebug(lcSound) << path << "is not prepared or has changed; decoding it now";
    // Asked for before the decoding starts, so that the two waits overlap.
    wantServer();
    waitForSound();
    load(path, stamp);
}

void SoundPlayer::waitForSound()
{
    // Whatever the device played for an earlier ringing is not what comes now.
    leaveDevice();
    enter(State::WaitingForSound);
}

void SoundPlayer::begin(std::shared_ptr<const Sound> sound)
{
    m_current = std::move(sound);
    // Kept apart from m_current, which stop() drops, so that currentSource() can still tell what
    // was played last.
    m_source = m_current->source;
    if (m_current->samples.empty()) {
        qCWarning(lcSound) << "nothing to play";
        enter(State::Armed);
        return;
    }
    // Filled and held back since the alarm was armed: it only has to be let go.
    if (m_ring && m_ring->sound() == m_current && m_output->isOpen()) {
        // preroll() made the ring a looping one. The real choice has to be in place before the
        // stream runs, or a short sound asked for once could start over.
        m_ring->setLoop(m_loop);
        m_output->resume();
        enter(State::OnServer);
        qCDebug(lcSound) << "playing" << m_current->source << (m_loop ? "in a loop" : "once");
        return;
    }
    leaveDevice();
    m_output->stop();
    m_ring.reset();
    enter(State::WaitingForOutput);
    if (m_output->isServerUp()) {
        openStream();
        return;
    }
    // An attempt under way says how it went; a failed one is warned of and tried again.
    wantServer();
    fallBackToDevice();
}

void SoundPlayer::wantServer()
{
    if (!m_output->isServerUp() && !m_output->isConnecting())
        m_output->connectToServer();
}

void SoundPlayer::serverChanged(bool up)
{
    if (up) {
        m_serverWasUp = true;
        m_warned = false;
        m_retryTimer.stop();
        // In WaitingForSound m_current is still null, so no stream is opened yet; begin() does
        // that when the decoding is done.
        if (isRinging() && m_current)
            openStream();
        else
            preroll();
        return;
    }
    // Only the step from up to down starts this clock. Failed attempts arrive here with false too
    // and must not keep pushing the device's turn away.
    if (std::exchange(m_serverWasUp, false))
        m_serverLost.start();
    // While the device plays, m_ring is the device's and has to stay.
    if (m_state != State::OnDevice) {
        if (m_state == State::OnServer)
            enter(State::WaitingForOutput);
        m_ring.reset();
    }
    if (m_state == State::Off)
        return;
    // One warning for each outage: the flag is cleared when the server comes up, and without it
    // the retries would log ten times a second.
    if (!std::exchange(m_warned, true))
        qCWarning(lcSound) << "no sound server;"
                           << (isRinging() ? "trying again while the alarm rings"
                                           : "trying again until the alarm");
    retryLater();
    fallBackToDevice();
}

void SoundPlayer::openStream()
{
    // A server that comes while the device plays takes the sound over.
    leaveDevice();
    // Made only after leaveDevice(), which drops m_ring. A new ring starts at the first frame, so
    // a sound taken over from the device begins again.
    m_ring = std::make_shared<SoundRing>(m_current, m_loop);
    if (!m_output->open(m_current->format, m_ring, false)) {
        m_ring.reset();
        retryLater();
        return;
    }
    enter(State::OnServer);
    qCDebug(lcSound) << "playing" << m_current->source << (m_loop ? "in a loop" : "once");
}

void SoundPlayer::fallBackToDevice()
{
    if (!m_device || m_state != State::WaitingForOutput || !m_current ||
        m_current->samples.empty() || m_output->isServerUp())
        return;
    // With 2000 ms allowed and the server lost 500 ms ago, the timer is set to the remaining 1500
    // ms and then calls this method again. If no server was ever up, the clock is invalid and the
    // device is tried at once.
    if (m_serverLost.isValid()) {
        const qint64 left = m_timing.deviceAfterServerLostMs - m_serverLost.elapsed();
        if (left > 0) {
            if (!m_deviceTimer.isActive())
                m_deviceTimer.start(int(left));
            return;
        }
    }
    if (m_device->isServerUp())
        openOnDevice();
    else if (!m_device->isConnecting())
        m_device->connectToServer();
}

void SoundPlayer::deviceChanged(bool up)
{
    if (!isRinging())
        return;
    if (up) {
        m_warnedDevice = false;
        fallBackToDevice();
        return;
    }
    if (!std::exchange(m_warnedDevice, true))
        qCWarning(lcSound) << "neither a sound server nor the sound device answers; trying both "
                              "again while the alarm rings";
    retryLater();
}

void SoundPlayer::openOnDevice()
{
    m_ring = std::make_shared<SoundRing>(m_current, m_loop);
    if (!m_device->open(m_current->format, m_ring, false)) {
        m_ring.reset();
        retryLater();
        return;
    }
    enter(State::OnDevice);
    qCWarning(lcSound) << "no sound server answers; playing" << m_current->source
                       << (m_loop ? "in a loop" : "once") << "on the sound device";
}

void SoundPlayer::leaveDevice()
{
    // Done in every state, so that a turn of the device still pending does not come after the
    // sound or the output has changed.
    m_deviceTimer.stop();
    if (m_state != State::OnDevice)
        return;
    m_device->stop();
    m_ring.reset();
    enter(State::WaitingForOutput);
    qCDebug(lcSound) << "the sound server is back; the sound leaves the sound device";
}

// Called whenever one part of the preparation is done, it checks for itself whether the others are
// too. It also holds back while a file is loading, so that the default sound is not corked in that
// file's place.
void SoundPlayer::preroll()
{
    if (!m_timing.holdStreamReady || m_state != State::Armed || !m_output->isServerUp() ||
        m_output->isOpen() || m_loading)
        return;
    const std::shared_ptr<const Sound> sound =
        m_prepared && m_prepared->error.isEmpty() ? m_prepared : defaultSoundData();
    if (sound->samples.empty())
        return;
    // Looping until play() says otherwise: only the first few milliseconds are read ahead.
    m_ring = std::make_shared<SoundRing>(sound, true);
    if (!m_output->open(sound->format, m_ring, true))
        m_ring.reset();
}

void SoundPlayer::retryLater()
{
    // A pending attempt is only brought forward. With 1500 ms left of the armed interval, a
    // ringing alarm restarts the timer at 100 ms; with 40 ms left it stays as it is.
    const int interval = isRinging() ? m_timing.retryWhileRingingMs : m_timing.retryWhileArmedMs;
    if (!m_retryTimer.isActive() || m_retryTimer.remainingTime() > interval)
        m_retryTimer.start(interval);
}

void SoundPlayer::halt()
{
    m_retryTimer.stop();
    m_deviceTimer.stop();
    m_output->stop();
    if (m_device)
        m_device->stop();
    m_ring.reset();
}

void SoundPlayer::stop()
{
    halt();
    // The alarm is over: until it is armed again nothing of the sound or the server is kept.
    enter(State::Off);
    ++m_generation;
    m_loading.reset();
    m_prepared.reset();
    m_default.reset();
    m_current.reset();
    // The state is Off by now, so a serverChanged(false) that comes from disconnecting starts no
    // retry.
    m_output->disconnectFromServer();
    if (m_device)
        m_device->disconnectFromServer();
}

bool SoundPlayer::canPlay()
{
    if (m_output->isServerUp() || m_output->probe())
        return true;
    if (m_device && (m_device->isServerUp() || m_device->probe()))
        return true;
    qCWarning(lcSound) << "neither a sound server nor the sound device answers; the alarm will "
                          "ring without sound until one does";
    return false;
}

QStringList SoundPlayer::otherPatterns() const
{
    return SoundDecoder::otherPatterns();
}

QString SoundPlayer::currentSource() const
{
    return m_source;
}

std::unique_ptr<AlarmSound> createAlarmSound()
{
    return std::make_unique<SoundPlayer>(createSoundOutput(), createSoundDevice(),
                                         SoundPlayer::Timing());
}
