// The program entry: one copy per user, then the window and the message loop.

#include "AlarmTexts.h"
#include "ApplicationError.h"
#include "CommandLine.h"
#include "DesktopFacts.h"
#include "KikrikError.h"
#include "Logging.h"
#include "LogonStartEntry.h"
#include "QtTranslations.h"
#include "RegionalSettings.h"
#include "SessionEnd.h"
#include "SettingsLocation.h"
#include "SingleInstance.h"
#include "TKikrikForm.h"
#include "Version.h"
#include "WallClockTimer.h"
#include "WindowActivation.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>
#include <memory>
#include <typeinfo>

namespace {

// A program whose path has bytes that are not UTF-8 gets no path from Qt at all; its
// settings then go to the user's configuration folder, never to the working folder that an
// empty path would resolve to.
QString programFolder(const QString &programPath)
{
    return programPath.isEmpty() ? QString() : QFileInfo(programPath).absolutePath();
}

int showApplicationError(const QString &className, const QString &message)
{
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    applicationErrorText(className, module, message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // --help, --version and mistakes are answered without a display and without a lock.
    const CommandLine commandLine = CommandLine::parse(argc, argv);
    if (commandLine.action != CommandLine::Action::Start)
        return commandLine.answer(KIKRIK_VERSION);

    // Before the widget toolkit: a second start must end quickly and leave no trace.
    const std::unique_ptr<SingleInstance> instance = createSingleInstance();
    // Without a folder of its own for the lock (another user made the shared one first), a
    // copy could not tell whether another runs: refuse rather than run twice.
    if (!instance->hasPrivateFolder()) {
        std::fprintf(stderr, "Kikrik: %s\n", qPrintable(instance->noPrivateFolderText()));
        return 1;
    }
    if (!instance->tryLock()) {
        // The desktop gave this start the right to take the focus; the window that is to come
        // forward is the running copy's.
        if (!instance->askRunningCopyToShow(createWindowActivation()->fromEnvironment()))
            qCWarning(lcInstance) << "another copy holds the lock but did not answer";
        return 0;
    }

    // Without any display Qt would abort with a message about plugins; say plainly what is
    // missing instead.
    const std::unique_ptr<DesktopFacts> desktop = createDesktopFacts();
    if (!desktop->displayAvailable()) {
        std::fprintf(stderr, "Kikrik: no display to show the window on (%s).\n",
                     qPrintable(desktop->missingDisplayText()));
        return 1;
    }

    // Also settles which window system the toolkit is to use, where there is a choice.
    desktop->prepareEnvironment();
    const DesktopFacts::StartShow startShow = desktop->startShow();
    const bool startMinimized =
        commandLine.minimized || startShow == DesktopFacts::StartShow::Minimized;

    QApplication app(argc, argv);
    QApplication::setApplicationName(AlarmTexts::AppTitle);
    QApplication::setApplicationVersion(QStringLiteral(KIKRIK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("sk.kikrik.Kikrik"));
    // Hidden in the tray there is no visible window, and the program must go on.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own words (box buttons, the file dialog) in the user's language.
    const std::unique_ptr<QTranslator> qtWords = QtTranslations::load(QLocale::system());
    if (qtWords)
        QCoreApplication::installTranslator(qtWords.get());

    SystemClock clock;
    const std::unique_ptr<WallClockTimer> timer = createWallClockTimer();
    const QString programPath = QCoreApplication::applicationFilePath();
    std::unique_ptr<LogonStartEntry> logonStart = createLogonStartEntry(programPath);
    const std::unique_ptr<RegionalSettings> regionalSettings = createRegionalSettings();
    std::unique_ptr<TKikrikForm> form;
    try {
        form = std::make_unique<TKikrikForm>(
            TKikrikForm::Setup{clock, *timer, *logonStart,
                               createSettingsLocation()->dataIniPath(programFolder(programPath)),
                               regionalSettings->timeFormat(), desktop->soundsFolder()});
    } catch (const KikrikError &error) {
        return showApplicationError(QLatin1String(error.className()), error.message());
    } catch (const std::exception &error) {
        return showApplicationError(QLatin1String(typeid(error).name()),
                                    QString::fromLocal8Bit(error.what()));
    }

    if (!instance->listen(
            form.get(), [f = form.get()](const ActivationRight &right) { f->comeForward(right); }))
        qCWarning(lcInstance) << "not listening for later starts: a second start cannot bring this "
                                 "window forward";
    qCDebug(lcDesktop) << "running on" << QGuiApplication::platformName()
                       << (startMinimized ? "minimized into the tray" : "with the window shown");

    SessionEnd::connect(app, *form);
    QObject::connect(regionalSettings.get(), &RegionalSettings::changed, form.get(),
                     [f = form.get(), settings = regionalSettings.get()] {
                         f->regionalSettingsChanged(settings->timeFormat());
                     });

    if (startMinimized)
        form->minimizeApplication();
    else
        form->showAtStart();
    if (!startMinimized && startShow == DesktopFacts::StartShow::Maximized)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return app.exec();
}
