#include "XdgAutostartEntry.h"

#include "Logging.h"
#include "LogonStart.h"
#include "SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <utility>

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
    return std::make_unique<XdgAutostartEntry>(programPath);
}

XdgAutostartEntry::XdgAutostartEntry(QString programPath, QString autostartDir)
    : m_programPath(std::move(programPath)),
      m_autostartDir(autostartDir.isEmpty() ? SettingsLocation::userConfigDir() + u"/autostart"_s
                                            : std::move(autostartDir))
{
}

QString XdgAutostartEntry::filePath() const
{
    return QDir(m_autostartDir).filePath(u"kikrik.desktop"_s);
}

QString XdgAutostartEntry::execValue(const QString &programPath)
{
    // The usual path needs no escapes, and every launcher reads it the same.
    const bool plain = programPath.startsWith(u'/') &&
                       std::all_of(programPath.begin(), programPath.end(), [](QChar c) {
                           return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                                  (c >= u'0' && c <= u'9') || QStringView(u"/._+-").contains(c);
                       });
    if (plain)
        return quotedArgument(programPath);

    // Any other path is spelled as the decimal codes of its bytes, which awk turns back into
    // the path and starts through the shell. GLib reads Exec by the Desktop Entry rules, but
    // systemd's autostart generator (Plasma, GNOME on systemd) unescapes every argument once
    // more, makes the program (the first word) a bare unit-file word in which blanks split and
    // "%" starts a specifier, and writes "$" so that the unit hands the shell a "\\$": a path
    // or a script with a backslash, a blank, "%" or "$" would reach the two differently. Digits
    // reach both unchanged, and the awk program holds no "$", "\\" or "`" (it makes the quote
    // and the backslash the shell needs itself). The C locale keeps awk from writing a code
    // above 127 as a multibyte character.
    QString command = u"/usr/bin/env "_s + quotedArgument(u"LC_ALL=C"_s) + u" awk "_s +
                      quotedArgument(u"BEGIN{q=sprintf(\"%c\",39);b=sprintf(\"%c\",92);p=q;"
                                     u"for(i=1;i<ARGC;i++){c=sprintf(\"%c\",ARGV[i]+0);"
                                     u"if(c==q)c=q b q q;p=p c}exit system(\"exec \" p q)}"_s);
    for (const char byte : QFile::encodeName(programPath))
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
                             execValue(m_programPath) +
                             u"\n"
                             u"X-GNOME-Autostart-enabled=true\n"_s;
        // A half-written entry could start something else, so the old one stays until the new
        // one is complete.
        QSaveFile file(filePath());
        if (!file.open(QIODevice::WriteOnly)) {
            qCWarning(lcAutostart) << "cannot write" << filePath() << ":" << file.errorString();
            return;
        }
        file.write(text.toUtf8());
        if (!file.commit()) {
            qCWarning(lcAutostart) << "cannot write" << filePath() << ":" << file.errorString();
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
        QFile file(filePath());
        if (!file.exists())
            return;
        if (!file.remove()) {
            qCWarning(lcAutostart) << "cannot remove" << filePath() << ":" << file.errorString()
                                   << "- the program will still start at the next log-on";
            return;
        }
        qCDebug(lcAutostart) << "removed" << filePath();
    } catch (...) {
        warnUnexpected("removed");
    }
}
