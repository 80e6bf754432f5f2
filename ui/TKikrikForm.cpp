// The program's window: its components, its handlers, which pass the work on to the alarm
// logic, what the logic shows and asks through it, and its way into the tray and back.

#include "TKikrikForm.h"

#include "AlarmSound.h"
#include "AlarmTexts.h"
#include "FontSubstitutes.h"
#include "FontWarmUp.h"
#include "GradientBanner.h"
#include "IconKeepingStyle.h"
#include "Logging.h"
#include "Resources.h"
#include "SoundFileDialog.h"
#include "TTrayIcon.h"
#include "Ticker.h"
#include "Version.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QValidator>
#include <QWindow>

#include <functional>
#include <utility>

using namespace AlarmTexts;

namespace {

const QString VersionBanner = QStringLiteral(KIKRIK_VERSION_BANNER);

// The picker: Tab leaves it for the next control, as in every other input of the window;
// the arrow keys move between its hour, minute and second.
class TimePicker : public QTimeEdit
{
public:
    using QTimeEdit::QTimeEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// Named by its Windows family: Qt's substitution table (FontSubstitutes) gives the stand-in.
QFont pixelFont(const QString &windowsFamily, int pixels, bool bold)
{
    QFont font(windowsFamily);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Inputs with the window's button-face background, as the old window had them.
void buttonFaceBackground(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    widget->setPalette(palette);
}

QFrame *topLine(QWidget *parent, const QRect &bounds)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(bounds);
    return line;
}

// The text field's limit for a text that was stored longer than it: such a text is kept
// whole, but no edit may make it longer, and once the user has shortened it, it may grow back
// only to the limit. The field's own maximum length does the rest, as in any line edit
// (typing stops at the limit, a paste is cut to fit).
class NoGrowthPastLimit : public QValidator
{
public:
    NoGrowthPastLimit(int limit, QLineEdit *field)
        : QValidator(field), m_limit(limit), m_accepted(field->text().size())
    {
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_accepted = text.size(); });
    }

    State validate(QString &input, int &) const override
    {
        return input.size() <= m_limit || input.size() <= m_accepted ? Acceptable : Invalid;
    }

private:
    const int m_limit;
    qsizetype m_accepted;
};

// Where the sound dialog opens, and the file name it presets.
struct DialogStart
{
    QString folder;
    QString name;
};

// A stored path names its folder only when that is a folder of this machine. A path carried
// over from Windows ("D:\Zvuky\ring.wav", "D:ring.wav", "\\server\zvuky\ring.wav", or
// one relative to the program's folder there) names none: the dialog opens in the default
// sound folder then, with the file's name alone, the text after the last backslash or drive
// colon, as the sound field shows it. Never the folder the program happens to run in.
DialogStart dialogStart(const QString &preset, const QString &defaultFolder)
{
    if (preset.isEmpty())
        return {defaultFolder, QString()};
    const QFileInfo here(preset);
    if (here.isAbsolute() && QFileInfo(here.absolutePath()).isDir())
        return {here.absolutePath(), here.fileName()};
    return {defaultFolder, AlarmLogic::fileNamePart(preset)};
}

QMessageBox::Icon qtIcon(AlarmView::BoxIcon icon)
{
    switch (icon) {
    case AlarmView::BoxIcon::Error:
        return QMessageBox::Critical;
    case AlarmView::BoxIcon::Warning:
        return QMessageBox::Warning;
    }
    return QMessageBox::NoIcon;
}

// Every box of the program: caption "Kikrik", modal for the whole program, above the
// always-on-top window. Its text shows as typed: the alarm's text and values read from the
// settings file are the user's, never markup.
void prepareBox(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Runs an action once a window is on screen, or after a while at the latest, where the
// window system never says so.
class OnceExposed : public QObject
{
public:
    static constexpr int LatestMs = 1000;

    OnceExposed(QWindow *window, std::function<void()> action)
        : QObject(window), m_action(std::move(action))
    {
        window->installEventFilter(this);
        QTimer::singleShot(LatestMs, this, [this] {
            qCDebug(lcDesktop) << "the window was not reported on screen in time; going on";
            run();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            QTimer::singleShot(0, this, [this] { run(); });
        return false;
    }

private:
    void run()
    {
        if (m_action)
            std::exchange(m_action, nullptr)();
        deleteLater();
    }

    std::function<void()> m_action;
};

constexpr int AttentionDelayMs = 1000;

} // namespace

// -- The window made, its handlers, which pass the work on to the alarm logic, and the end of
// the program and of the session.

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

// -- The components: made, laid out as the original window was, and connected to their
// handlers; and the window centred on the screen.

void TKikrikForm::createComponents(std::unique_ptr<DesktopTray> desktopTray)
{
    // Joined once the inputs are made.
    FontWarmUp fonts;
    FontSubstitutes::insert();
    setWindowTitle(TitleOff);
    // Laid out for Slovak: Qt's words may come in a right-to-left language, the window stays
    // as it is.
    setLayoutDirection(Qt::LeftToRight);
    setWindowIcon(Resources::appIcon());
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, false));
    setFixedSize(177, 241);

    createInputs();
    fonts.finish();
    createTrayMenu(std::move(desktopTray));
    connectHandlers();
    centreOnScreen();
}

