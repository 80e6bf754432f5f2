#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>

// Qt's own words (the buttons of the boxes, the file dialog, an input's context menu) in the
// user's language, as a Windows program gets them from the system. The program's own texts
// are Slovak and are never translated.
namespace QtTranslations {

// qtbase's translation for `locale` from the Qt installation's translations folder; null when
// Qt has none for that language (its words then stay English).
std::unique_ptr<QTranslator> load(const QLocale &locale);

} // namespace QtTranslations
