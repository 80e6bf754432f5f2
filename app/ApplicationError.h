#pragma once

#include <QString>

// The text of the box shown when the window cannot be built at all, after which the program
// ends with exit code 1.
QString applicationErrorText(const QString &className, const QString &moduleName,
                             const QString &message);
