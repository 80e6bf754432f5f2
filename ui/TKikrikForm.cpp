// The window's handlers, which pass the work on to the alarm logic, and the end of the program
// and of the session. The components are made in TKikrikFormComponents.cpp, the alarm's view
// in TKikrikFormView.cpp, and the way into the tray and back in TKikrikFormTray.cpp.

#include "TKikrikForm.h"

#include "AlarmTexts.h"
#include "Logging.h"
#include "Ticker.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <utility>

using namespace AlarmTexts;

TKikrikForm::TKikrikForm(Setup setup, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_clock(setup.clock), m_activation(setup.windowActivation ? std::move(setup.windowActivation)
                                                                : createWindowActivation()),
      m_defaultSoundFolder(setup.soundFolder)
{
    setObjectName(QStringLiteral("KikrikForm"));
    Timer = new Ticker(m_clock, setup.timer, this);
    Timer->setObjectName(QStringLiteral("Timer"));
    m_logic = std::make_unique<AlarmLogic>(
        AlarmLogic::Services{*this, setup.clock, *Timer, setup.logonStart,
                             std::move(setup.timeFormat), std::move(setup.iniPath)});
    m_sound = setup.sound ? std::move(setup.sound) : createAlarmSound();
    createComponents(std::move(setup.desktopTray));
    // The session manager ends the program with a quit request of its own; the program's
    // own quit comes only once it is closing, which the state tells apart.
    SessionEndState::watchQuits(this, [this] { sessionDie(); });
    // Aims the first tick too: none while hidden and Off, the alarm's second while hidden
    // and armed; showing the window starts the ticks of every second.
    FormCreate();
}

TKikrikForm::~TKikrikForm() = default;

void TKikrikForm::FormCreate()
{
    m_logic->formCreate();
}

void TKikrikForm::regionalSettingsChanged(TimeFormat format)
{
    m_logic->regionalSettingsChanged(std::move(format));
}

void TKikrikForm::SelectClick()
{
    m_logic->selectClick();
}

void TKikrikForm::ActiveClick()
{
    m_logic->activeClick();
}

void TKikrikForm::TimerTimer()
{
    m_logic->timerTimer();
}

void TKikrikForm::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape)
        minimizeApplication();
}

void TKikrikForm::Polozka1Click()
{
    restoreApplication();
    show();
    bringToFront();
}

void TKikrikForm::Polozka2Click()
{
    close();
}

void TKikrikForm::FormClose()
{
    m_logic->formClose();
}

bool TKikrikForm::FormCloseQuery()
{
    return m_logic->formCloseQuery();
}

void TKikrikForm::CasDblClick()
{
    m_logic->casDblClick();
}

void TKikrikForm::RepeatBoxClick(bool checked)
{
    m_logic->repeatBoxClick(checked);
}

void TKikrikForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        FormKeyDown(event->key());
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TKikrikForm::sessionQuestionDue() const
{
    return m_logic->isArmed();
}

bool TKikrikForm::sessionCommit(bool mayAsk, bool save)
{
    qCDebug(lcSession) << "the session is ending; the question" << (mayAsk ? "may" : "may not")
                       << "be asked";
    if (!m_logic->sessionEnd(mayAsk, save)) {
        qCDebug(lcSession) << "the user keeps the program: the logout is refused";
        m_end.saved(false);
        return false;
    }
    m_end.saved(true);
    qCDebug(lcSession) << (save ? "settings saved for the end of the session"
                                : "the session may end; the settings stay as last saved");
    return true;
}

void TKikrikForm::sessionResumed()
{
    m_end.logoutCancelled();
}

void TKikrikForm::sessionDie()
{
    // After a save request the settings are already saved and the question was answered;
    // a session manager that ends the program without one gets the settings saved now,
    // without a question that could no longer keep the session.
    m_end.quit([this] { FormClose(); });
}

bool TKikrikForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == Cas) {
        CasDblClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // The check box has no key handler of its own: Esc there does nothing, and must not
        // reach the window's handler either.
        if (watched != RepeatBox)
            FormKeyDown(Qt::Key_Escape);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TKikrikForm::closeEvent(QCloseEvent *event)
{
    if (m_end.closesUnasked()) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        qCDebug(lcDesktop) << "close refused";
        event->ignore();
        return;
    }
    // A settings write that fails shows its box, and the program ends all the same: it must
    // never become impossible to quit.
    FormClose();
    m_end.closed();
    event->accept();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
