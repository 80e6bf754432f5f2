/*
 * Answers every call with a constant, so no lock, socket or folder is touched and processes never
 * learn of each other. The folder given to the constructor is kept but not read here.
 */
#include "SingleInstance.h"

// No rendezvous is known here: every start runs as the only copy.
SingleInstance::SingleInstance(QString folder) : m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::hasPrivateFolder() const
{
    // False would mean that no copy may start.
    return true;
}

QString SingleInstance::noPrivateFolderText()
{
    return QString();
}

bool SingleInstance::tryLock()
{
    return true;
}

bool SingleInstance::askRunningCopyToShow(const ActivationRight &, int)
{
    // Returns at once: the wait time has no effect.
    return false;
}

bool SingleInstance::listen(QObject *, std::function<void(const ActivationRight &)>)
{
    return false;
}

QByteArray SingleInstance::showRequest(const ActivationRight &)
{
    return QByteArray();
}

std::optional<ActivationRight> SingleInstance::parseShowRequest(const QByteArray &, bool)
{
    return std::nullopt;
}

QString SingleInstance::lockPath() const
{
    return QString();
}

QString SingleInstance::socketPath() const
{
    return QString();
}

QString SingleInstance::runtimeFolder()
{
    return QString();
}
