#pragma once

#include "DesktopTray.h"
#include "StatusNotifierHost.h"
#include "ToolkitTrayIcon.h"
#include "XEmbedTray.h"

#include <QGuiApplication>
#include <QIcon>

#include <memory>

// The tray on a Linux desktop, in two protocols: a StatusNotifierItem host (followed for the
// program's whole life) is preferred; without one, the toolkit's own icon docks into an
// XEmbed tray. Whichever host comes or goes, the icon moves with it.
class LinuxDesktopTray : public DesktopTray
{
    Q_OBJECT
public:
    enum class Protocol
    {
        None,
        StatusNotifierItem,
        XEmbed
    };
    Q_ENUM(Protocol)

    // host: the StatusNotifierItem side; xembedTray: whether an XEmbed tray is there; by
    // default the session bus's and the X server's. popupMenus: whether the program can pop
    // up a menu while its window is hidden, which a Wayland compositor would show as an
    // ordinary window of its own.
    explicit LinuxDesktopTray(std::unique_ptr<StatusNotifierHost> host = nullptr,
                              std::unique_ptr<XEmbedTray> xembedTray = nullptr,
                              bool popupMenus = QGuiApplication::platformName() !=
                                                QLatin1String("wayland"));

    void showIcon() override;
    bool available() const override { return m_protocol != Protocol::None; }
    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setMenuProvider(MenuProvider provider) override;
    void menuChanged() override;
    void setNeedsAttention(bool needsAttention) override;

    // The protocol the icon is shown through right now; None until it is shown.
    Protocol protocol() const { return m_protocol; }
    // Looks at both trays again; the icon moves to the protocol now on offer.
    void updateProtocol();

private:
    void settleProtocol();
    void hostGesture(DesktopTray::Gesture gesture, QPoint pos);

    std::unique_ptr<StatusNotifierHost> m_host;
    std::unique_ptr<XEmbedTray> m_xembedTray;
    ToolkitTrayIcon m_xembedIcon{"XEmbed tray"};
    bool m_popupMenus;
    bool m_shown = false;
    Protocol m_protocol = Protocol::None;
};