// Made at the first choice of a sound, not with the window: Qt's dialog starts a thread
// that reads the folder, the MIME database and the regular expressions of its filters: memory
// and start-up time that a clock which is never asked for a sound would carry.
SoundFileDialog *TKikrikForm::soundDialog()
{
    if (!Open) {
        Open = SoundFileDialog::create(this, m_sound->otherPatterns());
        Open->setObjectName(QStringLiteral("Open"));
    }
    return Open;
}

// The clock, the alarm's inputs and the toggle button, where the original window had them.
void TKikrikForm::createInputs()
{
    Cas = new QLabel(QStringLiteral("00:00:00"), this);
    Cas->setObjectName(QStringLiteral("Cas"));
    Cas->setGeometry(0, 0, 177, 44);
    Cas->setAlignment(Qt::AlignCenter);
    Cas->setFont(pixelFont(QStringLiteral("Arial"), 37, true));
    Cas->installEventFilter(this);

    Label3 = new QLabel(QStringLiteral("Text:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(8, 116, 30, 13);
    Label3->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, true));

    YusoftGradientButton1 = new GradientBanner(VersionBanner, this);
    YusoftGradientButton1->setObjectName(QStringLiteral("YusoftGradientButton1"));
    YusoftGradientButton1->setGeometry(0, 216, 177, 25);
    YusoftGradientButton1->setFont(pixelFont(QStringLiteral("Verdana"), 11, true));

    Bevel1 = topLine(this, QRect(8, 48, 161, 2));
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel2 = topLine(this, QRect(8, 176, 161, 2));
    Bevel2->setObjectName(QStringLiteral("Bevel2"));

    GroupBox = new QGroupBox(QStringLiteral("Kikrik nastavený na:"), this);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    GroupBox->setGeometry(8, 56, 161, 49);
    GroupBox->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 13, true));

    TimeCas = new TimePicker(GroupBox);
    TimeCas->setObjectName(QStringLiteral("TimeCas"));
    TimeCas->setGeometry(32, 18, 97, 27);
    TimeCas->setDisplayFormat(m_logic->timeFormat().editFormat());
    TimeCas->setTime(QTime(0, 0));
    TimeCas->setFont(pixelFont(QStringLiteral("Arial"), 16, true));
    TimeCas->setAccessibleName(QStringLiteral("Kikrik nastavený na"));
    buttonFaceBackground(TimeCas);

    Active = new QPushButton(CaptionOff, this);
    Active->setObjectName(QStringLiteral("Active"));
    Active->setGeometry(8, 184, 161, 25);
    Active->setAutoDefault(false);

    Zvuk = new QLineEdit(this);
    Zvuk->setObjectName(QStringLiteral("Zvuk"));
    Zvuk->setGeometry(8, 144, 97, 21);
    Zvuk->setReadOnly(true);
    Zvuk->setFocusPolicy(Qt::ClickFocus);
    Zvuk->setAccessibleName(QStringLiteral("Zvuk"));
    buttonFaceBackground(Zvuk);

    Select = new QPushButton(QStringLiteral("&Vyber"), this);
    Select->setObjectName(QStringLiteral("Select"));
    Select->setGeometry(128, 144, 43, 21);
    Select->setAutoDefault(false);

    Text = new QLineEdit(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setGeometry(40, 112, 129, 21);
    Text->setMaxLength(TextLimit);
    Text->setValidator(new NoGrowthPastLimit(TextLimit, Text));
    Text->setAccessibleName(QStringLiteral("Text"));
    buttonFaceBackground(Text);

    RepeatBox = new QCheckBox(this);
    RepeatBox->setObjectName(QStringLiteral("RepeatBox"));
    RepeatBox->setGeometry(110, 146, 13, 17);
    RepeatBox->setChecked(true);
    RepeatBox->setToolTip(QStringLiteral("Opakovať zvuk alarmu"));
    RepeatBox->setAccessibleName(QStringLiteral("Opakovať zvuk alarmu"));

    setTabOrder(Active, TimeCas);
    setTabOrder(TimeCas, Text);
    setTabOrder(Text, Select);
    // The sound field is no tab stop, but it keeps its place between the sound button and the
    // check box: Tab from it, once clicked, goes on to the check box.
    setTabOrder(Select, Zvuk);
    setTabOrder(Zvuk, RepeatBox);

    for (QWidget *control : {static_cast<QWidget *>(TimeCas), static_cast<QWidget *>(Active),
                             static_cast<QWidget *>(Zvuk), static_cast<QWidget *>(Select),
                             static_cast<QWidget *>(Text), static_cast<QWidget *>(RepeatBox)})
        control->installEventFilter(this);
}

