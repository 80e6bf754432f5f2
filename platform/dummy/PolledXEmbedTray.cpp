#include "XEmbedTray.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Without a way to hear of the tray, the toolkit is asked now and then.
class PolledXEmbedTray : public XEmbedTray
{
public:
    PolledXEmbedTray() : m_present(QSystemTrayIcon::isSystemTrayAvailable())
    {
        m_poll.setInterval(2000);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            const bool present = QSystemTrayIcon::isSystemTrayAvailable();
            if (present == m_present)
                return;
            m_present = present;
            Q_EMIT presentChanged(present);
        });
        m_poll.start();
    }
    bool present() const override { return m_present; }

private:
    bool m_present;
    QTimer m_poll;
};

} // namespace

std::unique_ptr<XEmbedTray> createXEmbedTray()
{
    return std::make_unique<PolledXEmbedTray>();
}
