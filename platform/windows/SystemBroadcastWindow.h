#pragma once

#include <QObject>
#include <QString>

// A window that is never shown, so that the program hears what Windows tells every top-level
// window (a message-only window hears none of it): a change of settings and a change of the
// clock or the time zone. The news arrives through the event loop, never from inside the
// sender's call.
class SystemBroadcastWindow : public QObject
{
    Q_OBJECT
public:
    explicit SystemBroadcastWindow(QObject *parent = nullptr);
    ~SystemBroadcastWindow() override;

    // Whether the window exists; without it nothing is heard.
    bool isListening() const { return m_window != nullptr; }
    // The window's handle (an HWND), for whoever wants to send it a message.
    void *handle() const { return m_window; }

Q_SIGNALS:
    // WM_SETTINGCHANGE: area names what changed ("intl" for the regional settings), empty when
    // the sender named nothing.
    void settingChanged(const QString &area);
    // WM_TIMECHANGE: the clock was set, or the time zone changed.
    void timeChanged();

private:
    friend struct SystemBroadcastWindowProc;
    void *m_window = nullptr;
};
