#pragma once

#include "WindowActivation.h"

#include <QWidget>

// The window system as the test plays it: whether it gave the window the focus after a
// request (whatever the toolkit believes), and how often the window asked for attention.
class FakeWindowActivation : public WindowActivation
{
public:
    bool cameForward = false;
    int requests = 0;
    int looks = 0;
    int attentionRequests = 0;

    ActivationRight fromEnvironment() const override { return {}; }
    void bringForward(QWidget *window, const ActivationRight &) override
    {
        ++requests;
        window->raise();
        window->activateWindow();
    }
    bool cameForwardSinceRequest(QWidget *) const override
    {
        ++const_cast<FakeWindowActivation *>(this)->looks;
        return cameForward;
    }
    void demandAttention(QWidget *) override { ++attentionRequests; }
    void forgetIconicState(QWidget *) override {}
    bool reportsIconicState() const override { return false; }
};
