// The window's components: made, laid out as the original window was, and connected to
// their handlers; and the window centred on the screen.

#include "TKikrikForm.h"

#include "AlarmSound.h"
#include "AlarmTexts.h"
#include "FontWarmUp.h"
#include "GradientBanner.h"
#include "Logging.h"
#include "Resources.h"
#include "TTrayIcon.h"
#include "Ticker.h"
#include "Version.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QValidator>
#include <QWindow>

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

// The window was laid out with Windows fonts; where they are missing, the nearest fonts of
// a Linux desktop keep the metrics close (Liberation Sans is metric-compatible with Arial).
// The font is named by the family that is installed rather than through Qt's substitution
// table: for a family that is not installed Qt first sorts every font on the system for
// fallbacks (fontconfig's FcFontSort) before it tries a substitute, once per font, style
// and script, and the window cannot map before its inputs have their fonts.
QString installedFamily(const QString &windowsFamily)
{
    static const QHash<QString, QString> chosen = [] {
        // Waits for the font list the warm-up thread reads.
        QStringList installed = QFontDatabase::families();
        // A family that more than one foundry makes is listed once per foundry, as
        // "Family [Foundry]".
        for (QString &name : installed)
            name = name.section(QStringLiteral(" ["), 0, 0);
        const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                  QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")};
        const QList<std::pair<QString, QStringList>> standIns = {
            {QStringLiteral("MS Sans Serif"), sans},
            {QStringLiteral("Arial"), sans},
            {QStringLiteral("Verdana"),
             {QStringLiteral("DejaVu Sans"), QStringLiteral("Bitstream Vera Sans"),
              QStringLiteral("Liberation Sans")}}};
        QHash<QString, QString> result;
        for (const auto &[family, candidates] : standIns) {
            // With none of them, the desktop's own sans-serif font.
            result.insert(family, QStringLiteral("Sans Serif"));
            for (const QString &candidate : QStringList{family} + candidates) {
                if (installed.contains(candidate, Qt::CaseInsensitive)) {
                    result.insert(family, candidate);
                    break;
                }
            }
        }
        return result;
    }();
    return chosen.value(windowsFamily, windowsFamily);
}

QFont pixelFont(const QString &windowsFamily, int pixels, bool bold)
{
    QFont font(installedFamily(windowsFamily));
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
QStringList soundFileFilters(const QStringList &otherPatterns)
{
    // WAV first, as the program always offered; then what else the decoder reads.
    QStringList filters{QStringLiteral("*.wav (*.wav)")};
    if (!otherPatterns.isEmpty())
        filters << QStringLiteral("Iné zvuky (%1)").arg(otherPatterns.join(QLatin1Char(' ')));
    return filters;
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

} // namespace

void TKikrikForm::createComponents(std::unique_ptr<DesktopTray> desktopTray)
{
    // Joined once the inputs are made.
    FontWarmUp fonts;
    setWindowTitle(TitleOff);
    // Laid out for Slovak: Qt's words may come in a right-to-left language, the window stays
    // as it is.
    setLayoutDirection(Qt::LeftToRight);
    setWindowIcon(Resources::appIcon());
    // Qt's accessibility bridge connects to the session bus and asks it and the accessibility
    // bus a few questions the first time a widget tells of a change; asked here, those round
    // trips overlap the font list being read instead of following it.
    QAccessible::isActive();
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, false));
    setFixedSize(177, 241);

    createInputs();
    fonts.finish();
    createTrayMenu(std::move(desktopTray));
    connectHandlers();
    centreOnScreen();
}

// Made at the first choice of a sound, not with the window: Qt's dialog starts a thread
// that reads the folder, the MIME database and the regular expressions of its filters,
// 2-3 MiB and some milliseconds that a clock which is never asked for a sound would carry.
QFileDialog *TKikrikForm::soundDialog()
{
    if (Open)
        return Open;
    keepQtSettingsOffDisk();
    Open = new QFileDialog(this, QStringLiteral("Otvoriť súbor so zvukom"));
    Open->setObjectName(QStringLiteral("Open"));
    Open->setFileMode(QFileDialog::ExistingFile);
    Open->setAcceptMode(QFileDialog::AcceptOpen);
    Open->setNameFilters(soundFileFilters(m_sound->otherPatterns()));
    Open->setOption(QFileDialog::HideNameFilterDetails, true);
    // Qt's own dialog on every desktop. Measured with Qt 6.4: GTK's file chooser (GNOME, Xfce,
    // MATE, Cinnamon, LXDE with Qt's GTK theme) opens in the right folder but presets no file
    // name and stores its state in the user's GSettings; the desktop portal's FileChooser is
    // asked for no folder at all, so it opens wherever the portal last was.
    Open->setOption(QFileDialog::DontUseNativeDialog, true);
    Open->setWindowModality(Qt::ApplicationModal);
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
