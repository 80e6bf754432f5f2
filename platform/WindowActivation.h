#pragma once

#include <QApplication>
#include <QByteArray>
#include <QMap>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

// The right to take the focus that a desktop gives a program it starts. A second start has
// nothing to show, so it hands its right to the running copy, whose window then may come
// forward past focus-stealing prevention. What the right is made of is the port's business: one
// token per kind its window system knows, under the port's name for the kind; the rest of the
// program only passes it on whole.
class ActivationRight
{
public:
    // The longest token passed on; real ones are well under 200 bytes.
    static constexpr int MaxTokenLength = 512;

    QByteArray token(const QByteArray &kind) const { return m_tokens.value(kind); }
    // An empty token takes the kind away.
    void setToken(const QByteArray &kind, const QByteArray &token)
    {
        if (token.isEmpty())
            m_tokens.remove(kind);
        else
            m_tokens.insert(kind, token);
    }

    bool isEmpty() const { return m_tokens.isEmpty(); }
    bool operator==(const ActivationRight &) const = default;

    // Tokens are data from another process: only printable ASCII without blanks, of a sane
    // length, is ever used.
    static bool isAcceptableToken(const QByteArray &token)
    {
        return !token.isEmpty() && token.size() <= MaxTokenLength &&
               std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
    }

private:
    QMap<QByteArray, QByteArray> m_tokens;
};

// Brings the program's window forward with the right the desktop gave.
class WindowActivation
{
public:
    virtual ~WindowActivation() = default;

    // The right this process was started with; an unacceptable value counts as none.
    virtual ActivationRight fromEnvironment() const = 0;

    // Brings a window that is on screen to the front and gives it the focus, spending the
    // right where the window system takes one. Whether the desktop lets it is the desktop's
    // choice.
    virtual void bringForward(QWidget *window, const ActivationRight &right) = 0;

    // Whether the window has held the focus at any moment since the last bringForward(), or
    // holds it now. Where the window system tells it, its word counts, not the toolkit's:
    // after a refused activation the toolkit may count the window active while the focus is
    // another program's. Without a better source, the toolkit's word.
    virtual bool cameForwardSinceRequest(QWidget *) const
    {
        return QApplication::activeWindow() != nullptr;
    }

    // Marks the window as asking for the user's attention (urgent, a blinking taskbar entry),
    // also while the toolkit counts it active.
    virtual void demandAttention(QWidget *window) { QApplication::alert(window); }

    // A window hidden while minimized keeps the iconic hints it was minimized with. Un-minimizing
    // it while hidden maps it before the toolkit writes normal ones, and a window manager that
    // reads them at the map (mutter) iconifies it again at once. Called on the hidden window
    // before it is shown again: it then maps as a normal window.
    virtual void forgetIconicState(QWidget *window) = 0;

    // Whether the window system tells the program when its window becomes iconic; some never
    // do.
    virtual bool reportsIconicState() const = 0;
};

std::unique_ptr<WindowActivation> createWindowActivation();
