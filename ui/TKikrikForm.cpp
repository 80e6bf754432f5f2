#include "TKikrikForm.h"

#include "AlarmTexts.h"
#include "GradientBanner.h"
#include "Logging.h"
#include "Resources.h"
#include "SoundDecoder.h"
#include "SoundPlayer.h"
#include "TTrayIcon.h"
#include "Ticker.h"
#include "Version.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QStyleFactory>
#include <QTimeEdit>
#include <QTimer>
#include <QValidator>
#include <QWindow>

#include <map>
#include <utility>

using namespace AlarmTexts;

namespace {

const QString VersionBanner = QStringLiteral(KIKRIK_VERSION_BANNER);
constexpr int TextLimit = 50;
constexpr int AttentionDelayMs = 1000;

// The picker: Tab leaves it for the next control, as in every other input of the window;
// the arrow keys move between its hour, minute and second.
class TimePicker : public QTimeEdit
{
public:
    using QTimeEdit::QTimeEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

// The window was laid out with Windows fonts; where they are missing, the nearest fonts of
// a Linux desktop keep the metrics close (Liberation Sans is metric-compatible with Arial).
void insertFontFallbacks()
{
    static const bool done = [] {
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

QFont pixelFont(const QString &family, int pixels, bool bold)
{
    QFont font(family);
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

// The sound dialog's file type entries, the first one chosen when it opens. Each is
// "description (patterns)"; with the details hidden the dialog shows the description alone.
QStringList soundFileFilters()
{
    // WAV first, as the program always offered; then what else the decoder reads.
    return {
        QStringLiteral("*.wav (*.wav)"),
        QStringLiteral("Iné zvuky (%1)").arg(SoundDecoder::otherPatterns().join(QLatin1Char(' ')))};
}

// QFileDialog keeps its history, last folder and view in Qt's own user configuration
// (~/.config/QtProject.conf), written when a dialog is destroyed and read when one is made.
// The program keeps no configuration beyond Data.ini, and presets the dialog itself: Qt's
// user-scope settings are aimed at a folder that can never exist, the program's own file, so
// that nothing is read and every write fails quietly.
void keepQtSettingsOffDisk()
{
    static const bool done = [] {
        const QString noFolder = QCoreApplication::applicationFilePath();
        if (!QFileInfo(noFolder).isFile()) {
            qCWarning(lcDesktop) << "the program's own file is unknown: Qt's file dialog may "
                                    "write its settings into the user's configuration";
            return false;
        }
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, noFolder);
        return true;
    }();
    Q_UNUSED(done);
}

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
DialogStart dialogStart(const QString &preset, const QString &initialFolder,
                        const QString &defaultFolder)
{
    const auto isFolderHere = [](const QString &folder) {
        const QFileInfo info(folder);
        return info.isAbsolute() && info.isDir();
    };
    if (preset.isEmpty())
        return {isFolderHere(initialFolder) ? initialFolder : defaultFolder, QString()};
    const QFileInfo here(preset);
    if (here.isAbsolute() && isFolderHere(here.absolutePath()))
        return {here.absolutePath(), here.fileName()};
    qsizetype cut = std::max(preset.lastIndexOf(u'/'), preset.lastIndexOf(u'\\'));
    if (cut < 1 && preset.size() >= 2 && preset[1] == u':' && preset[0].isLetter())
        cut = 1;
    return {defaultFolder, preset.mid(cut + 1)};
}

// Tells of a quit request to the application before Qt acts on it.
class QuitWatch : public QObject
{
public:
    QuitWatch(QObject *parent, std::function<void()> quitting)
        : QObject(parent), m_quitting(std::move(quitting))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            m_quitting();
        return false;
    }

private:
    std::function<void()> m_quitting;
};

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

// The application's style, except that each standard icon is made once. Qt's own style loads
// a standard icon anew at each call, and every icon that is painted leaves its pixmaps in Qt's
// pixmap cache under keys of its own: a new alarm box each alarm added about 4 KiB that
// stayed until the cache was full (10 MiB).
class IconKeepingStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option,
                       const QWidget *widget) const override
    {
        if (option)
            return QProxyStyle::standardIcon(icon, option, widget);
        const auto direction = widget ? widget->layoutDirection() : qApp->layoutDirection();
        const auto key = std::pair(int(icon), int(direction));
        auto kept = m_icons.find(key);
        if (kept == m_icons.end())
            kept = m_icons.emplace(key, QProxyStyle::standardIcon(icon, option, widget)).first;
        return kept->second;
    }

private:
    mutable std::map<std::pair<int, int>, QIcon> m_icons;
};

QStyle *alarmBoxStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new IconKeepingStyle(QStyleFactory::create(qApp->style()->name()));
        style->setParent(qApp);
    }
    return style;
}

} // namespace

