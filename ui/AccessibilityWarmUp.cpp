/*
 * Asks once whether accessibility is active and drops the answer.
 */
#include "AccessibilityWarmUp.h"

#include <QAccessible>

namespace AccessibilityWarmUp {

void start()
{
    QAccessible::isActive();
}

} // namespace AccessibilityWarmUp
