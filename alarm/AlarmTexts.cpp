/*
 * Punctuates a message according to its last character.
 */
#include "AlarmTexts.h"

namespace AlarmTexts {

QString withFullStop(const QString &message)
{
    // Emptiness is tested first: back() needs a character.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace AlarmTexts
