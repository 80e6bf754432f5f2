#include "ApplicationError.h"

QString applicationErrorText(const QString &className, const QString &moduleName, quintptr address,
                             const QString &message)
{
    const QString hex = QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
    QString text =
        QStringLiteral("Exception %1 in module %2 at %3.\n").arg(className, moduleName, hex);
    text += message;
    if (!message.endsWith(u'.'))
        text += u'.';
    return text;
}
