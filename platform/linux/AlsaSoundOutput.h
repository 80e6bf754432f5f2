#pragma once

#include "SoundOutput.h"

#include <QByteArray>

#include <memory>
#include <vector>

// The sound device through ALSA (libasound), for a desktop that runs no sound server: the
// lightweight set-ups that play through ALSA alone. On a desktop with a server, ALSA's
// "default" device leads back to that server, so the sound cannot come out twice.
//
// The device is opened only to play and let go after: a device held while the alarm waits
// would keep every other program off a card that has no mixing of its own. Its "server" is
// the device being there: connecting opens and closes it once, on a thread of its own, as
// every call that may wait on the device does (the ALSA plugin of a sound server that hangs
// waits for it), so that the GUI thread never waits.
class AlsaSoundOutput : public SoundOutput
{
    Q_OBJECT
public:
    // An ALSA device name; "default" is what the user's and the system's ALSA configuration
    // make of it (a .asoundrc among them).
    explicit AlsaSoundOutput(QByteArray device = QByteArrayLiteral("default"));
    ~AlsaSoundOutput() override;

    void connectToServer() override;
    void disconnectFromServer() override;
    bool isServerUp() const override { return m_up; }
    bool isConnecting() const override { return m_checking; }
    bool open(SoundFormat format, std::shared_ptr<SoundSource> source, bool corked) override;
    void resume() override;
    void stop() override;
    bool isOpen() const override { return m_stream != nullptr; }
    bool probe() override;

    // What the device's threads share with this object, and one playing stream.
    struct Link;
    struct Stream;

private:
    void checked(quint64 generation, bool up, const QString &why);
    void startedStream(quint64 generation);
    void streamDone(quint64 generation, bool failed, const QString &why);

    const QByteArray m_device;
    std::shared_ptr<Link> m_link;
    std::shared_ptr<Stream> m_stream;
    // Streams whose thread may still be letting the device go.
    std::vector<std::shared_ptr<Stream>> m_stopped;
    quint64 m_generation = 0;
    bool m_up = false;
    bool m_checking = false;
};
