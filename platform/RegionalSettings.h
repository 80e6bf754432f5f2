#pragma once

#include "TimeFormat.h"

#include <QObject>

#include <memory>

// The user's regional settings as far as the program writes and reads times, and word of a
// change of them where the system announces one.
class RegionalSettings : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The time format the settings give now.
    virtual TimeFormat timeFormat() const = 0;

Q_SIGNALS:
    // The user changed the settings; timeFormat() gives the new format.
    void changed();
};

std::unique_ptr<RegionalSettings> createRegionalSettings(QObject *parent = nullptr);
