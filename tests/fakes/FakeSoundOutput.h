#pragma once

#include "SoundOutput.h"

#include <QElapsedTimer>
#include <QTimer>

#include <vector>

// A sound server (or device) the test plays: reachable or not, hung, lost at will. It records what
// the player asked of it and when.
class FakeSoundOutput : public SoundOutput
{
public:
    bool reachable = true;
    // Attempts neither succeed nor fail (a server that is stopped).
    bool hung = false;
    std::vector<qint64> attemptsMs;
    int opens = 0;
    int resumes = 0;
    int disconnects = 0;
    bool corked = false;
    SoundFormat format;
    std::shared_ptr<SoundSource> source;

    FakeSoundOutput() { m_clock.start(); }

    void connectToServer() override
    {
        if (m_up || m_connecting)
            return;
        attemptsMs.push_back(m_clock.elapsed());
        m_connecting = true;
        if (hung)
            return;
        QTimer::singleShot(0, this, [this] {
            if (!m_connecting)
                return;
            m_connecting = false;
            m_up = reachable;
            Q_EMIT serverChanged(m_up);
        });
    }
    void disconnectFromServer() override
    {
        ++disconnects;
        stop();
        m_up = m_connecting = false;
    }
    bool isServerUp() const override { return m_up; }
    bool isConnecting() const override { return m_connecting; }
    bool open(SoundFormat f, std::shared_ptr<SoundSource> s, bool c) override
    {
        if (!m_up)
            return false;
        ++opens;
        format = f;
        source = std::move(s);
        corked = c;
        return true;
    }
    void resume() override
    {
        ++resumes;
        corked = false;
    }
    void stop() override { source.reset(); }
    bool isOpen() const override { return source != nullptr; }
    int probes = 0;
    bool probe() override
    {
        ++probes;
        return reachable && !hung;
    }

    // The server dies: the stream goes with it.
    void lose()
    {
        m_up = false;
        source.reset();
        Q_EMIT serverChanged(false);
    }
    // A hung server goes on and answers the attempt that waited.
    void answer()
    {
        hung = false;
        m_connecting = false;
        m_up = reachable;
        Q_EMIT serverChanged(m_up);
    }
    void end() { source.reset(), Q_EMIT streamEnded(); }

private:
    bool m_up = false;
    bool m_connecting = false;
    QElapsedTimer m_clock;
};
