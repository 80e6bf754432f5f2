#pragma once

#include "WindowActivation.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

// One copy of the program per user: a second start asks the running copy to come forward,
// and ends.
//
// tryLock() and askRunningCopyToShow() need no application object, so a second start ends
// without loading the widget toolkit.
class SingleInstance
{
public:
    virtual ~SingleInstance() = default;

    // False when no private place for the rendezvous could be had: then no copy can tell
    // whether another runs, and none may start (noPrivateFolderText() says why).
    virtual bool hasPrivateFolder() const = 0;
    virtual QString noPrivateFolderText() const = 0;

    // True when this is the only copy; it stays so until this object goes away.
    virtual bool tryLock() = 0;
    // Sends the running copy the request to come forward, with this start's right to take
    // the focus. Waits a little for a copy that is still starting; false when no copy answered.
    virtual bool askRunningCopyToShow(const ActivationRight &right, int waitMs = 3000) = 0;
    // In the running copy: calls show for each request from a copy of the same user, with the
    // right that came along, for as long as parent lives. False when no request can come.
    virtual bool listen(QObject *parent, std::function<void(const ActivationRight &)> show) = 0;
};

std::unique_ptr<SingleInstance> createSingleInstance();
