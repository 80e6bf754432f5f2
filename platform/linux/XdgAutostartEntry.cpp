#include "XdgAutostartEntry.h"

#include "Logging.h"
#include "XdgSettingsLocation.h"

#include "FileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Always quoted: deciding when quotes could be left out is where the mistakes hide.
QString quotedArgument(const QString &argument)
{
    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += u'"';
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// The reader of the file undoes these escapes before it looks at the quoting, which is why a
// backslash in the path ends up as four in the file.
QString escapedString(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            escaped += u"\\\\"_s;
            break;
        case u'\t':
            escaped += u"\\t"_s;
            break;
        case u'\n':
            escaped += u"\\n"_s;
            break;
        case u'\r':
            escaped += u"\\r"_s;
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The last resort of a noexcept operation: even the log line may not throw out of it.
void warnUnexpected(const char *operation) noexcept
{
    try {
        qCWarning(lcAutostart, "unexpected failure while the logon-start entry was %s", operation);
    } catch (...) {
    }
}

} // namespace

std::unique_ptr<LogonStartEntry> createLogonStartEntry(const QString &programPath)
{
    if (programPath.isEmpty())
        return std::make_unique<XdgAutostartEntry>(XdgAutostartEntry::runningProgramFile());
    return std::make_unique<XdgAutostartEntry>(programPath);
}

XdgAutostartEntry::XdgAutostartEntry(const QString &programPath, QString autostartDir)
    : XdgAutostartEntry(QFile::encodeName(programPath), std::move(autostartDir))
{
}

XdgAutostartEntry::XdgAutostartEntry(QByteArray programFile, QString autostartDir)
    : m_programFile(std::move(programFile)),
      m_autostartDir(autostartDir.isEmpty()
                         ? XdgSettingsLocation().userConfigDir() + u"/autostart"_s
                         : std::move(autostartDir))
{
}

QByteArray XdgAutostartEntry::runningProgramFile()
{
    QByteArray path(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
    if (length <= 0 || length >= path.size())
        return QByteArray();
    path.truncate(length);
    // A program file replaced while it runs (an update) is named "... (deleted)": the entry
    // is for the file at its path, which the kernel no longer names.
    struct stat info = {};
    if (!path.startsWith('/') || ::stat(path.constData(), &info) != 0)
        return QByteArray();
    return path;
}

QString XdgAutostartEntry::filePath() const
{
    return QDir(m_autostartDir).filePath(u"kikrik.desktop"_s);
}

QString XdgAutostartEntry::execValue(const QByteArray &programFile)
{
    // The usual path needs no escapes, and every launcher reads it the same.
    const bool plain = programFile.startsWith('/') &&
                       std::all_of(programFile.begin(), programFile.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || QByteArrayView("/._+-").contains(c);
                       });
    if (plain)
        return quotedArgument(QString::fromLatin1(programFile));

    // Any other path is spelled as the decimal codes of its bytes, which awk turns into the
    // octal escapes of a printf format for the shell, which prints the path and starts it.
    // GLib reads Exec by the Desktop Entry rules, but systemd's autostart generator (Plasma,
    // GNOME on systemd) unescapes every argument once more, makes the program (the first
    // word) a bare unit-file word in which blanks split and "%" starts a specifier, and
    // writes "$" so that the unit hands the shell a "\\$": a path or a script with a
    // backslash, a blank, "%" or "$" would reach the two differently. Digits reach both
    // unchanged, and the awk program holds no "$", "\\" or "`" (it makes the quote, the dollar
    // and the backslash the shell needs itself). Only ASCII passes through awk, so its locale
    // does not matter and the program gets the launcher's environment untouched: the shell's
    // own PWD and SHLVL are taken away again where the launcher had none. The "X" keeps the
    // shell's command substitution from eating a line break at the path's end.
    QString command =
        u"/usr/bin/env awk "_s +
        quotedArgument(u"BEGIN{q=sprintf(\"%c\",39);b=sprintf(\"%c\",92);"
                       u"d=sprintf(\"%c\",36);w=sprintf(\"%c\",34);p=\"\";u=\"\";"
                       u"if(!(\"PWD\" in ENVIRON))u=\"unset PWD;\";"
                       u"if(!(\"SHLVL\" in ENVIRON))u=u \"unset SHLVL;\";"
                       u"for(i=1;i<ARGC;i++)p=p b sprintf(\"%03o\",ARGV[i]+0);"
                       u"exit system(u \"p=\" d \"(printf \" q p \"X\" q \");exec \" w d "
                       u"\"{p%X}\" w)}"_s);
    for (const char byte : programFile)
        command += u' ' + QString::number(static_cast<unsigned char>(byte));
    // A "%" would otherwise start a field code (%f, %U, ...) that the launcher expands.
    command.replace(u'%', u"%%"_s);
    return escapedString(command);
}

void XdgAutostartEntry::write() noexcept
{
    // Arming must go on even when the desktop cannot be told to start us again.
    try {
        if (!QDir().mkpath(m_autostartDir)) {
            qCWarning(lcAutostart) << "cannot create the autostart folder" << m_autostartDir
                                   << "- the alarm will not come back after a new log-on";
            return;
        }
        const QString text = u"[Desktop Entry]\n"
                             u"Type=Application\n"
                             u"Name=Kikrik\n"
                             u"Comment=Budík, ktorý po prihlásení čaká na nastavený čas\n"
                             u"Icon=kikrik\n"
                             u"Exec="_s +
                             execValue(m_programFile) +
                             u"\n"
                             u"X-GNOME-Autostart-enabled=true\n"_s;
        const QByteArray bytes = text.toUtf8();
        // Every start of an armed program comes here: an entry that is right stays untouched.
        QFile existing(filePath());
        if (existing.open(QIODevice::ReadOnly) && existing.read(bytes.size() + 1) == bytes)
            return;
        existing.close();
        // A half-written entry could start something else, so the old one stays until the new
        // one is complete.
        QString why;
        if (!createFileStore()->replace(filePath(), bytes, &why)) {
            qCWarning(lcAutostart) << "cannot write" << filePath() << ":" << why;
            return;
        }
        qCDebug(lcAutostart) << "wrote" << filePath();
    } catch (...) {
        warnUnexpected("written");
    }
}

void XdgAutostartEntry::remove() noexcept
{
    try {
        if (!QFileInfo::exists(filePath()))
            return;
        QString why;
        if (!createFileStore()->remove(filePath(), &why)) {
            qCWarning(lcAutostart) << "cannot remove" << filePath() << ":" << why
                                   << "- the program will still start at the next log-on";
            return;
        }
        qCDebug(lcAutostart) << "removed" << filePath();
    } catch (...) {
        warnUnexpected("removed");
    }
}
