#pragma once

#include <QObject>

#include <memory>

// Whether an XEmbed tray (trayer, tint2, stalonetray, older panels) is there to dock the
// toolkit's own tray icon. It says when a tray comes or goes; nobody needs to look again
// every now and then.
class XEmbedTray : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool present() const = 0;

Q_SIGNALS:
    void presentChanged(bool present);
};

// The X server's XEmbed tray; where the window system has none, one that never comes.
std::unique_ptr<XEmbedTray> createXEmbedTray();
