/*
 * Shapes menu texts and property maps for replies to the tray's host.
 */
#include "DBusMenuAdaptor.h"

QString DBusMenuAdaptor::menuLabel(const QString &text)
{
    QString label;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            // A doubled & is a literal one: "A && B" becomes "A & B", while "&Open" becomes
            // "_Open".
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else if (c == u'_') {
            // Doubled, so that the host does not take it for a mnemonic.
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

QVariantMap DBusMenuAdaptor::filtered(const QVariantMap &properties, const QStringList &names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap kept;
    // Names the item lacks are skipped, since D-Bus cannot carry an invalid value.
    for (const QString &name : names)
        if (properties.contains(name))
            kept.insert(name, properties.value(name));
    return kept;
}
