#include "ApplicationError.h"

QString applicationErrorText(const QString &className, const QString &moduleName,
                             const QString &message)
{
    // The runtime's box names the code address of the failure; a C++ exception carries none.
    QString text =
        QStringLiteral("Exception %1 in module %2 at 00000000.\n").arg(className, moduleName);
    text += message;
    // Not the standard error box's rule (AlarmTexts::withFullStop): the runtime's box adds
    // its full stop unless the message already ends in one, also after a "!" or a ")".
    if (!message.endsWith(u'.'))
        text += u'.';
    return text;
}
