/*
 * Registers replacement families for three Windows fonts in Qt's substitution table, which is
 * shared by the whole program.
 */
#include "FontSubstitutes.h"

#include <QFont>
#include <QStringList>

namespace FontSubstitutes {

void insert()
{
    // The initializer of a function's static runs at the first call only, so later calls enter
    // nothing again.
    static const bool done = [] {
        // Order is preference: Qt tries the families from the left.
        const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                  QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                                  QStringLiteral("Sans Serif")};
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
        QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
        QFont::insertSubstitutions(
            QStringLiteral("Verdana"),
            {QStringLiteral("DejaVu Sans"), QStringLiteral("Bitstream Vera Sans"),
             QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace FontSubstitutes
