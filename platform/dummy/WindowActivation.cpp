/*
 * Raises and activates windows through the toolkit alone; the right passed in goes unused, and
 * none is read from the environment.
 */
#include "WindowActivation.h"

#include <QWidget>

namespace WindowActivation {

bool isAcceptableToken(const QByteArray &token)
{
    return !token.isEmpty() && token.size() <= MaxTokenLength;
}

ActivationRight fromEnvironment()
{
    return ActivationRight();
}

void bringForward(QWidget *window, const ActivationRight &)
{
    window->raise();
    window->activateWindow();
}

} // namespace WindowActivation