void TKikrikForm::createTrayMenu(std::unique_ptr<DesktopTray> desktopTray)
{
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    Polozka1 = PopupMenu->addAction(QStringLiteral("&Zobraziť kikrik"));
    Polozka1->setObjectName(QStringLiteral("Polozka1"));
    QFont bold = Polozka1->font();
    bold.setBold(true);
    Polozka1->setFont(bold);
    PopupMenu->setDefaultAction(Polozka1);
    Polozka2 = PopupMenu->addAction(QStringLiteral("&Ukončiť"));
    Polozka2->setObjectName(QStringLiteral("Polozka2"));

    TrayIcon = new TTrayIcon(windowIcon(), AppTitle, this, std::move(desktopTray));
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setTaskbarWindow(this);
    TrayIcon->PopupMenu = PopupMenu;
    TrayIcon->SetTrayHint(HintOff);
    TrayIcon->OnDblClick = [this](TTrayIcon *) {
        Polozka1Click();
    };
    connect(TrayIcon, &TTrayIcon::availabilityChanged, this,
            [this] { m_presence.trayAvailabilityChanged(); });
}

void TKikrikForm::connectHandlers()
{
    connect(Active, &QPushButton::clicked, this, &TKikrikForm::ActiveClick);
    connect(Select, &QPushButton::clicked, this, &TKikrikForm::SelectClick);
    connect(RepeatBox, &QCheckBox::toggled, this, &TKikrikForm::RepeatBoxClick);
    connect(Polozka1, &QAction::triggered, this, &TKikrikForm::Polozka1Click);
    connect(Polozka2, &QAction::triggered, this, &TKikrikForm::Polozka2Click);
    connect(Timer, &Ticker::tick, this, &TKikrikForm::TimerTimer);
    connect(Timer, &Ticker::zoneChanged, this, [this] { m_logic->timeZoneChanged(); });
}

void TKikrikForm::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The window's position is its frame's; until the window manager has framed the window,
    // the frame is the client area alone.
    const QRect available = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    const QPoint corner = available.topLeft() + QPoint((available.width() - frame.width()) / 2,
                                                       (available.height() - frame.height()) / 2);
    // Placed by its frame's corner, the window keeps its place through hiding and showing.
    // Placed by its client area, the toolkit asks the window manager to keep the client where
    // it is; a manager that puts a withdrawn window at its frame's corner (mutter)
    // then frames it one title bar higher at every show from the tray.
    if (QWindow *window = windowHandle())
        window->setFramePosition(corner);
    else
        move(corner);
}

void TKikrikForm::showEvent(QShowEvent *event)
{
    // Sent before the window is first painted, so the label is right from the first frame.
    QWidget::showEvent(event);
    if (isMinimized())
        wentOffScreen();
    else
        cameOnScreen();
    if (m_framedCentring || event->spontaneous())
        return;
    // Centred by its frame, title bar included: the frame's size is known only once the
    // window manager has framed the window, a moment after it is first shown.
    m_framedCentring = new QTimer(this);
    m_framedCentring->setInterval(20);
    // Without a window manager (or one that draws no frame) there is nothing to wait for.
    const QDeadlineTimer giveUp(3000);
    connect(m_framedCentring, &QTimer::timeout, this, [this, giveUp] {
        const bool framed = frameGeometry().size() != size();
        // Not while iconic (a start with --minimized): a move maps the window again.
        if (framed && !isMinimized())
            centreOnScreen();
        if (framed || giveUp.hasExpired() || !isVisible())
            m_framedCentring->stop();
    });
    m_framedCentring->start();
}