TKikrikForm::TKikrikForm(Setup setup, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_clock(setup.clock), m_activation(createWindowActivation()),
      m_dialogFolder(setup.soundFolder), m_defaultSoundFolder(setup.soundFolder)
{
    setObjectName(QStringLiteral("KikrikForm"));
    Timer = new Ticker(m_clock, setup.timer, this);
    Timer->setObjectName(QStringLiteral("Timer"));
    m_logic = std::make_unique<AlarmLogic>(AlarmLogic::Services{
        *this, setup.clock, *Timer, setup.logonStart, std::move(setup.timeFormat),
        std::move(setup.iniPath), std::move(setup.soundFolder)});
    m_sound = new SoundPlayer(createSoundOutput(), this);
    createComponents(std::move(setup.desktopTray), std::move(setup.xembedTray));
    // Aims the first tick too: none while hidden and Off, the alarm's second while hidden
    // and armed; showing the window starts the ticks of every second.
    FormCreate();
}

TKikrikForm::~TKikrikForm() = default;

void TKikrikForm::createComponents(std::unique_ptr<DesktopTray> desktopTray,
                                   std::unique_ptr<XEmbedTray> xembedTray)
{
    insertFontFallbacks();
    setWindowTitle(TitleOff);
    // Laid out for Slovak: Qt's words may come in a right-to-left language, the window stays
    // as it is.
    setLayoutDirection(Qt::LeftToRight);
    setWindowIcon(Resources::appIcon());
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, false));
    setFixedSize(177, 241);

    keepQtSettingsOffDisk();
    Open = new QFileDialog(this, QStringLiteral("Otvoriť súbor so zvukom"));
    Open->setObjectName(QStringLiteral("Open"));
    Open->setFileMode(QFileDialog::ExistingFile);
    Open->setAcceptMode(QFileDialog::AcceptOpen);
    Open->setNameFilters(soundFileFilters());
    Open->setOption(QFileDialog::HideNameFilterDetails, true);
    // Qt's own dialog on every desktop. Measured with Qt 6.4: GTK's file chooser (GNOME, Xfce,
    // MATE, Cinnamon, LXDE with Qt's GTK theme) opens in the right folder but presets no file
    // name and stores its state in the user's GSettings; the desktop portal's FileChooser is
    // asked for no folder at all, so it opens wherever the portal last was.
    Open->setOption(QFileDialog::DontUseNativeDialog, true);
    Open->setWindowModality(Qt::ApplicationModal);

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

    TrayIcon =
        new TTrayIcon(windowIcon(), AppTitle, this, std::move(desktopTray), std::move(xembedTray));
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setTaskbarWindow(this);
    TrayIcon->PopupMenu = PopupMenu;
    TrayIcon->SetTrayHint(HintOff);
    TrayIcon->OnDblClick = [this](TTrayIcon *) {
        Polozka1Click();
    };
    connect(TrayIcon, &TTrayIcon::availabilityChanged, this, &TKikrikForm::trayAvailabilityChanged);
    // The session manager ends the program with a quit request of its own. Watched by an
    // object of its own: a filter on the application sees every event of every object.
    qApp->installEventFilter(new QuitWatch(this, [this] {
        // Our own quit comes only after m_closing is set; any other is the session's end.
        if (!m_closing)
            sessionDie();
    }));

    connect(Active, &QPushButton::clicked, this, &TKikrikForm::ActiveClick);
    connect(Select, &QPushButton::clicked, this, &TKikrikForm::SelectClick);
    connect(RepeatBox, &QCheckBox::toggled, this, &TKikrikForm::RepeatBoxClick);
    connect(Polozka1, &QAction::triggered, this, &TKikrikForm::Polozka1Click);
    connect(Polozka2, &QAction::triggered, this, &TKikrikForm::Polozka2Click);
    connect(Timer, &Ticker::tick, this, &TKikrikForm::TimerTimer);
    connect(Timer, &Ticker::zoneChanged, this, [this] { m_logic->timeZoneChanged(); });

    centreOnScreen();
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
    move(available.topLeft() + QPoint((available.width() - frame.width()) / 2,
                                      (available.height() - frame.height()) / 2));
}

