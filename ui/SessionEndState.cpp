/*
 * Keeps track of whether the settings are already saved when the program is told to quit, so that
 * quit() saves only if nothing has done so. A successful saved() leads from Running to
 * SavedForSession, and logoutCancelled() leads back; quit() and closed() lead to Closing, which no
 * method here leaves.
 */
#include "SessionEndState.h"

#include "Logging.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Watched by an object of its own: a filter on the application sees every event of every
// object.
class QuitWatch : public QObject
{
public:
    QuitWatch(QObject *parent, std::function<void()> quitting)
        : QObject(parent), m_quitting(std::move(quitting))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            m_quitting();
        // Never swallows the event: the quit itself goes on.
        return false;
    }

private:
    std::function<void()> m_quitting;
};

} // namespace

void SessionEndState::saved(bool saved)
{
    if (saved && m_state == State::Running)
        m_state = State::SavedForSession;
}

void SessionEndState::logoutCancelled()
{
    if (m_state == State::SavedForSession)
        m_state = State::Running;
}

SessionEndState::Quit SessionEndState::quit(const std::function<void()> &saveNow)
{
    switch (m_state) {
    case State::Closing:
        // A second quit also ends here, since the first one set Closing, so saveNow() is not run
        // twice.
        return Quit::Own;
    case State::SavedForSession:
        qCDebug(lcSession) << "the session manager ends the program after its save request";
        m_state = State::Closing;
        return Quit::AfterSaveRequest;
    case State::Running:
        break;
    }
    qCDebug(lcSession) << "the session manager ends the program without asking first";
    saveNow();
    m_state = State::Closing;
    return Quit::WithoutSaveRequest;
}

void SessionEndState::closed()
{
    m_state = State::Closing;
}

void SessionEndState::watchQuits(QObject *owner, std::function<void()> quitting)
{
    // The watch is the owner's child: when the owner is destroyed, the filter goes with it.
    QCoreApplication::instance()->installEventFilter(new QuitWatch(owner, std::move(quitting)));
}
