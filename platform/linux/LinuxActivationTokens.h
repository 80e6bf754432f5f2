#pragma once

#include <QByteArray>

// The kinds of token an ActivationRight holds on Linux, named as the single-instance socket
// carries them: the startup notification id of X11 (DESKTOP_STARTUP_ID) and the activation
// token of Wayland (XDG_ACTIVATION_TOKEN).
struct LinuxActivationTokens
{
    static inline const QByteArray StartupId = QByteArrayLiteral("startup-id");
    static inline const QByteArray ActivationToken = QByteArrayLiteral("activation-token");
};