void TKikrikForm::showEvent(QShowEvent *event)
{
    // Sent before the window is first painted, so the label is right from the first frame.
    QWidget::showEvent(event);
    m_logic->setOnScreen(!isMinimized());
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

// Handlers

void TKikrikForm::FormCreate()
{
    m_logic->formCreate();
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

void TKikrikForm::AppMinimize()
{
    // Without a tray host the window stays a normal minimized window with its taskbar entry,
    // so the user can always get it back.
    if (TrayIcon->isTrayAvailable()) {
        qCDebug(lcDesktop) << "hiding into the tray";
        hide();
    } else {
        qCDebug(lcDesktop) << "no tray host: minimizing to the taskbar instead";
        // A window never shown yet (a start with --minimized) must reach the window system
        // before it is mapped, or it maps in the Normal state and stays on screen.
        winId();
        showMinimized();
    }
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

// Window behaviour

void TKikrikForm::showAtStart()
{
    show();
    Active->setFocus();
    raise();
    activateWindow();
}

void TKikrikForm::comeForward(const ActivationRight &right)
{
    if (QApplication::activeModalWidget())
        return;
    // Hidden into a tray that has gone away since (its host crashed or was removed): the
    // second start is then the user's only way back to the window.
    if (m_applicationMinimized && !isVisible() && !TrayIcon->isTrayAvailable()) {
        // What "Zobraziť kikrik" does, with the right that came along.
        restoreApplication();
        show();
        bringToFront(right);
        return;
    }
    // A desktop without minimize (sway) leaves the window on screen when asked to minimize
    // it; then it is on screen, and comes forward like any window on screen.
    if (m_applicationMinimized && isVisible() && !TrayIcon->isTrayAvailable() && windowHandle() &&
        windowHandle()->isExposed()) {
        m_applicationMinimized = false;
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    if (m_applicationMinimized || !isVisible() || !isEnabled())
        return;
    bringToFront(right);
}

void TKikrikForm::bringToFront(const ActivationRight &right)
{
    QWidget *target = QApplication::activeModalWidget();
    if (!target)
        target = this;
    if (target->isVisible() && target->isEnabled()) {
        m_activation->bringForward(target, right);
        demandAttentionIfRefused();
    }
}

void TKikrikForm::demandAttentionIfRefused()
{
    // The desktop answers an activation request when it likes; a program that still has no
    // focus a moment later has been refused.
    QTimer::singleShot(AttentionDelayMs, this, [this] {
        if (QApplication::activeWindow() || !isVisible())
            return;
        qCDebug(lcDesktop) << "the desktop kept the window in the background; asking for attention";
        QApplication::alert(this);
    });
}

void TKikrikForm::minimizeApplication()
{
    if (m_applicationMinimized)
        return;
    m_applicationMinimized = true;
    AppMinimize();
}

void TKikrikForm::restoreApplication()
{
    if (!m_applicationMinimized)
        return;
    m_applicationMinimized = false;
    m_restoringFromTray = !isVisible() || isMinimized();
    // Shows the window again; Qt gives the focus back to the control that had it.
    TrayIcon->ShowOnRestore();
}

void TKikrikForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        FormKeyDown(event->key());
        return;
    }
    QWidget::keyPressEvent(event);
}

void TKikrikForm::trayAvailabilityChanged()
{
    if (!m_applicationMinimized)
        return;
    const bool tray = TrayIcon->isTrayAvailable();
    if (!tray && !isVisible()) {
        // A running alarm clock must never be out of reach.
        qCWarning(lcTray) << "the tray went away with the window in it: showing the window";
        Polozka1Click();
    } else if (tray && isVisible() && isMinimized()) {
        qCDebug(lcTray) << "a tray appeared: the minimized window moves into it";
        hide();
    }
}

bool TKikrikForm::sessionQuestionDue() const
{
    return m_logic->isArmed();
}

bool TKikrikForm::sessionCommit(bool mayAsk)
{
    qCDebug(lcSession) << "the session is ending; the question" << (mayAsk ? "may" : "may not")
                       << "be asked";
    if (!m_logic->sessionEnd(mayAsk)) {
        qCDebug(lcSession) << "the user keeps the program: the logout is refused";
        return false;
    }
    m_savedForSession = true;
    qCDebug(lcSession) << "settings saved for the end of the session";
    return true;
}

void TKikrikForm::sessionResumed()
{
    m_savedForSession = false;
}

void TKikrikForm::sessionDie()
{
    // After a save request the settings are already saved and the question was answered;
    // a session manager that ends the program without one gets the settings saved now,
    // without a question that could no longer keep the session.
    qCDebug(lcSession) << "the session manager ends the program"
                       << (m_savedForSession ? "after its save request" : "without asking first");
    if (!m_savedForSession)
        FormClose();
    m_savedForSession = true;
    m_closing = true;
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

void TKikrikForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_logic->setOnScreen(false);
}

void TKikrikForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_restoringFromTray = false;
    if (event->type() != QEvent::WindowStateChange)
        return;
    m_logic->setOnScreen(isVisible() && !isMinimized());
    if (isMinimized() && m_restoringFromTray) {
        // A window minimized before it went into the tray keeps that state in the window
        // system; un-minimizing it while hidden maps it with its old iconic hints, and a busy
        // window manager may apply them after the restore asked for a normal window. The
        // restore goes on rather than hiding the window into the tray again.
        qCDebug(lcDesktop) << "the window manager iconified the window being restored: restoring";
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && m_restoringFromTray)
                showNormal();
        });
        return;
    }
    if (isVisible() && !isMinimized())
        m_restoringFromTray = false;
    if (isMinimized() && !m_applicationMinimized) {
        // The title bar's minimize hides the program into the tray, as Esc does. Hiding from
        // inside the state change confuses some window managers, so it waits a turn.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                minimizeApplication();
        });
    } else if (!isMinimized() && isVisible() && m_applicationMinimized) {
        // Restored from the taskbar where there is no tray.
        m_applicationMinimized = false;
    }
}

