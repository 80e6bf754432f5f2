// What the alarm logic shows and asks through the window (AlarmView): texts, inputs, the
// sound dialog, the message boxes and the sound.

#include "TKikrikForm.h"

#include "AlarmSound.h"
#include "AlarmTexts.h"
#include "Logging.h"
#include "TTrayIcon.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>
#include <utility>

using namespace AlarmTexts;

namespace {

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

} // namespace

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
    QFileDialog *dialog = soundDialog();
    dialog->setDirectory(start.folder);
    dialog->selectFile(start.name);
    const int result = dialog->exec();
    // The dialog is kept for the next choice; the completion list of its file name field
    // would otherwise stay open on screen after Enter and catch the next key or click.
    for (QCompleter *completer : dialog->findChildren<QCompleter *>())
        if (completer->popup())
            completer->popup()->hide();
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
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