// -- What the alarm logic shows and asks through the window (AlarmView): texts, inputs, the
// sound dialog, the message boxes and the sound.

void TKikrikForm::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void TKikrikForm::setToggleCaption(const QString &caption)
{
    Active->setText(caption);
}

void TKikrikForm::setTrayHint(const QString &hint)
{
    TrayIcon->SetTrayHint(hint);
}

void TKikrikForm::setInputsEnabled(bool enabled)
{
    for (QWidget *input : {static_cast<QWidget *>(TimeCas), static_cast<QWidget *>(Text),
                           static_cast<QWidget *>(Zvuk), static_cast<QWidget *>(RepeatBox),
                           static_cast<QWidget *>(Select)})
        input->setEnabled(enabled);
}

QString TKikrikForm::clockText() const
{
    return Cas->text();
}

void TKikrikForm::setClockText(const QString &text)
{
    if (Cas->text() != text)
        Cas->setText(text);
}

QTime TKikrikForm::pickerTime() const
{
    return TimeCas->time();
}

void TKikrikForm::setPickerTime(QTime time)
{
    TimeCas->setTime(time);
}

void TKikrikForm::setPickerFormat(const QString &editFormat)
{
    TimeCas->setDisplayFormat(editFormat);
}

QString TKikrikForm::text() const
{
    return Text->text();
}

void TKikrikForm::setText(const QString &text)
{
    // A stored text longer than the limit is loaded whole: the limit only restrains typing.
    // Set once here, with the text: the line edit sets its text anew whenever its maximum
    // changes, which would lose the cursor, the selection and the undo steps while typing.
    Text->setMaxLength(qMax(TextLimit, int(text.size())));
    Text->setText(text);
}

void TKikrikForm::setSoundField(const QString &fileName)
{
    Zvuk->setText(fileName);
}

bool TKikrikForm::repeatChecked() const
{
    return RepeatBox->isChecked();
}

void TKikrikForm::setRepeatChecked(bool checked)
{
    RepeatBox->setChecked(checked);
}

std::optional<QString> TKikrikForm::runSoundDialog(const QString &presetPath)
{
    const DialogStart start = dialogStart(presetPath, m_defaultSoundFolder);
    qCDebug(lcDesktop) << "sound dialog opens in" << start.folder << "with" << start.name;
    return soundDialog()->choose(start.folder, start.name);
}

void TKikrikForm::messageBox(BoxIcon icon, const QString &text)
{
    QMessageBox box(qtIcon(icon), AppTitle, text, QMessageBox::Ok, this);
    prepareBox(box);
    box.exec();
}

bool TKikrikForm::askYesNo(const QString &text)
{
    QMessageBox box(QMessageBox::Question, AppTitle, text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::Yes);
    prepareBox(box);
    return box.exec() == QMessageBox::Yes;
}

void TKikrikForm::openMessageBox(BoxIcon icon, const QString &text, std::function<void()> closed)
{
    // Not exec(): a box opened from the timer's handler would keep that handler running, and
    // Qt does not re-enter a timer whose handler is still running, so the clock would freeze.
    // Built step by step, so that its icons come from a style that keeps them.
    auto *box = new QMessageBox(this);
    IconKeepingStyle::applyTo(box);
    box->setIcon(qtIcon(icon));
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowTitle(AppTitle);
    box->setText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    prepareBox(*box);
    TrayIcon->setNeedsAttention(true);
    connect(box, &QDialog::finished, this, [this, closed = std::move(closed)] {
        TrayIcon->setNeedsAttention(false);
        closed();
    });
    // A main window just shown again (from the tray, at the alarm) is mapped first, and the
    // box only once it is on screen. Given both at once, mutter finds the main window covered
    // by the box, which stays on top, as it maps it: it then keeps the main window under the
    // window with the focus and marks it as wanting attention, which GNOME posts as a
    // notification that the window "is ready". The box is what asks for attention.
    QWindow *window = windowHandle();
    const bool onScreen = isVisible() && !isMinimized();
    const bool justShown = onScreen && window && !window->isExposed();
    // A window that was already on screen comes up first where the desktop allows it; one
    // just mapped is on top already, and a raise would only be another request of a program
    // in the background, which mutter answers by marking it.
    const auto showBox = [this, box = QPointer<QMessageBox>(box),
                          raiseFirst = onScreen && !justShown] {
        if (!box)
            return;
        if (raiseFirst && isVisible())
            raise();
        box->show();
        box->raise();
        box->activateWindow();
        demandAttentionIfRefused(box);
    };
    if (justShown)
        new OnceExposed(window, showBox);
    else
        showBox();
}

