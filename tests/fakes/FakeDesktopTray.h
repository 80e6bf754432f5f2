#pragma once

#include "DesktopTray.h"

#include <QString>

#include <utility>

// A StatusNotifierItem host the test plays: present or not, what the icon told it, and its
// gestures sent by hand through the menu provider.
class FakeDesktopTray : public DesktopTray
{
public:
    bool present = false;
    QString tip;
    MenuProvider provider;
    int menuChanges = 0;
    bool attention = false;

    bool hostPresent() const override { return present; }
    void setIcon(const QIcon &) override {}
    void setToolTip(const QString &text) override { tip = text; }
    void setMenuProvider(MenuProvider p) override { provider = std::move(p); }
    void menuChanged() override { ++menuChanges; }
    void setNeedsAttention(bool a) override { attention = a; }

    void setPresent(bool p)
    {
        present = p;
        Q_EMIT hostPresentChanged(p);
    }
};