void TKikrikForm::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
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
    m_closing = true;
    event->accept();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// AlarmView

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

void TKikrikForm::setDialogFolder(const QString &folder)
{
    m_dialogFolder = folder;
}

std::optional<QString> TKikrikForm::runSoundDialog(const QString &presetPath)
{
    const DialogStart start = dialogStart(presetPath, m_dialogFolder, m_defaultSoundFolder);
    qCDebug(lcDesktop) << "sound dialog opens in" << start.folder << "with" << start.name;
    Open->setDirectory(start.folder);
    Open->selectFile(start.name);
    const int result = Open->exec();
    // The dialog is kept for the next choice; the completion list of its file name field
    // would otherwise stay open on screen after Enter and catch the next key or click.
    for (QCompleter *completer : Open->findChildren<QCompleter *>())
        if (completer->popup())
            completer->popup()->hide();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = Open->selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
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
    box->setStyle(alarmBoxStyle());
    // A style set on a widget does not pass to its children: the buttons take their icons
    // from the button box's.
    if (auto *buttons = box->findChild<QDialogButtonBox *>())
        buttons->setStyle(alarmBoxStyle());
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
    // The main window up first where the desktop allows it, the box above it with the focus.
    if (isVisible() && !isMinimized())
        raise();
    box->show();
    box->raise();
    box->activateWindow();
    demandAttentionIfRefused();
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
