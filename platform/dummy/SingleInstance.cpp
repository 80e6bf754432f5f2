#include "SingleInstance.h"

// No rendezvous is known here: every start runs as the only copy.
SingleInstance::SingleInstance(QString folder) : m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryLock()
{
    return true;
}

bool SingleInstance::askRunningCopyToShow(int)
{
    return false;
}

bool SingleInstance::listen(QObject *, std::function<void()>)
{
    return false;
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
