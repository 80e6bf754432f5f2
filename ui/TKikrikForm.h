#pragma once

#include "AlarmLogic.h"
#include "AlarmSound.h"
#include "AlarmView.h"
#include "DesktopTray.h"
#include "SessionEndState.h"
#include "TrayPresence.h"
#include "WindowActivation.h"

#include <QWidget>

#include <memory>

class GradientBanner;
class QAction;
class QCheckBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimeEdit;
class QTimer;
class TTrayIcon;
class Ticker;

// The program's only window: the clock, the one alarm's inputs and the toggle button, with
// the tray icon and the clock's ticker. Its handlers pass the work on to the alarm logic, and
// it shows what the logic asks for. Whether it is on screen, in the tray or minimized is
// TrayPresence's to decide; the window tells it what happened and does what it asks.
//
// Names: the handlers and components keep the names of the program's original design
// (ActiveClick, AppMinimize, TimerTimer, Cas, Active, TrayIcon...). Elsewhere "minimized" is
// the application hidden into the tray, or its window minimized where there is no tray
// (minimizeApplication, isApplicationMinimized); "armed" is the alarm's state (the logic's
// isArmed).
class TKikrikForm : public QWidget, public AlarmView, private TrayPresence::Window
{
    Q_OBJECT
public:
    struct Setup
    {
        const Clock &clock;
        // What the clock timer is built on: the system's wall-clock timer, or a test's.
        WallClockTimer &timer;
        LogonStartEntry &logonStart;
        QString iniPath;
        TimeFormat timeFormat = TimeFormat::system();
        // The folder the sound dialog opens in while no sound is chosen.
        QString soundFolder;
        // The tray the icon goes to; null: the desktop's own.
        std::unique_ptr<DesktopTray> desktopTray = nullptr;
        // What plays the alarm; null: the system's sound.
        std::unique_ptr<AlarmSound> sound = nullptr;
        // How the window comes forward; null: the window system's own way.
        std::unique_ptr<WindowActivation> windowActivation = nullptr;
    };

    explicit TKikrikForm(Setup setup, QWidget *parent = nullptr);
    ~TKikrikForm() override;

    AlarmLogic &logic() { return *m_logic; }

    // The handlers.
    void FormCreate();
    void SelectClick();
    void ActiveClick();
    void TimerTimer();
    void FormKeyDown(int key);
    void Polozka1Click();
    void Polozka2Click();
    // The application's minimize handler: hides the program into the tray (or minimizes the
    // window where there is none). It stands in for the tray icon's own HideOnMinimize hook
    // and fires no OnMinimize.
    void AppMinimize();
    void FormClose();
    bool FormCloseQuery();
    void CasDblClick();
    void RepeatBoxClick(bool checked);

    // Shows the window for the first time: centred, with the focus on the toggle button.
    void showAtStart();
    // Another start of the program asks this one to come forward, handing over its right to
    // take the focus: done only while the window is on screen and takes input (no box or
    // dialog open).
    void comeForward(const ActivationRight &right = {});
    // The user's regional settings changed; format is the time format they now give.
    void regionalSettingsChanged(TimeFormat format);
    // Whether the program is hidden into the tray (or minimized where there is no tray).
    bool isApplicationMinimized() const { return m_presence.isApplicationMinimized(); }

    // The desktop session is ending and the session manager asks the program to save: the
    // close question (only when mayAsk: the session manager lets the program talk to the
    // user), then the settings saved as a close saves them (unless save is false). False:
    // the user keeps the program, and with it the session. The session manager's end of the
    // program that follows neither asks nor saves again.
    bool sessionCommit(bool mayAsk, bool save = true);
    // Whether ending the session would ask the close question.
    bool sessionQuestionDue() const;
    // A logout the settings were saved for was cancelled: the session goes on.
    void sessionResumed();

    // AlarmView
    void setTitle(const QString &title) override;
    void setToggleCaption(const QString &caption) override;
    void setTrayHint(const QString &hint) override;
    void setInputsEnabled(bool enabled) override;
    QString clockText() const override;
    void setClockText(const QString &text) override;
    QTime pickerTime() const override;
    void setPickerTime(QTime time) override;
    void setPickerFormat(const QString &editFormat) override;
    QString text() const override;
    void setText(const QString &text) override;
    void setSoundField(const QString &fileName) override;
    bool repeatChecked() const override;
    void setRepeatChecked(bool checked) override;
    std::optional<QString> runSoundDialog(const QString &presetPath) override;
    void minimizeApplication() override;
    void restoreApplication() override;
    void messageBox(BoxIcon icon, const QString &text) override;
    bool askYesNo(const QString &text) override;
    void openMessageBox(BoxIcon icon, const QString &text, std::function<void()> closed) override;
    void prepareSound(const QString &path) override;
    void startSound(const QString &path, bool loop) override;
    void stopSound() override;
    bool canPlaySound() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The longest alarm text the field takes as typed.
    static constexpr int TextLimit = 50;

    // The components, owned by the window. Each carries its name as its object name, so
    // that tests and accessibility tools find it.
    QFileDialog *Open = nullptr;
    QLabel *Cas = nullptr;
    QGroupBox *GroupBox = nullptr;
    QPushButton *Active = nullptr;
    QLineEdit *Zvuk = nullptr;
    QPushButton *Select = nullptr;
    QLineEdit *Text = nullptr;
    QLabel *Label3 = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *Polozka1 = nullptr;
    QAction *Polozka2 = nullptr;
    TTrayIcon *TrayIcon = nullptr;
    QTimeEdit *TimeCas = nullptr;
    GradientBanner *YusoftGradientButton1 = nullptr;
    Ticker *Timer = nullptr;
    QFrame *Bevel1 = nullptr;
    QCheckBox *RepeatBox = nullptr;
    QFrame *Bevel2 = nullptr;

    void createComponents(std::unique_ptr<DesktopTray> desktopTray);
    QFileDialog *soundDialog();
    void createInputs();
    void createTrayMenu(std::unique_ptr<DesktopTray> desktopTray);
    void connectHandlers();
    void centreOnScreen();
    void bringToFront(const ActivationRight &right = {});
    // Where the desktop keeps the program in the background, the window at least asks for
    // the user's attention (urgent, a blinking taskbar entry).
    void demandAttentionIfRefused(QWidget *target);
    void wentOffScreen();
    void cameOnScreen();
    void sessionDie();

    // TrayPresence::Window
    bool isShown() const override;
    bool isIconic() const override;
    bool isExposed() const override;
    bool trayAvailable() const override;
    bool reportsIconicState() const override;
    void hideIntoTray() override;
    void minimizeToTaskbar() override;
    void showFromTray() override;
    void showNormalWindow() override;
    void clearIconic() override;
    void bringBack() override;

    const Clock &m_clock;
    const std::unique_ptr<WindowActivation> m_activation;
    std::unique_ptr<AlarmLogic> m_logic;
    std::unique_ptr<AlarmSound> m_sound;
    const QString m_defaultSoundFolder;
    // On screen, in the tray or minimized, and what the window manager's reports mean.
    TrayPresence m_presence{*this};
    // Qt's pixmap cache limit while the window is on screen (none is kept off screen).
    int m_pixmapCacheLimit = 0;
    // Waits for the window manager's frame after the first show, to centre the window by it.
    QTimer *m_framedCentring = nullptr;
    // Whether the program is ending, and whether it saved for the session's end.
    SessionEndState m_end;
};
