#include "QtTranslations.h"

#include "Logging.h"

#include <QLibraryInfo>

namespace QtTranslations {

namespace {

// qtbase's translation, with the buttons' words found where an older translation keeps them.
// Qt 6 asks for the standard buttons' words ("&Yes", "&No", "OK", ...) in the context
// QPlatformTheme; translations that were not brought up to date since Qt 5 (Slovak among
// them in Qt 6.4) hold the very same words under QDialogButtonBox only.
class QtBaseWords : public QTranslator
{
public:
    bool load(const QLocale &locale, const QString &folder)
    {
        return m_qtbase.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder);
    }
    QString file() const { return m_qtbase.filePath(); }

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        QString words = m_qtbase.translate(context, sourceText, disambiguation, n);
        if (words.isEmpty() && qstrcmp(context, "QPlatformTheme") == 0)
            words = m_qtbase.translate("QDialogButtonBox", sourceText, disambiguation, n);
        return words;
    }
    bool isEmpty() const override { return m_qtbase.isEmpty(); }

private:
    QTranslator m_qtbase;
};

} // namespace

std::unique_ptr<QTranslator> load(const QLocale &locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto words = std::make_unique<QtBaseWords>();
    // Tries each of the locale's languages in the user's order ("sk_SK", then "sk").
    if (!words->load(locale, folder)) {
        qCDebug(lcDesktop) << "no Qt translation for" << locale.uiLanguages() << "in" << folder;
        return nullptr;
    }
    qCDebug(lcDesktop) << "Qt's own words from" << words->file();
    return words;
}

} // namespace QtTranslations
