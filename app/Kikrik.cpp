// The program entry: one copy per user, then the window and the message loop.

#include "AlarmTexts.h"
#include "ApplicationError.h"
#include "DesktopFacts.h"
#include "KikrikError.h"
#include "LogonStart.h"
#include "SettingsLocation.h"
#include "SingleInstance.h"
#include "TKikrikForm.h"
#include "Version.h"
#include "WindowActivation.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>

#include <cstdio>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace {

bool hasArgument(int argc, char **argv, const char *name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

int showApplicationError(const QString &className, const QString &message)
{
    const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    applicationErrorText(className, module, 0, message), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (hasArgument(argc, argv, "--version")) {
        std::printf("Kikrik %s\n", KIKRIK_VERSION);
        return 0;
    }
    const bool startMinimized = hasArgument(argc, argv, "--minimized");

    // Before the widget toolkit: a second start must end quickly and leave no trace.
    SingleInstance instance;
    if (!instance.tryLock()) {
        // The desktop gave this start the right to take the focus; the window that is to come
        // forward is the running copy's.
        instance.askRunningCopyToShow(WindowActivation::fromEnvironment());
        return 0;
    }

    // Without any display Qt would abort with a message about plugins; say plainly what is
    // missing instead.
    if (!DesktopFacts::displayAvailable()) {
        std::fprintf(stderr, "Kikrik: no display to show the window on (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set).\n");
        return 1;
    }

    // Also settles the window system: in a Wayland session, Xwayland where it is at hand.
    DesktopFacts::prepareEnvironment();

    QApplication app(argc, argv);
    QApplication::setApplicationName(AlarmTexts::AppTitle);
    QApplication::setApplicationVersion(QStringLiteral(KIKRIK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("sk.kikrik.Kikrik"));
    // Hidden in the tray there is no visible window, and the program must go on.
    QApplication::setQuitOnLastWindowClosed(false);

    SystemClock clock;
    const QString programPath = QCoreApplication::applicationFilePath();
    std::unique_ptr<LogonStartEntry> logonStart = createLogonStartEntry(programPath);
    std::unique_ptr<TKikrikForm> form;
    try {
        form = std::make_unique<TKikrikForm>(
            TKikrikForm::Setup{clock, *logonStart,
                               SettingsLocation::dataIniPath(QFileInfo(programPath).absolutePath()),
                               TimeFormat::system(), DesktopFacts::soundsFolder()});
    } catch (const KikrikError &error) {
        return showApplicationError(QLatin1String(error.className()), error.message());
    } catch (const std::exception &error) {
        return showApplicationError(QLatin1String(typeid(error).name()),
                                    QString::fromLocal8Bit(error.what()));
    }

    instance.listen(form.get(),
                    [f = form.get()](const ActivationRight &right) { f->comeForward(right); });

    // The desktop session is ending: the same question as a close, and the settings saved
    // as a close would save them. The session manager's end of the program that follows
    // (Qt turns it into a quit) asks nothing more.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, form.get(),
                     [f = form.get()](QSessionManager &manager) {
                         // Talking to the user holds the whole logout up: asked for only
                         // when there is a question to put.
                         const bool mayAsk = f->sessionQuestionDue() && manager.allowsInteraction();
                         if (!f->sessionCommit(mayAsk)) {
                             // Handed back together with the end of the interaction, which
                             // cancels the logout; a release first would let it go on.
                             manager.cancel();
                             return;
                         }
                         if (mayAsk)
                             manager.release();
                     });

    if (startMinimized)
        form->minimizeApplication();
    else
        form->showAtStart();
    return app.exec();
}
