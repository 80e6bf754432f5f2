#pragma once

#include "DesktopTray.h"

#include <QString>

#include <utility>

// A tray the test plays: there or not, what the icon told it, whether the icon was put into
// it, and its gestures sent by hand through the menu provider.
class FakeDesktopTray : public DesktopTray
{
public:
    bool present = false;
    bool shown = false;
    QString tip;
    MenuProvider provider;
    int menuChanges = 0;
    bool attention = false;

    void showIcon() override { shown = true; }
    bool available() const override { return shown && present; }
    void setIcon(const QIcon &) override {}
    void setToolTip(const QString &text) override { tip = text; }
    void setMenuProvider(MenuProvider p) override { provider = std::move(p); }
    void menuChanged() override { ++menuChanges; }
    void setNeedsAttention(bool a) override { attention = a; }

    void setPresent(bool p)
    {
        const bool was = available();
        present = p;
        if (available() != was)
            Q_EMIT availableChanged(available());
    }
};