void TKikrikForm::prepareSound(const QString &path)
{
    m_sound->prepare(path);
}

void TKikrikForm::startSound(const QString &path, bool loop)
{
    m_sound->play(path, loop);
}

void TKikrikForm::stopSound()
{
    m_sound->stop();
}

bool TKikrikForm::canPlaySound()
{
    return m_sound->canPlay();
}

// -- The window's side of minimizing the application (hiding it into the tray, or minimizing
// the window where there is no tray) and of restoring it, which TrayPresence decides, and
// bringing the window forward.

void TKikrikForm::AppMinimize()
{
    // A start into the tray asks about the tray before the window was ever shown: the icon goes
    // into the trays first. Later minimizes find it there already.
    TrayIcon->attachToDesktop();
    m_presence.minimize();
}

void TKikrikForm::showAtStart()
{
    show();
    Active->setFocus();
    raise();
    activateWindow();
    // The window manager maps the window meanwhile.
    TrayIcon->attachToDesktop();
}

void TKikrikForm::comeForward(const ActivationRight &right)
{
    if (QApplication::activeModalWidget())
        return;
    switch (m_presence.comeForward()) {
    case TrayPresence::Forward::Stay:
        return;
    case TrayPresence::Forward::BringBack:
        // What "Zobraziť kikrik" does, with the right that came along.
        restoreApplication();
        show();
        bringToFront(right);
        return;
    case TrayPresence::Forward::BringForward:
        if (isEnabled())
            bringToFront(right);
        return;
    }
}

void TKikrikForm::bringToFront(const ActivationRight &right)
{
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = this;
    if (target->isVisible() && target->isEnabled()) {
        m_activation->bringForward(target, right);
        demandAttentionIfRefused(target);
    }
}

void TKikrikForm::demandAttentionIfRefused(QWidget *target)
{
    // The desktop answers an activation request when it likes; a window that has not had the
    // focus a moment later has been refused. One that had it and lost it again (the user went
    // on to another window) was not, and asks for nothing.
    QTimer::singleShot(AttentionDelayMs, target, [this, target] {
        if (!target->isVisible())
            return;
        if (m_activation->cameForwardSinceRequest(target)) {
            qCDebug(lcDesktop) << "the window came forward";
            return;
        }
        qCDebug(lcDesktop) << "the desktop kept the window in the background; asking for attention";
        m_activation->demandAttention(target);
    });
}

void TKikrikForm::minimizeApplication()
{
    AppMinimize();
}

void TKikrikForm::restoreApplication()
{
    m_presence.restore();
}

bool TKikrikForm::isShown() const
{
    return isVisible();
}

bool TKikrikForm::isIconic() const
{
    return isMinimized();
}

bool TKikrikForm::isExposed() const
{
    return windowHandle() && windowHandle()->isExposed();
}

bool TKikrikForm::trayAvailable() const
{
    return TrayIcon->isTrayAvailable();
}

bool TKikrikForm::reportsIconicState() const
{
    return m_activation->reportsIconicState();
}

void TKikrikForm::hideIntoTray()
{
    hide();
}

void TKikrikForm::minimizeToTaskbar()
{
    // A window never shown yet (a start with --minimized) must reach the window system before
    // it is mapped, or it maps in the Normal state and stays on screen.
    winId();
    showMinimized();
}

void TKikrikForm::showFromTray()
{
    m_activation->forgetIconicState(this);
    // Shows the window again; Qt gives the focus back to the control that had it.
    TrayIcon->ShowOnRestore();
}

void TKikrikForm::showNormalWindow()
{
    showNormal();
}

void TKikrikForm::clearIconic()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void TKikrikForm::bringBack()
{
    Polozka1Click();
}

void TKikrikForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    wentOffScreen();
}

void TKikrikForm::wentOffScreen()
{
    m_logic->setOnScreen(false);
    m_pixmapCache.wentOffScreen();
}

void TKikrikForm::cameOnScreen()
{
    m_logic->setOnScreen(true);
    m_pixmapCache.cameOnScreen();
}

void TKikrikForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_presence.activated();
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isVisible() && !isMinimized())
        cameOnScreen();
    else
        wentOffScreen();
    m_presence.windowStateChanged(event->spontaneous());
}
