#pragma once

#include <QObject>

#include <memory>

// Where the frames of a playing sound come from. read() runs on the output's own thread, never
// on the GUI thread, so that a GUI thread that stalls cannot run the stream dry.
class SoundSource
{
public:
    virtual ~SoundSource() = default;
    // Fills `to` with up to `frames` interleaved float frames and returns how many it gave;
    // fewer than asked means the sound has ended.
    virtual qint64 read(float *to, qint64 frames) = 0;
};

// Interleaved 32-bit float samples in [-1, 1].
struct SoundFormat
{
    int rate = 0;
    int channels = 0;
};

// The sound server, reached through its own client library. Nothing here blocks the calling
// thread, also when the server hangs: connecting and opening only start something, and the
// signals tell how it went. The caller decides when to connect and when to try again.
class SoundOutput : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts one attempt to reach the server, unless connected or already trying;
    // serverChanged() tells the outcome.
    virtual void connectToServer() = 0;
    // Drops the connection and any stream; no attempt goes on.
    virtual void disconnectFromServer() = 0;
    virtual bool isServerUp() const = 0;
    // An attempt is under way (the server may be slow or stopped).
    virtual bool isConnecting() const = 0;

    // Opens a stream for `format` that plays `source` until it ends or stop(). Returns false
    // when the server is not up. `corked`: filled but held back until resume(), so that it
    // sounds the moment it is resumed.
    virtual bool open(SoundFormat format, std::shared_ptr<SoundSource> source, bool corked) = 0;
    virtual void resume() = 0;
    // Silent at once; what the server holds of the stream is dropped.
    virtual void stop() = 0;
    // A stream is open (corked or not).
    virtual bool isOpen() const = 0;

    // Whether the server answers (or the device opens) right now, asked apart from any
    // connection and waiting a bounded time for the answer: for telling the user ahead of the
    // alarm, never on the way to a sound.
    virtual bool probe() = 0;

Q_SIGNALS:
    // Reached (true), or an attempt failed or the connection was lost (false). A lost
    // connection takes its stream with it.
    void serverChanged(bool up);
    // The stream's first samples went to the server uncorked.
    void streamStarted();
    // The source ended and the server has played what it had.
    void streamEnded();
    // The stream failed while the server stayed up (a sink that went away).
    void streamFailed();
};

// The sound server of the platform the program is built for.
std::unique_ptr<SoundOutput> createSoundOutput();
// The sound device itself, for a desktop where no server answers; its "server" is the device
// being there. Null where the platform plays only through its server.
std::unique_ptr<SoundOutput> createSoundDevice();
