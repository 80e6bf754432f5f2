#pragma once

#include "SingleInstance.h"

#include <QStringList>

// One copy per user the way Windows programs do it: the running copy's main window, found
// by its title (one for each state of the alarm), is the rendezvous. A second start brings
// that window forward itself, unless it is hidden in the tray or disabled behind a box.
class WindowTitleSingleInstance : public SingleInstance
{
public:
    explicit WindowTitleSingleInstance(QStringList titles);

    bool hasPrivateFolder() const override { return true; }
    QString noPrivateFolderText() const override { return QString(); }
    bool tryLock() override;
    bool askRunningCopyToShow(const ActivationRight &right, int waitMs) override;
    bool listen(QObject *parent, std::function<void(const ActivationRight &)> show) override;

private:
    QStringList m_titles;
};
