/*
 * Checks reading and writing of INI settings files by running IniFile, and in one test
 * IniDocument, against byte-exact file contents. A test puts known bytes on disk, makes a call,
 * then compares both the value returned and the raw bytes left behind, so that a change to a
 * neighbouring line, line ending or encoding shows up. Qt Test runs init() and cleanup() around
 * each row, which gives the row a fresh temporary folder and a path in m_path where no file exists
 * yet. Functions ending in _data fill the table that their namesake fetches by column name. The
 * later tests make writing fail or restrict it, through permissions, a folder that takes no new
 * files, a full disk or a size limit, and then look for a thrown IniFileError, an untouched old
 * file and no leftovers.
 */
#include "IniFile.h"
#include "KikrikError.h"
#include "fixtures/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an empty array both for an empty file and for one that cannot be opened. Tests must
// therefore restore read permission before they compare, or a locked file would look like an
// emptied one.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Truncates what was there, so a test can call it again to replace the whole content. Comparing
// the count returned by write() turns a short write into false. The QFile closes when the function
// returns, so the bytes are flushed before the caller opens the file by another handle.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Encodes with a byte order mark in front, FF FE for little endian and FE FF for big endian.
// Expected contents built with this helper include the mark, so comparing the bytes also proves
// that the mark survived the save.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// Root passes the permission bits, so a folder that must refuse new files is also made
// immutable where the file system allows it. ok() says whether the folder refuses.
class LockedFolder
{
public:
    // The steps depend on their order: remember the permissions, take away the write bit, add the
    // immutable flag for root, then probe. The probe tries to create a file and so tests the
    // result itself instead of trusting the earlier steps; if the file does get created it is
    // removed again, and the folder stays clean for a test that lists it.
    explicit LockedFolder(QString path) : m_path(std::move(path))
    {
        m_mode = QFile::permissions(m_path);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        // The result is 0 only when chattr started and succeeded. A missing tool or a file system
        // without the flag gives another value, m_immutable stays false, and the destructor then
        // has no flag to clear.
        if (geteuid() == 0)
            m_immutable =
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
        QFile probe(m_path + QStringLiteral("/probe"));
        m_ok = !probe.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        if (!m_ok)
            probe.remove();
    }
    // The immutable flag has to go first, because the permissions of an immutable folder cannot be
    // changed. Without both steps QTemporaryDir could not delete the folder's contents in
    // cleanup().
    ~LockedFolder()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        QFile::setPermissions(m_path, m_mode);
    }
    // A copy would unlock the folder when it is destroyed, while the other object still counts on
    // the lock.
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_path;
    // Permissions found before the lock, put back by the destructor.
    QFile::Permissions m_mode;
    // Set only when this object added the flag itself, so the destructor does not run chattr
    // needlessly.
    bool m_immutable = false;
    bool m_ok = false;
};

// The text expected in IniFileError::message(). It holds the path exactly as it was handed to
// IniFile, so a test must pass the same string here, not a resolved or cleaned one.
QString writeFailure(const QString &path)
{
    return QStringLiteral("Unable to write to ") + path;
}

// A hand-edited file of the kind users carry around: comments, blank lines (one holding only a
// tab), blanks around names and values, a key before any section and a blank-terminated end.
const char *const Fixture = "; Kikrik – nastavenia\n"
                            "Version=1\n"
                            "\n"
                            "[Alarm]\n"
                            "  Time = 07:30   \n"
                            "; zvonenie\n"
                            "Sound=C:\\Windows\\Media\\ring.wav\n"
                            "Text=\"  Vstávaj  \"\n"
                            "\n"
                            "\t\n"
                            "[Window]\n"
                            "Left=100\n"
                            "Top = 200\n"
                            "\n";

// Links, owners and writes in place are kept by the POSIX file store; the portable one (the
// dummy platform's) replaces the file whole through QSaveFile and promises neither.
bool storeKeepsLinks()
{
    // The variable comes from the environment of whoever starts the test. When it is not set the
    // answer is false, and the tests that depend on links or on writing in place are skipped
    // instead of failing.
    return qgetenv("KIKRIK_FILE_STORE") == "posix";
}

} // namespace

// Columns of a Qt Test table accept only types known to the meta-type system. Declaring the
// element type is enough for the QList<IniFile::Entry> column as well, because Qt derives its own
// containers from their element.
Q_DECLARE_METATYPE(IniFile::Entry)

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs a slot with the slot of the same name plus _data by name alone. Renaming one
    // without the other would leave the test without its rows, and QFETCH would then find no data.
    void readsValues_data();
    void readsValues();
    void capsReadsAtLongestValue_data();
    void capsReadsAtLongestValue();
    void capsDefaultAtLongestValue();
    void readsMissingOrUnreadableFileAsDefault();
    void holdsOnlyThePath();

    void writeChangesOnlyItsLine_data();
    void writeChangesOnlyItsLine();
    void writeCreatesMissingFile();
    void valuesReadBackAsWritten_data();
    void valuesReadBackAsWritten();
    void lineBreaksInValuesBecomeBlanks_data();
    void lineBreaksInValuesBecomeBlanks();

    void readsWindows1250_data();
    void readsWindows1250();
    void encodingsKeptByteForByte_data();
    void encodingsKeptByteForByte();
    void windows1250FileStaysWindows1250_data();
    void windows1250FileStaysWindows1250();

    void refusedWriteThrows_data();
    void refusedWriteThrows();
    void refusedWriteKeepsExistingFile_data();
    void refusedWriteKeepsExistingFile();
    void writeReplacesFileAndKeepsPermissions();
    void writeInPlaceWhereFolderRefusesNewFiles();
    void readOnlyFileIsNeverWritten_data();
    void readOnlyFileIsNeverWritten();
    void specialFilesAreNeitherReadNorWritten_data();
    void specialFilesAreNeitherReadNorWritten();
    void readsUpToTheSizeLimit();
    void writeStringsSetsAllInOneWrite();

    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveKeepsLinksOwnerAndAttributes_data();
    void saveKeepsLinksOwnerAndAttributes();

private:
    // Held by pointer so that init() can make a new folder and cleanup() can delete it for each
    // row, although the test object itself lives through the whole run.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of Data.ini inside m_dir. init() only composes the name; a test that needs the file
    // writes it first.
    QString m_path;
};

// A failed QVERIFY here keeps the test function from running, so the tests can use m_dir without
// checking it.
void TestIniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("Data.ini"));
}

// Destroying the QTemporaryDir deletes the folder with its contents. This works only if the test
// has released its locks by then, which is why LockedFolder objects live in inner blocks.
void TestIniFile::cleanup()
{
    m_dir.reset();
}

// The rows describe the reading rules: how names are matched, how blanks and quotes are stripped
// from a value, where a line ends, which duplicate wins, and what counts as missing. An expected
// value of "<default>" means that the key must not be found.
void TestIniFile::readsValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString alarm = QStringLiteral("Alarm");
    const QString time = QStringLiteral("Time");
    const QString text = QStringLiteral("Text");
    // Every row reads with this default, so that a row expecting a value cannot pass by
    // falling back to it.
    const QString missing = QStringLiteral("<default>");

    QTest::newRow("plain") << QByteArray("[Alarm]\nTime=07:30\n") << alarm << time << "07:30";
    QTest::newRow("names in another case")
        << QByteArray("[ALARM]\ntIME=07:30\n") << QStringLiteral("alarm") << QStringLiteral("TiMe")
        << "07:30";
    // Matching without regard to case has to cover letters beyond ASCII. A comparison that folds
    // only A to Z would miss "Budík" against "BUDÍK" and "Čas" against "čAS".
    QTest::newRow("Slovak names in another case")
        << QByteArray("[Budík]\nČas=07:30\n") << QStringLiteral("BUDÍK") << QStringLiteral("čAS")
        << "07:30";
    QTest::newRow("blanks around names")
        << QByteArray("  [ Alarm ]  \n\t Time \t= 07:30\n") << alarm << time << "07:30";
    // The header ends at its closing bracket, and what follows on that line is ignored rather than
    // made part of the name.
    QTest::newRow("text after the header's bracket")
        << QByteArray("[Alarm] ; hlavný budík\nTime=07:30\n") << alarm << time << "07:30";
    QTest::newRow("name with a blank inside") << QByteArray("[Alarm]\nSnooze Minutes = 5\n")
                                              << alarm << QStringLiteral("Snooze Minutes") << "5";
    QTest::newRow("blanks around the value")
        << QByteArray("[Alarm]\nTime= \t 07:30 \t \n") << alarm << time << "07:30";
    QTest::newRow("blanks inside the value")
        << QByteArray("[Alarm]\nText=Vstávaj,  lenivec\n") << alarm << text << "Vstávaj,  lenivec";
    QTest::newRow("double quotes")
        << QByteArray("[Alarm]\nText=\"  Vstávaj  \"\n") << alarm << text << "  Vstávaj  ";
    QTest::newRow("single quotes")
        << QByteArray("[Alarm]\nText='\tVstávaj'\n") << alarm << text << "\tVstávaj";
    QTest::newRow("quotes inside blanks")
        << QByteArray("[Alarm]\nText =  \"a b\"  \n") << alarm << text << "a b";
    // The stored text is "'a'" with double quotes outside. Removing the outer pair leaves 'a' with
    // its single quotes; a loop that went on stripping would return a bare a.
    QTest::newRow("only one pair removed")
        << QByteArray("[Alarm]\nText=\"'a'\"\n") << alarm << text << "'a'";
    QTest::newRow("empty quotes") << QByteArray("[Alarm]\nText=\"\"\n") << alarm << text << "";
    QTest::newRow("mismatched quotes")
        << QByteArray("[Alarm]\nText=\"a'\n") << alarm << text << "\"a'";
    QTest::newRow("opening quote only")
        << QByteArray("[Alarm]\nText=\"abc\n") << alarm << text << "\"abc";
    QTest::newRow("closing quote only")
        << QByteArray("[Alarm]\nText=abc'\n") << alarm << text << "abc'";
    // A single quote character is both the first and the last one of the value. Stripping needs at
    // least two characters, otherwise this one would be taken for a pair.
    QTest::newRow("lone quote") << QByteArray("[Alarm]\nText=\"\n") << alarm << text << "\"";
    QTest::newRow("quotes inside") << QByteArray("[Alarm]\nText=povedz \"ahoj\" hneď\n") << alarm
                                   << text << "povedz \"ahoj\" hneď";
    // The line is split at its first equals sign: "Text" is the name and "a=b==c=" the value, with
    // its later signs kept.
    QTest::newRow("equals signs") << QByteArray("[Alarm]\nText=a=b==c=\n") << alarm << text
                                  << "a=b==c=";
    QTest::newRow("semicolon and commas") << QByteArray("[Alarm]\nText=ráno; potom, večer,\n")
                                          << alarm << text << "ráno; potom, večer,";
    QTest::newRow("backslashes") << QByteArray("[Alarm]\nSound=C:\\Windows\\Media\\ring.wav\n")
                                 << alarm << QStringLiteral("Sound")
                                 << "C:\\Windows\\Media\\ring.wav";
    QTest::newRow("empty value is not missing")
        << QByteArray("[Alarm]\nText=\n") << alarm << text << "";
    QTest::newRow("CRLF endings") << QByteArray("[Alarm]\r\nTime=07:30\r\n") << alarm << time
                                  << "07:30";
    // A CRLF file whose LF is turned into CRLF once more ends its lines with CR CR LF. Both CRs
    // belong to the ending; if one stayed, the header and the value would carry it along.
    QTest::newRow("endings converted twice")
        << QByteArray("[Alarm]\r\r\nTime=07:30\r\r\n") << alarm << time << "07:30";
    QTest::newRow("no break after the last line")
        << QByteArray("[Alarm]\nTime=07:30") << alarm << time << "07:30";
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[Alarm]\nText=Budík ľščťžýáíé\n")
                                    << alarm << text << "Budík ľščťžýáíé";
    QTest::newRow("first of duplicate keys")
        << QByteArray("[Alarm]\nTime=07:30\ntime=08:00\n") << alarm << time << "07:30";
    // Two sections match "Alarm" without regard to case, and the one higher up answers. The later
    // "08:00" must not replace the value already found.
    QTest::newRow("first of duplicate sections")
        << QByteArray("[Alarm]\nTime=07:30\n[Window]\n[alarm]\nTime=08:00\n") << alarm << time
        << "07:30";
    // The search ends with the first matching section. Time stands only under the second header,
    // so the read gives the default and the two sections are not merged.
    QTest::newRow("key only in a repeated section")
        << QByteArray("[Alarm]\nText=x\n[alarm]\nTime=08:00\n") << alarm << time << missing;
    QTest::newRow("key before any section")
        << QByteArray("Time=07:30\n[Alarm]\nText=x\n") << alarm << time << missing;
    QTest::newRow("key in another section")
        << QByteArray("[Window]\nTime=07:30\n[Alarm]\nText=x\n") << alarm << time << missing;
    QTest::newRow("commented-out key")
        << QByteArray("[Alarm]\n;Time=07:30\n  ; Time=08:00\n") << alarm << time << missing;
    QTest::newRow("comment is never a key, whatever its text")
        << QByteArray("[Alarm]\n;Time=07:30\n") << alarm << QStringLiteral(";Time") << missing;
    QTest::newRow("line without equals sign")
        << QByteArray("[Alarm]\nTime\nTime 07:30\n") << alarm << time << missing;
    QTest::newRow("key name only starts alike")
        << QByteArray("[Alarm]\nTimeout=5\nTim=6\n") << alarm << time << missing;
    QTest::newRow("missing section")
        << QByteArray("[Alarmy]\nTime=07:30\n") << alarm << time << missing;
    // The file exists here but holds no bytes; readsMissingOrUnreadableFileAsDefault covers the
    // case with no file at all.
    QTest::newRow("empty file") << QByteArray() << alarm << time << missing;
}

void TestIniFile::readsValues()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QVERIFY(writeBytes(m_path, content));
    // The default must be the same literal as "missing" in readsValues_data. An empty stored value
    // then stays distinct from a key that is not there.
    QCOMPARE(IniFile(m_path).readString(section, key, QStringLiteral("<default>")), expected);
}

// Stored values around the limit of MaxValueLength UTF-16 units. In the last row the emoji takes
// two units, so the text is one unit too long and the cut falls inside the pair. The first half is
// dropped too, and the result is one unit shorter than the limit.
void TestIniFile::capsReadsAtLongestValue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");

    const int longest = IniFile::MaxValueLength;
    // The last unit allowed differs from the filler before it and from the z that follows in the
    // longer rows. A cut one place too early loses the y, and one place too late shows a z.
    const QString atLimit = QString(longest - 1, u'x') + u'y';

    QTest::newRow("at the limit") << atLimit << atLimit;
    QTest::newRow("one over the limit") << atLimit + u'z' << atLimit;
    QTest::newRow("far over the limit") << atLimit + QString(5000, u'z') << atLimit;
    // The quotes are removed before the value is cut, so a quoted value of the longest length
    // reads whole.
    QTest::newRow("quoted, at the limit") << u'"' + atLimit + u'"' << atLimit;
    // Half a surrogate pair is not a character.
    QTest::newRow("pair across the limit")
        << QString(longest - 1, u'x') + QStringLiteral("😀") << QString(longest - 1, u'x');
}

// The Time line after the long value is read too, to prove that the cut applies to the returned
// text and not to how far the parser moves on in the file.
void TestIniFile::capsReadsAtLongestValue()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    QVERIFY(writeBytes(m_path, "[Alarm]\nText=" + stored.toUtf8() + "\nTime=07:30\n"));
    const IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Text")), expected);
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time")),
             QStringLiteral("07:30"));
}

// The key is absent, so the default comes back, and it obeys the same limit as a stored value. It
// is two units too long, and the added "yz" is cut off.
void TestIniFile::capsDefaultAtLongestValue()
{
    QVERIFY(writeBytes(m_path, "[Alarm]\nTime=07:30\n"));
    const QString atLimit(IniFile::MaxValueLength, u'x');
    QCOMPARE(IniFile(m_path).readString(QStringLiteral("Alarm"), QStringLiteral("Text"),
                                        atLimit + QStringLiteral("yz")),
             atLimit);
}

// Three paths that give no content: no file, a folder under the file's name, and a file in a
// folder that does not exist. None of them is an error for a reader. The last call leaves out the
// default and gets an empty string.
void TestIniFile::readsMissingOrUnreadableFileAsDefault()
{
    const QString fallback = QStringLiteral("07:00");
    QCOMPARE(IniFile(m_path).readString(QStringLiteral("Alarm"), QStringLiteral("Time"), fallback),
             fallback);
    // Reading must not create the file as a side effect.
    QVERIFY(!QFile::exists(m_path));

    const QString folder = m_dir->filePath(QStringLiteral("Folder.ini"));
    QVERIFY(QDir().mkdir(folder));
    QCOMPARE(IniFile(folder).readString(QStringLiteral("Alarm"), QStringLiteral("Time"), fallback),
             fallback);

    const QString inMissingFolder = m_dir->filePath(QStringLiteral("missing/Data.ini"));
    QCOMPARE(IniFile(inMissingFolder).readString(QStringLiteral("Alarm"), QStringLiteral("Time")),
             QString());
}

// The object is made before the file exists and is used throughout, while the content changes
// behind its back. A copy kept from the constructor or from an earlier read would return an old
// time in one of the three steps.
void TestIniFile::holdsOnlyThePath()
{
    const IniFile ini(m_path);
    QVERIFY(!QFile::exists(m_path));

    // Another program (or another IniFile) may change the file between two reads.
    QVERIFY(writeBytes(m_path, "[Alarm]\nTime=07:30\n"));
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time")),
             QStringLiteral("07:30"));
    QVERIFY(writeBytes(m_path, "[Alarm]\nTime=08:15\n"));
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time")),
             QStringLiteral("08:15"));

    // This write goes through a second object, so the first one can learn of it only from the
    // disk.
    IniFile(m_path).writeString(QStringLiteral("Alarm"), QStringLiteral("Time"),
                                QStringLiteral("09:00"));
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time")),
             QStringLiteral("09:00"));
}

// Each row holds the whole file before and after one write. A changed line is written anew as
// name=value, so "  Time = 07:30   " becomes "Time=08:15" without its blanks, while the lines
// around it must match byte for byte. A new key goes below the last line of its section that is
// not blank, which keeps the empty lines between sections where they were.
void TestIniFile::writeChangesOnlyItsLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    const QByteArray fixture(Fixture);
    // Every line the rows name occurs once in the fixture.
    const auto replaced = [&](const char *line, const char *by) {
        // Works on a copy, so each row starts from the untouched fixture.
        return QByteArray(fixture).replace(line, by);
    };

    // One change to the fixture, described once with LF endings; the loop below turns it into an
    // LF row and a CRLF row. The texts are UTF-8 and become QString only when the row is added.
    struct Change
    {
        const char *name;
        const char *section;
        const char *key;
        const char *value;
        QByteArray after;
    };
    const Change changes[] = {
        // The key keeps its spelling in the file, whatever the caller's case.
        {"existing key", "alarm", "TIME", "08:15", replaced("  Time = 07:30   \n", "Time=08:15\n")},
        {"existing key, empty value", "Alarm", "Text", "",
         replaced("Text=\"  Vstávaj  \"\n", "Text=\n")},
        {"existing key, blanks kept by quotes", "Alarm", "Sound", " ring.wav ",
         replaced("Sound=C:\\Windows\\Media\\ring.wav\n", "Sound=\" ring.wav \"\n")},
        {"new key after the section's last line", "Alarm", "Snooze", "5",
         replaced("Text=\"  Vstávaj  \"\n", "Text=\"  Vstávaj  \"\nSnooze=5\n")},
        {"new key in the last section", "Window", "Width", "300",
         replaced("Top = 200\n", "Top = 200\nWidth=300\n")},
        {"new key, empty value", "Window", "Width", "",
         replaced("Top = 200\n", "Top = 200\nWidth=\n")},
        // "Version" above the first section belongs to none, so [Alarm] gets its own.
        {"key of the same name before any section", "Alarm", "Version", "2",
         replaced("Text=\"  Vstávaj  \"\n", "Text=\"  Vstávaj  \"\nVersion=2\n")},
        {"name found only in a comment", "Alarm", "zvonenie", "1",
         replaced("Text=\"  Vstávaj  \"\n", "Text=\"  Vstávaj  \"\nzvonenie=1\n")},
        {"new section at the end", "Budík", "Opakovať", "áno", fixture + "[Budík]\nOpakovať=áno\n"},
    };
    for (const Change &change : changes) {
        // The nine changes run with both endings and give eighteen rows.
        for (const bool crlf : {false, true}) {
            QByteArray before = fixture;
            QByteArray after = change.after;
            if (crlf) {
                // The fixture contains LF alone, so a plain replacement cannot double a CR. The
                // "\\r" in the sound path is a backslash and a letter, not a CR, and is left as it
                // is.
                before.replace("\n", "\r\n");
                after.replace("\n", "\r\n");
            }
            // The row name is put together by addRow, which formats and stores it. The suffix
            // keeps names unique, so that a single failing row can be run by its name.
            QTest::addRow("%s%s", change.name, crlf ? ", CRLF" : "")
                << before << QString::fromUtf8(change.section) << QString::fromUtf8(change.key)
                << QString::fromUtf8(change.value) << after;
        }
    }

    // With no first line to copy an ending from, the new lines end in LF.
    QTest::newRow("empty file") << QByteArray() << "Alarm"
                                << "Time"
                                << "07:30" << QByteArray("[Alarm]\nTime=07:30\n");
    // The last line lacks a break, so one has to be added before the new key; otherwise the result
    // would be "Time=07:30Text=x". The added line gets a break of its own.
    QTest::newRow("new key, no break at the end")
        << QByteArray("[Alarm]\nTime=07:30") << "Alarm"
        << "Text"
        << "x" << QByteArray("[Alarm]\nTime=07:30\nText=x\n");
    QTest::newRow("new section, no break at the end")
        << QByteArray("[Alarm]\nTime=07:30") << "Window"
        << "Left"
        << "1" << QByteArray("[Alarm]\nTime=07:30\n[Window]\nLeft=1\n");
    // The ending is taken from the first line, CRLF. It is used both to complete the unfinished
    // last line and for the two added ones.
    QTest::newRow("new section, CRLF and no break at the end")
        << QByteArray("[Alarm]\r\nTime=07:30") << "Window"
        << "Left"
        << "1" << QByteArray("[Alarm]\r\nTime=07:30\r\n[Window]\r\nLeft=1\r\n");
    // The section has no keys, so its header is the last line that is not blank. The key goes
    // directly below it and above the empty line.
    QTest::newRow("new key after the header only")
        << QByteArray("[Alarm]\n\n[Window]\n") << "Alarm"
        << "Time"
        << "07:30" << QByteArray("[Alarm]\nTime=07:30\n\n[Window]\n");
    // Replacing a line does not give it a break that it did not have.
    QTest::newRow("existing key, no break at the end")
        << QByteArray("[Alarm]\nTime=07:30") << "Alarm"
        << "Time"
        << "08:15" << QByteArray("[Alarm]\nTime=08:15");
    // Each line keeps its own ending; added lines follow the first line's.
    QTest::newRow("mixed endings") << QByteArray("[Alarm]\r\nTime=07:30\nText=x\r\n") << "Alarm"
                                   << "Time"
                                   << "08:15" << QByteArray("[Alarm]\r\nTime=08:15\nText=x\r\n");
    // The new key stands after a line that ends in LF but receives CRLF, since the first line
    // decides and not the neighbour.
    QTest::newRow("mixed endings, new key")
        << QByteArray("[Alarm]\r\nTime=07:30\nText=x\n") << "Alarm"
        << "Sound"
        << "a.wav" << QByteArray("[Alarm]\r\nTime=07:30\nText=x\nSound=a.wav\r\n");
    // Writing picks the same duplicate as reading. Had the second line been changed instead, the
    // read that follows would still return the old value.
    QTest::newRow("first of duplicate keys")
        << QByteArray("[Alarm]\nTime=07:30\ntime=08:00\n") << "Alarm"
        << "Time"
        << "09:00" << QByteArray("[Alarm]\nTime=09:00\ntime=08:00\n");
    // The key exists only in the repeated section. It is added to the first one nevertheless,
    // because that is where a read looks for it.
    QTest::newRow("first of duplicate sections")
        << QByteArray("[Alarm]\nTime=07:30\n\n[Window]\n[alarm]\nText=x\n") << "Alarm"
        << "Text"
        << "y" << QByteArray("[Alarm]\nTime=07:30\nText=y\n\n[Window]\n[alarm]\nText=x\n");
    QTest::newRow("BOM kept") << QByteArray("\xEF\xBB\xBF[Alarm]\nTime=07:30\n") << "Alarm"
                              << "Time"
                              << "08:15" << QByteArray("\xEF\xBB\xBF[Alarm]\nTime=08:15\n");
}

// Comparing the bytes shows that nothing else moved, and reading back shows that the line written
// means the value asked for. The read uses the caller's spelling of the names, which may differ in
// case from the file's.
void TestIniFile::writeChangesOnlyItsLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QVERIFY(writeBytes(m_path, before));
    IniFile ini(m_path);
    ini.writeString(section, key, value);
    QCOMPARE(fileBytes(m_path), after);
    QCOMPARE(ini.readString(section, key, QStringLiteral("<default>")), value);
}

// The first write creates the file together with its section, the second finds the section and
// adds to it. The new file gets LF endings and no byte order mark, and "Budík" goes into it as
// UTF-8.
void TestIniFile::writeCreatesMissingFile()
{
    IniFile ini(m_path);
    ini.writeString(QStringLiteral("Alarm"), QStringLiteral("Time"), QStringLiteral("07:30"));
    QCOMPARE(fileBytes(m_path), "[Alarm]\nTime=07:30\n");
    ini.writeString(QStringLiteral("Alarm"), QStringLiteral("Text"), QStringLiteral("Budík"));
    QCOMPARE(fileBytes(m_path), "[Alarm]\nTime=07:30\nText=Budík\n");
}

// Values that the reading rules would alter if they were stored bare: blanks at the ends would be
// trimmed and an enclosing pair of quotes removed. The writer has to add quotes of its own in
// those cases, and the other rows make sure that ordinary text also comes back unchanged.
void TestIniFile::valuesReadBackAsWritten_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << QStringLiteral("07:30");
    // Must come back as an empty value and not as "<default>", so the key has to be present in the
    // file.
    QTest::newRow("empty") << QString();
    QTest::newRow("leading blank") << QStringLiteral(" a");
    QTest::newRow("trailing blanks") << QStringLiteral("a  ");
    QTest::newRow("tabs at both ends") << QStringLiteral("\ta b\t");
    QTest::newRow("only blanks") << QStringLiteral(" \t ");
    // Only spaces and tabs are trimmed, so other white space needs no quotes to survive.
    QTest::newRow("no-break spaces at the ends") << QStringLiteral("\u00A007:30\u00A0");
    QTest::newRow("form feed and vertical tab") << QStringLiteral("\f07:30\v");
    // Stored bare, this would read back as a without quotes. It has to go out inside a further
    // pair, of which the reader removes exactly one.
    QTest::newRow("double-quoted") << QStringLiteral("\"a\"");
    QTest::newRow("single-quoted") << QStringLiteral("'a'");
    QTest::newRow("two quotes") << QStringLiteral("\"\"");
    QTest::newRow("quoted blanks") << QStringLiteral("\" a \"");
    QTest::newRow("quotes inside blanks") << QStringLiteral(" \"a\" ");
    // The two ends differ, so the reader does not take them for a pair and leaves them in place.
    QTest::newRow("mismatched quotes") << QStringLiteral("\"a'");
    QTest::newRow("lone quote") << QStringLiteral("'");
    QTest::newRow("quotes inside") << QStringLiteral("povedz \"ahoj\" a 'čau'");
    QTest::newRow("equals, semicolon, comma") << QStringLiteral("=a;b,c=");
    // A semicolon starts a comment only at the beginning of a line. Here it follows "Text=", so it
    // belongs to the value.
    QTest::newRow("leading semicolon") << QStringLiteral("; nie komentár");
    QTest::newRow("brackets") << QStringLiteral("[Alarm]");
    QTest::newRow("backslashes") << QStringLiteral("C:\\Windows\\Media\\ring.wav");
    QTest::newRow("trailing backslash") << QStringLiteral("C:\\Hudba\\");
    QTest::newRow("Slovak letters") << QStringLiteral("Budík ľščťžýáíé ĽŠČŤŽÝÁÍÉ ôäňď");
    QTest::newRow("outside the BMP") << QStringLiteral("🐓 kikirikí");
    QTest::newRow("longest") << QString(IniFile::MaxValueLength, u'x');
    // The value itself is exactly MaxValueLength long, but it has to be quoted to keep its blanks,
    // which makes the stored text two longer. The limit must be applied after the quotes are
    // removed, or the end would be cut off.
    QTest::newRow("longest, blanks at the ends")
        << u' ' + QString(IniFile::MaxValueLength - 2, u'x') + u' ';
    QTest::newRow("longest, quoted") << u'\'' + QString(IniFile::MaxValueLength - 2, u'x') + u'\'';
}

// The value is written along two paths, adding a line and replacing one, since both have to quote
// it alike.
void TestIniFile::valuesReadBackAsWritten()
{
    QFETCH(QString, value);

    const QString alarm = QStringLiteral("Alarm");
    const QString text = QStringLiteral("Text");
    QVERIFY(writeBytes(m_path, "[Alarm]\nTime=07:30\n\n[Window]\nLeft=1\n"));
    IniFile ini(m_path);

    // Once as a new key, once over an existing one.
    ini.writeString(alarm, text, value);
    QCOMPARE(ini.readString(alarm, text, QStringLiteral("<default>")), value);
    // Puts a different value in between. Without it the second write would find the line already
    // as it should be and prove nothing.
    ini.writeString(alarm, text, QStringLiteral("x"));
    ini.writeString(alarm, text, value);
    QCOMPARE(ini.readString(alarm, text, QStringLiteral("<default>")), value);

    // A badly written value could swallow or split the lines around it, so a key of the same
    // section and one of the next section are read as well.
    QCOMPARE(ini.readString(alarm, QStringLiteral("Time")), QStringLiteral("07:30"));
    QCOMPARE(ini.readString(QStringLiteral("Window"), QStringLiteral("Left")), QStringLiteral("1"));
}

// A value occupies one line, so CR and LF each turn into one blank. CRLF therefore leaves two
// blanks, as in "jeden  dva". The "line" column holds the bytes expected in the file, which differ
// from the value where quotes were needed.
void TestIniFile::lineBreaksInValuesBecomeBlanks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("LF") << QStringLiteral("jeden\ndva") << QStringLiteral("jeden dva")
                        << QByteArray("Text=jeden dva");
    QTest::newRow("CR") << QStringLiteral("jeden\rdva") << QStringLiteral("jeden dva")
                        << QByteArray("Text=jeden dva");
    QTest::newRow("CRLF") << QStringLiteral("jeden\r\ndva") << QStringLiteral("jeden  dva")
                          << QByteArray("Text=jeden  dva");
    // The blank a break leaves at an end must survive the read, as any other blank.
    QTest::newRow("at the ends") << QStringLiteral("\njeden\r\n") << QStringLiteral(" jeden  ")
                                 << QByteArray("Text=\" jeden  \"");
    // With its breaks kept, this value would put a second [Window] header above the real one. As
    // the first of duplicate sections wins, Left would then read 9 instead of 1.
    QTest::newRow("would-be section")
        << QStringLiteral("x\n[Window]\nLeft=9") << QStringLiteral("x [Window] Left=9")
        << QByteArray("Text=x [Window] Left=9");
}

// The new line must stand directly after Time, inside [Alarm]. Left is read at the end to show
// that the section below is still the one being found.
void TestIniFile::lineBreaksInValuesBecomeBlanks()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(QByteArray, line);

    QVERIFY(writeBytes(m_path, "[Alarm]\nTime=07:30\n[Window]\nLeft=1\n"));
    IniFile ini(m_path);
    ini.writeString(QStringLiteral("Alarm"), QStringLiteral("Text"), value);
    QCOMPARE(fileBytes(m_path), "[Alarm]\nTime=07:30\n" + line + "\n[Window]\nLeft=1\n");
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Text")), expected);
    QCOMPARE(ini.readString(QStringLiteral("Window"), QStringLiteral("Left")), QStringLiteral("1"));
}

// Each row holds bytes that do not form valid UTF-8 as a line, which is what makes the reader take
// that line for Windows-1250.
void TestIniFile::readsWindows1250_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // The decision is made for the whole line and not for single sequences. C5 BC in the middle
    // would be a valid UTF-8 pair, but C1 at the start is not valid, so the pair reads as the two
    // letters ĹĽ.
    QTest::newRow("Slovak capitals")
        << QByteArray("\xC1\xC4\xC8\xCF\xC9\xCD\xC5\xBC\xD2\xD3\xD4\xC0\x8A\x8D\xDA\xDD\x8E")
        << QStringLiteral("ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ");
    QTest::newRow("Slovak small letters")
        << QByteArray("\xE1\xE4\xE8\xEF\xE9\xED\xE5\xBE\xF2\xF3\xF4\xE0\x9A\x9D\xFA\xFD\x9E")
        << QStringLiteral("áäčďéíĺľňóôŕšťúýž");
    QTest::newRow("Czech, Polish and Hungarian letters")
        << QByteArray("\xCC\xEC\xD8\xF8\xD9\xF9\xA3\xB3\xA5\xB9\x8C\x9C\x8F\x9F\xAF\xBF\xD5\xF5\xDB"
                      "\xFB")
        << QStringLiteral("ĚěŘřŮůŁłĄąŚśŹźŻżŐőŰű");
    // The literal is split because a hex escape swallows every hex digit that follows: "\x84Bud"
    // would take the B as part of the number. Joining the pieces would break the row.
    QTest::newRow("typographic punctuation") << QByteArray("\x84"
                                                           "Bud\xEDk\x93 \x82"
                                                           "a\x91 \x96 \x97 \x85 \x80 \x99 \x95")
                                             << QStringLiteral("„Budík“ ‚a‘ – — … € ™ •");
    // Bytes Windows-1250 leaves undefined keep their own code point.
    QTest::newRow("undefined bytes") << QByteArray("a\x81\x83\x88\x90\x98")
                                     << QStringLiteral("a") + QChar(0x81) + QChar(0x83) +
                                            QChar(0x88) + QChar(0x90) + QChar(0x98);
    // C4 opens a two-byte UTF-8 sequence, but the next byte is the CR of the line ending and
    // cannot continue it. The line is therefore read as Windows-1250, where C4 is Ä.
    QTest::newRow("UTF-8 lead byte without its follower")
        << QByteArray("Budi\xC4") << QStringLiteral("BudiÄ");
}

// The ASCII line after the tested one checks that the stray bytes did not upset the splitting into
// lines.
void TestIniFile::readsWindows1250()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    QVERIFY(writeBytes(m_path, "[Alarm]\r\nText=" + bytes + "\r\nTime=07:30\r\n"));
    const IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Text")), expected);
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time")),
             QStringLiteral("07:30"));
}

// The columns "read" and "value" are what the key gives before the write and what is then written;
// "otherKey" in the same section is read before and after. "<default>" in "read" marks a key that
// the write has to add.
void TestIniFile::encodingsKeptByteForByte_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("otherKey");
    QTest::addColumn<QString>("otherValue");

    const QString alarm = QStringLiteral("Alarm");
    const QString text = QStringLiteral("Text");
    const QString time = QStringLiteral("Time");
    const QString sound = QStringLiteral("Sound");
    const auto le = QStringConverter::Utf16LE;
    const auto be = QStringConverter::Utf16BE;

    // One byte that is not UTF-8 garbles nothing but its own line.
    QTest::newRow("Windows-1250 comment")
        << QByteArray("; pozn\xE1mka\n[Alarm]\nText=Vst\xC3\xA1vaj\nTime=7:00:00\n") << alarm
        << time << "7:00:00"
        << "8:00:00" << QByteArray("; pozn\xE1mka\n[Alarm]\nText=Vst\xC3\xA1vaj\nTime=8:00:00\n")
        << text << "Vstávaj";
    // The cut sequence at the end affects its own line only: the lone C3 reads as the Windows-1250
    // letter Ă. The Text line was UTF-8 and is rewritten as UTF-8, C3 AD for í, while the last
    // byte stays as it was.
    QTest::newRow("UTF-8 sequence cut at the end")
        << QByteArray("[Alarm]\nText=Vst\xC3\xA1vaj\nSound=zvon\xC3") << alarm << text << "Vstávaj"
        << "Budík" << QByteArray("[Alarm]\nText=Bud\xC3\xADk\nSound=zvon\xC3") << sound << "zvonĂ";
    // The line written stays Windows-1250, and its neighbours keep their bytes.
    QTest::newRow("Windows-1250 line rewritten")
        << QByteArray("[Alarm]\r\nText=Bud\xEDk\r\nSound=C:\\Hudba\\Rann\xE9.wav\r\n") << alarm
        << text << "Budík"
        << "Vstávaj"
        << QByteArray("[Alarm]\r\nText=Vst\xE1vaj\r\nSound=C:\\Hudba\\Rann\xE9.wav\r\n") << sound
        << "C:\\Hudba\\Ranné.wav";
    // The header has to be decoded before it can be matched: 8A is Š, so the section answers to
    // "ŠKOLA". The added line follows the file and is written in Windows-1250, one byte for each
    // letter.
    QTest::newRow("new key in a Windows-1250 section")
        << QByteArray("[\x8Akola]\r\nTime=6:45:00\r\n") << "ŠKOLA" << text << "<default>"
        << "ľščťž" << QByteArray("[\x8Akola]\r\nTime=6:45:00\r\nText=\xBE\x9A\xE8\x9D\x9E\r\n")
        << time << "6:45:00";
    // The untouched line keeps its ED byte although the mark declares the file to be UTF-8.
    // Decoding and encoding the whole file again would have changed it.
    QTest::newRow("UTF-8 BOM and a Windows-1250 line")
        << QByteArray("\xEF\xBB\xBF[Alarm]\nText=Bud\xEDk\nTime=7:00:00\n") << alarm << time
        << "7:00:00"
        << "8:00:00" << QByteArray("\xEF\xBB\xBF[Alarm]\nText=Bud\xEDk\nTime=8:00:00\n") << text
        << "Budík";
    // Notepad's "Unicode" and "Unicode big endian".
    QTest::newRow("UTF-16 LE")
        << utf16(QStringLiteral("[Alarm]\r\nText=Vstávaj 🐓\r\nTime=7:00:00\r\n"), le) << alarm
        << time << "7:00:00"
        << "8:00:00" << utf16(QStringLiteral("[Alarm]\r\nText=Vstávaj 🐓\r\nTime=8:00:00\r\n"), le)
        << text << "Vstávaj 🐓";
    // The added break and line must be two-byte units in the file's own byte order. A single-byte
    // LF would shift everything after it by one byte.
    QTest::newRow("UTF-16 BE, new key, no break at the end")
        << utf16(QStringLiteral("[Alarm]\nText=Vstávaj"), be) << alarm << time << "<default>"
        << "8:00:00" << utf16(QStringLiteral("[Alarm]\nText=Vstávaj\nTime=8:00:00\n"), be) << text
        << "Vstávaj";
    // The write goes to [Stav], which does not exist yet. Text belongs to [Alarm], so looking for
    // it under [Stav] gives the default both before and after.
    QTest::newRow("UTF-16 LE, new section")
        << utf16(QStringLiteral("[Alarm]\r\nText=x\r\n"), le) << "Stav"
        << "Active"
        << "<default>"
        << "true" << utf16(QStringLiteral("[Alarm]\r\nText=x\r\n[Stav]\r\nActive=true\r\n"), le)
        << text << "<default>";
    // A file of two-byte units with one byte left over. That byte cannot be decoded, but it is
    // carried along and put back at the end.
    QTest::newRow("UTF-16 LE, odd byte at the end")
        << utf16(QStringLiteral("[Alarm]\nTime=7:00:00\n"), le) + 'A' << alarm << time << "7:00:00"
        << "8:00:00" << utf16(QStringLiteral("[Alarm]\nTime=8:00:00\n"), le) + 'A' << text
        << "<default>";
    // The leftover byte stays the last one in the file. Both the missing break and the new line go
    // in front of it; placed after it, they would be out of step by one byte.
    QTest::newRow("UTF-16 BE, odd byte at the end, new key")
        << utf16(QStringLiteral("[Alarm]\nTime=7:00:00"), be) + 'A' << alarm << text << "<default>"
        << "x" << utf16(QStringLiteral("[Alarm]\nTime=7:00:00\nText=x\n"), be) + 'A' << time
        << "7:00:00";
}

// The reads before the write prove that the original bytes are understood, the comparison proves
// that only the intended ones changed, and the reads afterwards prove that the mixture still makes
// sense.
void TestIniFile::encodingsKeptByteForByte()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, read);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QFETCH(QString, otherKey);
    QFETCH(QString, otherValue);

    const QString missing = QStringLiteral("<default>");
    QVERIFY(writeBytes(m_path, before));
    IniFile ini(m_path);
    QCOMPARE(ini.readString(section, key, missing), read);
    QCOMPARE(ini.readString(section, otherKey, missing), otherValue);

    ini.writeString(section, key, value);
    QCOMPARE(fileBytes(m_path), after);
    QCOMPARE(ini.readString(section, key, missing), value);
    QCOMPARE(ini.readString(section, otherKey, missing), otherValue);
}
namespace {

// Data.ini as a Slovak Windows wrote it: Windows-1250 and CRLF, "Vstávaj, je čas" and
// "C:\Zvuky\Ráno.wav".
const QByteArray WindowsSettings("[Nastavenie]\r\n"
                                 "Time=07:30:00\r\n"
                                 "Text=Vst\xE1vaj, je \xE8"
                                 "as\r\n"
                                 "Alarm=C:\\Zvuky\\R\xE1no.wav\r\n"
                                 "Repeat=true\r\n"
                                 "[Stav]\r\n"
                                 "Active=false\r\n");

// Builds the five entries of a complete save, four for [Nastavenie] and one for [Stav]. It touches
// no file; the names and their order match WindowsSettings, so saving the same texts has to
// reproduce it.
QList<IniFile::Entry> save(const QString &time, const QString &text, const QString &alarm,
                           const QString &repeat, const QString &active)
{
    const QString settings = QStringLiteral("Nastavenie");
    return {{settings, QStringLiteral("Time"), time},
            {settings, QStringLiteral("Text"), text},
            {settings, QStringLiteral("Alarm"), alarm},
            {settings, QStringLiteral("Repeat"), repeat},
            {QStringLiteral("Stav"), QStringLiteral("Active"), active}};
}

// A save of the Text key alone, for rows where the other lines must keep their bytes.
QList<IniFile::Entry> text(const QString &value)
{
    return {{QStringLiteral("Nastavenie"), QStringLiteral("Text"), value}};
}

} // namespace

// A save keeps the file in the one encoding it is written in, so that Windows and an editor
// still read it whole: a Windows-1250 file gets Windows-1250 wherever the text fits that code
// page and reads back as itself, and UTF-8 anywhere else.
void TestIniFile::windows1250FileStaysWindows1250_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<IniFile::Entry>>("entries");
    QTest::addColumn<QByteArray>("after");

    const QString settings = QStringLiteral("Nastavenie");
    const QString ranno = QStringLiteral("C:\\Zvuky\\Ráno.wav");
    const QString vstavaj = QStringLiteral("Vstávaj, je čas");

    // Decoding and encoding again must give the original bytes when no value changes, including
    // those of the two lines with Slovak letters.
    QTest::newRow("same texts") << WindowsSettings
                                << save("07:30:00", vstavaj, ranno, "true", "false")
                                << WindowsSettings;
    QTest::newRow("changed texts")
        << WindowsSettings
        << save("08:15:00", QStringLiteral("Píšťalka o deväť"),
                QStringLiteral("C:\\Zvuky\\Kohút.wav"), "false", "true")
        << QByteArray("[Nastavenie]\r\nTime=08:15:00\r\nText=P\xED\x9A\x9D"
                      "alka o dev\xE4\x9D\r\nAlarm=C:\\Zvuky\\Koh\xFAt.wav\r\nRepeat=false\r\n"
                      "[Stav]\r\nActive=true\r\n");
    // An ASCII line reads the same in both encodings; the rest of the file decides.
    QTest::newRow("ASCII line given Slovak letters")
        << QByteArray("[Nastavenie]\r\nText=Bud\xEDk\r\nAlarm=C:\\Windows\\Media\\ring.wav\r\n")
        << QList<IniFile::Entry>{{settings, "Alarm", "/home/ján/Ráno.wav"}}
        << QByteArray("[Nastavenie]\r\nText=Bud\xEDk\r\nAlarm=/home/j\xE1n/R\xE1no.wav\r\n");
    // Not just the values but also the names in the added lines go into Windows-1250: "Budík" in
    // the header and "Opakovať" in the key.
    QTest::newRow("new key and new section")
        << QByteArray("[Nastavenie]\r\nText=Bud\xEDk\r\n")
        << QList<IniFile::Entry>{{settings, "Alarm", "Ráno.wav"}, {"Budík", "Opakovať", "áno"}}
        << QByteArray("[Nastavenie]\r\nText=Bud\xEDk\r\nAlarm=R\xE1no.wav\r\n"
                      "[Bud\xEDk]\r\nOpakova\x9D=\xE1no\r\n");
    // A control character without a place in the code page is written as the byte of the same
    // number, 81, the reverse of how readsWindows1250 expects it to be read.
    QTest::newRow("undefined byte of the code page")
        << QByteArray("[Nastavenie]\r\nText=Bud\xEDk\r\n") << text(QStringLiteral("a\u0081b"))
        << QByteArray("[Nastavenie]\r\nText=a\x81"
                      "b\r\n");

    // Where Windows-1250 cannot hold the text, UTF-8 does; the other lines keep their bytes.
    QTest::newRow("character outside the code page")
        << WindowsSettings << text(QStringLiteral("Kikirikí 🐓 čas"))
        << QByteArray(WindowsSettings)
               .replace("Text=Vst\xE1vaj, je \xE8"
                        "as",
                        "Text=Kikirik\xC3\xAD \xF0\x9F\x90\x93 \xC4\x8D"
                        "as");
    // The code page has no Cyrillic letters, so just this line becomes UTF-8. Replacing the
    // characters with question marks would lose the text.
    QTest::newRow("Cyrillic")
        << WindowsSettings << text(QStringLiteral("Вставай"))
        << QByteArray(WindowsSettings)
               .replace("Text=Vst\xE1vaj, je \xE8"
                        "as",
                        "Text=\xD0\x92\xD1\x81\xD1\x82\xD0\xB0\xD0\xB2\xD0\xB0\xD0\xB9");
    // "PÄŤ" in Windows-1250 is the UTF-8 of "Pč", which is how it would read.
    QTest::newRow("Windows-1250 bytes that read as other UTF-8")
        << WindowsSettings << text(QStringLiteral("O PÄŤ"))
        << QByteArray(WindowsSettings)
               .replace("Text=Vst\xE1vaj, je \xE8"
                        "as",
                        "Text=O P\xC3\x84\xC5\xA4");
    // Once a line is UTF-8 the file is no longer Windows-1250 as a whole: the same as saving
    // each key on its own.
    QTest::newRow("new key after a UTF-8 line")
        << QByteArray("[Nastavenie]\r\nText=Bud\xEDk\r\n")
        << QList<IniFile::Entry>{{settings, "Text", "🐓"}, {settings, "Alarm", "Ráno.wav"}}
        << QByteArray("[Nastavenie]\r\nText=\xF0\x9F\x90\x93\r\nAlarm=R\xC3\xA1no.wav\r\n");

    // Files that are not Windows-1250 stay as they are.
    QTest::newRow("ASCII file") << QByteArray("[Nastavenie]\nText=Budik\n")
                                << QList<IniFile::Entry>{{settings, "Text", "Budík"},
                                                         {settings, "Alarm", "Ráno.wav"}}
                                << QByteArray(
                                       "[Nastavenie]\nText=Bud\xC3\xADk\nAlarm=R\xC3\xA1no.wav\n");
    // A line read as Windows-1250 stays so, one read as UTF-8 too; an ASCII line or a new one
    // in a file that is already mixed gets UTF-8.
    QTest::newRow("mixed file")
        << QByteArray("[Nastavenie]\nText=Bud\xEDk\nAlarm=R\xC3\xA1no.wav\nTime=7:00:00\n")
        << QList<IniFile::Entry>{{settings, "Text", "Kohút"},
                                 {settings, "Alarm", "Kohút.wav"},
                                 {settings, "Time", "Kohút"},
                                 {settings, "Repeat", "áno"}}
        << QByteArray("[Nastavenie]\nText=Koh\xFAt\nAlarm=Koh\xC3\xBAt.wav\nTime=Koh\xC3\xBAt\n"
                      "Repeat=\xC3\xA1no\n");
    // The byte order mark says the file is UTF-8, whatever a stray line holds.
    QTest::newRow("UTF-8 BOM")
        << QByteArray("\xEF\xBB\xBF[Nastavenie]\nText=Bud\xEDk\nAlarm=ring.wav\n")
        << QList<IniFile::Entry>{{settings, "Text", "Kohút"}, {settings, "Alarm", "Ráno.wav"}}
        << QByteArray("\xEF\xBB\xBF[Nastavenie]\nText=Koh\xC3\xBAt\nAlarm=R\xC3\xA1no.wav\n");
    // UTF-16 is a property of the whole file, so neither Windows-1250 nor UTF-8 is considered for
    // the new value.
    QTest::newRow("UTF-16") << utf16(QStringLiteral("[Nastavenie]\r\nText=Budík\r\n"),
                                     QStringConverter::Utf16LE)
                            << text(QStringLiteral("Kohút"))
                            << utf16(QStringLiteral("[Nastavenie]\r\nText=Kohút\r\n"),
                                     QStringConverter::Utf16LE);
}

// Works on IniDocument in memory, without a file. Besides the exact bytes it checks the meaning: a
// line may be correct in itself and still be read in a different encoding afterwards.
void TestIniFile::windows1250FileStaysWindows1250()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<IniFile::Entry>, entries);
    QFETCH(QByteArray, after);

    // Kept unchanged as the source of the values that the save did not set; the edits go to the
    // copy below.
    const IniDocument original = IniDocument::parse(before);
    IniDocument document = original;
    // The entries are applied one after another, and their order counts. In the row "new key after
    // a UTF-8 line" the first entry removes the only Windows-1250 line, and so the second is
    // encoded as UTF-8.
    for (const IniFile::Entry &entry : entries)
        document.setString(entry.section, entry.key, entry.value);
    QCOMPARE(document.toBytes(), after);

    // Every text reads back, the ones set and the ones left alone.
    const IniDocument reread = IniDocument::parse(after);
    const QString missing = QStringLiteral("<default>");
    for (const IniFile::Entry &entry : entries)
        QCOMPARE(reread.readString(entry.section, entry.key, missing), entry.value);
    // Goes through what the original document held, so a line that was not part of the save but
    // changed its meaning is caught too.
    for (const QString &section : original.sections()) {
        for (const QString &key : original.keys(section)) {
            // Names are compared without regard to case, as the document itself matches them. An
            // exact comparison would take a key set under another spelling for an untouched one
            // and expect its old value.
            const bool set = std::any_of(entries.begin(), entries.end(), [&](const auto &entry) {
                return entry.section.compare(section, Qt::CaseInsensitive) == 0 &&
                       entry.key.compare(key, Qt::CaseInsensitive) == 0;
            });
            if (!set)
                QCOMPARE(reread.readString(section, key, missing),
                         original.readString(section, key));
        }
    }
}

void TestIniFile::refusedWriteThrows_data()
{
    QTest::addColumn<QString>("relativePath");

    QTest::newRow("missing folder") << QStringLiteral("missing/Data.ini");
    QTest::newRow("missing folders") << QStringLiteral("missing/deeper/Data.ini");
    QTest::newRow("path is a folder") << QStringLiteral("Folder.ini");
    QTest::newRow("parent is a file") << QStringLiteral("Plain.txt/Data.ini");
}

// The write must fail without side effects, so the surroundings are recorded first and compared
// afterwards: the names in the temporary folder, the file inside Folder.ini and the content of
// Plain.txt.
void TestIniFile::refusedWriteThrows()
{
    QFETCH(QString, relativePath);

    QVERIFY(QDir().mkdir(m_dir->filePath(QStringLiteral("Folder.ini"))));
    const QString inFolder = m_dir->filePath(QStringLiteral("Folder.ini/Data.ini"));
    QVERIFY(writeBytes(inFolder, "[Alarm]\nTime=07:30\n"));
    QVERIFY(writeBytes(m_dir->filePath(QStringLiteral("Plain.txt")), "text"));
    const QStringList entriesBefore = QDir(m_dir->path()).entryList(QDir::AllEntries);

    const QString path = m_dir->filePath(relativePath);
    try {
        IniFile(path).writeString(QStringLiteral("Alarm"), QStringLiteral("Time"),
                                  QStringLiteral("08:15"));
        // Reached only if no exception came; QFAIL then records the failure and leaves the test.
        QFAIL("the write did not throw");
    } catch (const IniFileError &error) {
        QCOMPARE(error.message(), writeFailure(path));
    }

    // No folder was made, no leftover of an unfinished write is found, nothing was replaced.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries), entriesBefore);
    // A replace by renaming must not put a file where the folder was.
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("Folder.ini"))).isDir());
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("Folder.ini"))).entryList(QDir::Files),
             QStringList{QStringLiteral("Data.ini")});
    QCOMPARE(fileBytes(inFolder), "[Alarm]\nTime=07:30\n");
    QCOMPARE(fileBytes(m_dir->filePath(QStringLiteral("Plain.txt"))), "text");
}

void TestIniFile::refusedWriteKeepsExistingFile_data()
{
    QTest::addColumn<bool>("lockFolder");
    QTest::addColumn<bool>("lockFile");

    // A folder that refuses new files is written in place: writeInPlaceWhereFolderRefusesNewFiles.
    // Writing would succeed, but the file's other lines are unknown and would be lost.
    QTest::newRow("file not readable") << false << true;
}

// The file is made writable but not readable. The save has to read the old lines before it can
// keep them, so it must give up rather than write a file holding the new key alone.
void TestIniFile::refusedWriteKeepsExistingFile()
{
    QFETCH(bool, lockFolder);
    QFETCH(bool, lockFile);

    // Root reads the file in spite of its mode, so the refusal under test would not happen.
    if (geteuid() == 0)
        QSKIP("permissions do not stop root");

    const QByteArray before("; môj budík\n[Alarm]\nTime=07:30\n");
    QVERIFY(writeBytes(m_path, before));
    // Both modes are taken before anything is locked, as they are needed to undo the locks.
    const auto fileMode = QFile::permissions(m_path);
    const auto folderMode = QFile::permissions(m_dir->path());
    if (lockFile)
        QVERIFY(QFile::setPermissions(m_path, QFile::WriteOwner));
    if (lockFolder)
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));

    // Collects the message so that the permissions can be restored before a check may end the
    // test. If nothing is thrown it stays empty and the comparison below fails.
    QString message;
    try {
        IniFile(m_path).writeString(QStringLiteral("Alarm"), QStringLiteral("Time"),
                                    QStringLiteral("08:15"));
    } catch (const IniFileError &error) {
        message = error.message();
    }

    // Must come before the checks: fileBytes() needs to read the file, and cleanup() needs to
    // delete from the folder.
    QVERIFY(QFile::setPermissions(m_dir->path(), folderMode));
    QVERIFY(QFile::setPermissions(m_path, fileMode));
    QCOMPARE(message, writeFailure(m_path));
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("Data.ini")});
}

// Replacing the file means that the new one starts with permissions of its own, so the old mode
// has to be carried over. An unusual mode, 0640, is set beforehand so that a default one cannot
// pass for it.
void TestIniFile::writeReplacesFileAndKeepsPermissions()
{
    const QByteArray before("[Alarm]\nTime=07:30\n");
    QVERIFY(writeBytes(m_path, before));
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(m_path, mode));
    // Two files that exist at the same time on one file system have different inode numbers. A
    // number that differs after the save therefore shows that another file took over the name.
    const HostileFiles::FileIdentity old = HostileFiles::FileIdentity::of(m_path);

    IniFile(m_path).writeString(QStringLiteral("Alarm"), QStringLiteral("Time"),
                                QStringLiteral("08:15"));

    QCOMPARE(fileBytes(m_path), "[Alarm]\nTime=08:15\n");
    // A new file took the old one's place whole, so that no reader ever saw it half written.
    QVERIFY(HostileFiles::FileIdentity::of(m_path).inode != old.inode);
    // Only the mode bits: the "User" flags describe who runs the test, not the file.
    const auto userFlags = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    QCOMPARE(QFile::permissions(m_path) & ~userFlags, mode);
    // A temporary file used for the replacement must be gone once the write returns.
    QCOMPARE(HostileFiles::namesIn(m_dir->path()), QStringList{QStringLiteral("Data.ini")});
}

// With no new file possible in the folder, the old one has to be overwritten through its own
// inode. The test writes twice, first a longer content and then a shorter one.
void TestIniFile::writeInPlaceWhereFolderRefusesNewFiles()
{
    if (!storeKeepsLinks())
        QSKIP("this platform's file store does not write in place");
    const QByteArray before("; zdieľaný\n[Alarm]\nTime=07:30\n");
    QVERIFY(writeBytes(m_path, before));
    // A second name for the same data shows the file was written in place, not replaced.
    const QString link = m_dir->filePath(QStringLiteral("Data.ini.link"));
    // The second name must be made before the folder is locked, as it is a new folder entry too.
    // The leading :: is needed because the local variable link hides the function.
    QCOMPARE(::link(QFile::encodeName(m_path).constData(), QFile::encodeName(link).constData()), 0);
    {
        // The block ends the lock before the results are read. QSKIP leaves through the same
        // destructor, so the folder is unlocked in that case as well.
        const LockedFolder locked(m_dir->path());
        if (!locked.ok())
            QSKIP("cannot make a folder refuse new files here");
        IniFile(m_path).writeStrings(
            {{QStringLiteral("Alarm"), QStringLiteral("Time"), QStringLiteral("08:15")},
             {QStringLiteral("Alarm"), QStringLiteral("Text"), QStringLiteral("Vstávaj")}});
    }
    const QByteArray after("; zdieľaný\n[Alarm]\nTime=08:15\nText=Vstávaj\n");
    QCOMPARE(fileBytes(m_path), after);
    // Both names lead to one inode. If the file had been replaced, this name would still show the
    // old content.
    QCOMPARE(fileBytes(link), after);
    const QStringList expectedFiles{QStringLiteral("Data.ini"), QStringLiteral("Data.ini.link")};
    // Hidden files are listed as well, since a leftover temporary file could have a name that
    // begins with a dot.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), expectedFiles);

    // Shorter content leaves no tail of the longer one.
    {
        const LockedFolder locked(m_dir->path());
        QVERIFY(locked.ok());
        // Emptying the value takes "Vstávaj" out of the file, 8 bytes in UTF-8. Overwriting
        // without cutting the file to its new length would leave the last 8 old bytes behind the
        // new end.
        IniFile(m_path).writeString(QStringLiteral("Alarm"), QStringLiteral("Text"), QString());
    }
    QCOMPARE(fileBytes(m_path), "; zdieľaný\n[Alarm]\nTime=08:15\nText=\n");
}

// Modes without a write bit for anyone. One row also locks the folder, which makes both ways of
// saving, replacing and writing in place, meet the read-only file.
void TestIniFile::readOnlyFileIsNeverWritten_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("lockFolder");
    QTest::newRow("r--r--r--") << 0444 << false;
    QTest::newRow("r--------") << 0400 << false;
    QTest::newRow("r--r-----, folder refuses new files") << 0440 << true;
    QTest::newRow("---------") << 0000 << false;
}

// The system alone would not stop such a save: replacing a file needs write access to its folder
// and not to the file, and root may write in spite of the mode. There is no skip for root here, so
// the refusal has to come from looking at the mode bits.
void TestIniFile::readOnlyFileIsNeverWritten()
{
    QFETCH(int, mode);
    QFETCH(bool, lockFolder);

    const QByteArray before("[Alarm]\nTime=07:30\n");
    QVERIFY(writeBytes(m_path, before));
    const QByteArray path = QFile::encodeName(m_path);
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);

    QString message;
    {
        // Optional because only some rows lock the folder. The block ends the lock before the mode
        // is checked and the file is read.
        std::optional<LockedFolder> locked;
        if (lockFolder)
            locked.emplace(m_dir->path());
        try {
            IniFile(m_path).writeString(QStringLiteral("Alarm"), QStringLiteral("Time"),
                                        QStringLiteral("08:15"));
        } catch (const IniFileError &error) {
            message = error.message();
        }
    }
    struct stat info = {};
    QCOMPARE(::stat(path.constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries. The
    // comparison shows that the save did not loosen the mode to get its way.
    QCOMPARE(int(info.st_mode & 07777), mode);
    // Needed before fileBytes(), which could not open the file in the rows whose mode denies
    // reading to the user running the test.
    QCOMPARE(::chmod(path.constData(), 0600), 0);
    QCOMPARE(message, writeFailure(m_path));
    QCOMPARE(fileBytes(m_path), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Data.ini")});
}

// Things found under the file's name that are not a settings file of reasonable size.
void TestIniFile::specialFilesAreNeitherReadNorWritten_data()
{
    QTest::addColumn<QString>("kind");
    // Nothing ever writes into it, so opening it to read would wait for ever.
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    // Its first lines are a perfectly good settings file, and none of it is read or replaced.
    QTest::newRow("2 MiB file") << "large";
}

// A read gives the default and a write throws, and afterwards the same thing must still stand
// under the name. A program that opened the FIFO for reading would show up as a test that hangs.
void TestIniFile::specialFilesAreNeitherReadNorWritten()
{
    QFETCH(QString, kind);

    const QByteArray path = QFile::encodeName(m_path);
    QByteArray large;
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(m_path));
    } else {
        // The settings come first and a comment of 2 MiB follows. A reader that stopped at the
        // limit and used what it had would find Time, so the expected default shows that the size
        // rules out the whole file.
        large = "[Alarm]\nTime=07:30\n;" + QByteArray(2 * 1024 * 1024, 'x') + '\n';
        QVERIFY(writeBytes(m_path, large));
    }

    IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time"),
                            QStringLiteral("<default>")),
             QStringLiteral("<default>"));
    QString message;
    try {
        ini.writeString(QStringLiteral("Alarm"), QStringLiteral("Time"), QStringLiteral("08:15"));
    } catch (const IniFileError &error) {
        message = error.message();
    }
    QCOMPARE(message, writeFailure(m_path));

    // The FIFO is examined with stat(), which does not open it; fileBytes() would block on it.
    struct stat info = {};
    QCOMPARE(::stat(path.constData(), &info), 0);
    if (kind == u"fifo") {
        QVERIFY(S_ISFIFO(info.st_mode));
    } else if (kind == u"folder") {
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(QDir(m_path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    } else {
        QVERIFY(fileBytes(m_path) == large);
    }
    // QDir lists a FIFO only when System is among the filters; without it that row would find an
    // empty folder.
    QCOMPARE(QDir(m_dir->path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("Data.ini")});
}

void TestIniFile::readsUpToTheSizeLimit()
{
    const QByteArray head("[Alarm]\nTime=07:30\n;");
    // The head is 20 bytes long: 8 for the header line, 11 for the Time line and 1 for the
    // semicolon. The filler takes the rest less one, and the final LF brings the total to exactly
    // MaxFileSize.
    QByteArray atLimit = head + QByteArray(IniFile::MaxFileSize - head.size() - 1, 'x') + '\n';
    QCOMPARE(atLimit.size(), IniFile::MaxFileSize);
    QVERIFY(writeBytes(m_path, atLimit));
    IniFile ini(m_path);
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time")),
             QStringLiteral("07:30"));

    // A write that would take the file past the limit is refused rather than making it unreadable.
    QVERIFY_THROWS_EXCEPTION(
        IniFileError,
        ini.writeString(QStringLiteral("Alarm"), QStringLiteral("Text"), QStringLiteral("x")));
    // The refused write must leave the old bytes in place, as any other failed save does.
    QVERIFY(fileBytes(m_path) == atLimit);
    // The same length of value in place of the old one fits.
    ini.writeString(QStringLiteral("Alarm"), QStringLiteral("Time"), QStringLiteral("08:15"));
    // "07:30" and "08:15" have the same length, so the file stays exactly at the limit and the
    // save is allowed.
    QVERIFY(fileBytes(m_path) == QByteArray(atLimit).replace("07:30", "08:15"));

    // One byte over the limit, and Time is no longer found although its line is unchanged. With no
    // default given, the result is an empty string.
    QVERIFY(writeBytes(m_path, atLimit + '\n'));
    QCOMPARE(ini.readString(QStringLiteral("Alarm"), QStringLiteral("Time")), QString());
}

// The entries mix replacing, adding, an empty value and a new section, and come back to
// [Nastavenie] after [Stav]. New keys follow one another in the order given within their section,
// so Repeat lands below Alarm even though [Stav] was named before it.
void TestIniFile::writeStringsSetsAllInOneWrite()
{
    const QByteArray before("; budík\r\n[Nastavenie]\r\nText=staré\r\n");
    QVERIFY(writeBytes(m_path, before));
    const ino_t oldInode = HostileFiles::FileIdentity::of(m_path).inode;

    const QString settings = QStringLiteral("Nastavenie");
    IniFile(m_path).writeStrings(
        {{settings, QStringLiteral("Time"), QStringLiteral("7:30:00")},
         {settings, QStringLiteral("Text"), QStringLiteral("nové")},
         {settings, QStringLiteral("Alarm"), QString()},
         {QStringLiteral("Stav"), QStringLiteral("Active"), QStringLiteral("true")},
         {settings, QStringLiteral("Repeat"), QStringLiteral("false")}});
    // Text keeps its place as the existing line; Time, Alarm and Repeat are added below it. The
    // CRLF of the first line is used for the added ones.
    QCOMPARE(fileBytes(m_path), "; budík\r\n[Nastavenie]\r\nText=nové\r\nTime=7:30:00\r\nAlarm=\r\n"
                                "Repeat=false\r\n[Stav]\r\nActive=true\r\n");
    // Replaced once, whole, by a new file.
    QVERIFY(HostileFiles::FileIdentity::of(m_path).inode != oldInode);
}

namespace {

// Two values that make the file longer than before, so that the new content needs space of
// its own.
const QList<IniFile::Entry> LongerSettings{
    {QStringLiteral("Nastavenie"), QStringLiteral("Time"), QStringLiteral("8:15:00")},
    {QStringLiteral("Nastavenie"), QStringLiteral("Text"),
     QStringLiteral("Vstávaj, je čas ísť do práce a nezabudni si kľúče")},
};

// Builds a valid settings file of the wanted size by padding a comment at its end. The fixed part
// is 62 bytes and the LF is one more, so a size of 83 gets 20 filler bytes. Sizes under 63 give 63
// bytes, because the filler cannot be negative.
QByteArray settingsOfSize(qsizetype size)
{
    QByteArray bytes("[Nastavenie]\nTime=7:30:00\nText=Budíček\n[Stav]\nActive=false\n;");
    bytes += QByteArray(std::max<qsizetype>(0, size - bytes.size() - 1), 'x');
    return bytes + '\n';
}

} // namespace

// The name in "failure" is taken apart by the test: its beginning selects what stops the write,
// its ending how the file is set up. A null "before" means that no file exists at the start, so
// its save has to leave nothing behind.
void TestIniFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("before");

    // The sizes a report found the file emptied at: a freshly armed file, and one full block.
    QTest::newRow("full disk, 83 bytes") << "full disk" << settingsOfSize(83);
    // The file fills one block of 4096 bytes exactly, so content that grows needs a second block
    // from a disk that has none left.
    QTest::newRow("full disk, 4 KiB") << "full disk" << settingsOfSize(4096);
    QTest::newRow("full disk, no file yet") << "full disk" << QByteArray();
    // Written in place to keep its second name, so the space is reserved before the writing.
    QTest::newRow("full disk, 4 KiB, second hard link")
        << "full disk, linked" << settingsOfSize(4096);
    QTest::newRow("write error, replaced") << "size limit" << settingsOfSize(83);
    // QByteArray() is null, which the test tells apart from an array that is merely empty.
    QTest::newRow("write error, no file yet") << "size limit" << QByteArray();
    QTest::newRow("write error, in place") << "size limit, in place" << settingsOfSize(83);
}

// Whatever stops the new content half way, the file stays as it was, no temporary file is
// left, and the save says so.
void TestIniFile::failedSaveKeepsOldFile()
{
    QFETCH(QString, failure);
    QFETCH(QByteArray, before);

    // Declared outside the inner block, so the small file system is still there when the results
    // are read from it.
    std::optional<HostileFiles::SmallFileSystem> disk;
    QString folder = m_dir->path();
    if (failure.startsWith(u"full disk")) {
        disk.emplace();
        if (!disk->ok())
            QSKIP("mounting a small tmpfs needs root");
        folder = disk->path();
    }
    const QString path = folder + QStringLiteral("/Data.ini");
    // Tests for null and not for emptiness: an empty file would be something to keep, while null
    // stands for no file.
    if (!before.isNull())
        QVERIFY(writeBytes(path, before));
    if (failure.endsWith(u"linked"))
        QCOMPARE(HostileFiles::execute(QStringLiteral("ln"), {path, path + QStringLiteral(".lnk")}),
                 0);
    // The disk is filled after the old file and its link are in place. Filled earlier, it would
    // have refused the setup instead of the save.
    if (disk)
        QVERIFY(disk->fill());

    QString message;
    {
        std::optional<LockedFolder> locked;
        // Locking the folder rules out a replacement file, so the save has to go into the existing
        // inode and meet the limit there.
        if (failure.endsWith(u"in place")) {
            locked.emplace(folder);
            if (!locked->ok())
                QSKIP("cannot make a folder refuse new files here");
        }
        // Declared after the lock and therefore destroyed before it, and both are gone by the end
        // of the block, before the checks run.
        std::optional<HostileFiles::FileSizeLimit> limit;
        if (failure.startsWith(u"size limit")) {
            // The limit is the size of the old content. With 83 bytes before, the new content
            // needs 131, because the longer Text adds 48 bytes in UTF-8 while Time keeps its
            // length. The write is thus stopped part of the way through.
            limit.emplace(rlim_t(before.size()));
            QVERIFY(limit->ok());
        }
        try {
            IniFile(path).writeStrings(LongerSettings);
        } catch (const IniFileError &error) {
            message = error.message();
        }
    }

    QCOMPARE(message, writeFailure(path));
    if (before.isNull()) {
        // Where there was no file, a failed save must not leave an empty or partial one, nor a
        // temporary one.
        QCOMPARE(HostileFiles::namesIn(folder), QStringList());
    } else {
        // Compared before the content so that a file cut short is reported as two plain numbers.
        QCOMPARE(fileBytes(path).size(), before.size());
        QCOMPARE(fileBytes(path), before);
        QStringList names{QStringLiteral("Data.ini")};
        if (failure.endsWith(u"linked"))
            names << QStringLiteral("Data.ini.lnk");
        QCOMPARE(HostileFiles::namesIn(folder), names);
    }
}

// Each row adds one property to the file that a plain replacement by a new file would lose, and
// "all" combines three of them.
void TestIniFile::saveKeepsLinksOwnerAndAttributes_data()
{
    QTest::addColumn<QString>("kind");
    // Kept by writing in place: a replace cannot keep a second name.
    QTest::newRow("second hard link") << "hard link";
    // Kept by copying them onto the new file before it takes the old one's place.
    QTest::newRow("ACL") << "acl";
    QTest::newRow("extended attribute") << "xattr";
    QTest::newRow("another owner, 0666") << "owner";
    QTest::newRow("another owner, ACL, second hard link") << "all";
    // The link stays a link, and the file it names is written.
    QTest::newRow("symbolic link") << "symlink";
}

// The order is to set up the file, record its identity, save, and compare identity and content.
// Tools that are missing or need root lead to a skip, so a row passes only when its property was
// really set.
void TestIniFile::saveKeepsLinksOwnerAndAttributes()
{
    if (!storeKeepsLinks())
        QSKIP("this platform's file store does not keep links, owners or attributes");
    using HostileFiles::execute;
    QFETCH(QString, kind);

    const QByteArray before("[Nastavenie]\nTime=7:30:00\n");
    const QString shared = m_dir->filePath(QStringLiteral("shared/Data.ini"));
    if (kind == u"symlink") {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("shared")));
        QVERIFY(writeBytes(shared, before));
        // The target is relative and is resolved from the folder that holds the link, so it leads
        // to the file in "shared" next to it.
        QCOMPARE(::symlink("shared/Data.ini", QFile::encodeName(m_path).constData()), 0);
    } else {
        QVERIFY(writeBytes(m_path, before));
    }
    // For a symbolic link this changes the file it names, since the call follows the link.
    QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                              QFile::ReadOther));
    const QString link = m_dir->filePath(QStringLiteral("Data-Windows.ini"));
    const bool all = kind == u"all";
    if (kind == u"hard link" || all)
        QCOMPARE(execute(QStringLiteral("ln"), {m_path, link}), 0);
    if (kind == u"acl" || all) {
        if (!HostileFiles::haveTool(QStringLiteral("setfacl")))
            QSKIP("setfacl (acl) is not installed");
        QCOMPARE(execute(QStringLiteral("setfacl"),
                         {QStringLiteral("-m"), QStringLiteral("u:nobody:rw,g:nogroup:r"), m_path}),
                 0);
    }
    if (kind == u"xattr") {
        if (!HostileFiles::haveTool(QStringLiteral("setfattr")))
            QSKIP("setfattr (attr) is not installed");
        QCOMPARE(execute(QStringLiteral("setfattr"),
                         {QStringLiteral("-n"), QStringLiteral("user.kikrik.origin"),
                          QStringLiteral("-v"), QStringLiteral("Windows"), m_path}),
                 0);
    }
    // For a combined row the mode is left alone: on a file with an ACL, chmod would change the
    // ACL's mask through the group bits and alter what setfacl has just set.
    if (kind == u"owner" || all) {
        if (!HostileFiles::isRoot())
            QSKIP("giving a file to another user needs root");
        QCOMPARE(execute(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), m_path}), 0);
        if (!all)
            QCOMPARE(execute(QStringLiteral("chmod"), {QStringLiteral("0666"), m_path}), 0);
    }
    // Must be taken after the last setup step, as chown and chmod change the values being
    // compared.
    const HostileFiles::FileIdentity old = HostileFiles::FileIdentity::of(m_path);

    IniFile(m_path).writeString(QStringLiteral("Nastavenie"), QStringLiteral("Time"),
                                QStringLiteral("8:15:00"));

    const QByteArray after("[Nastavenie]\nTime=8:15:00\n");
    QCOMPARE(fileBytes(m_path), after);
    const HostileFiles::FileIdentity now = HostileFiles::FileIdentity::of(m_path);
    QCOMPARE(now.acl, old.acl);
    QCOMPARE(now.attributes, old.attributes);
    QCOMPARE(now.owner, old.owner);
    QCOMPARE(now.group, old.group);
    QCOMPARE(now.mode, old.mode);
    QCOMPARE(now.links, old.links);
    // The link count is above 1 in the rows "second hard link" and "all". Equal inode numbers show
    // that the two names still belong to one file, and not to two files with the same content.
    if (old.links > 1) {
        QCOMPARE(fileBytes(link), after);
        QCOMPARE(HostileFiles::FileIdentity::of(link).inode, now.inode);
    }
    // The expected names are in sorted order: "Data-Windows.ini" goes first because a hyphen sorts
    // before a dot, and "shared" goes last.
    QStringList names{QStringLiteral("Data.ini")};
    if (old.links > 1)
        names.prepend(QStringLiteral("Data-Windows.ini"));
    if (kind == u"symlink") {
        names << QStringLiteral("shared");
        // A save that renamed a new file over m_path would have replaced the link itself and left
        // the shared file with its old content.
        QVERIFY(QFileInfo(m_path).isSymLink());
        QCOMPARE(fileBytes(shared), after);
        // The folder of the real file is checked as well, since a temporary file would be made
        // next to the file being replaced.
        QCOMPARE(HostileFiles::namesIn(m_dir->filePath(QStringLiteral("shared"))),
                 QStringList{QStringLiteral("Data.ini")});
    }
    QCOMPARE(HostileFiles::namesIn(m_dir->path()), names);
}

// Supplies main() with a QCoreApplication and no GUI, so the tests run without a display. The moc
// include below is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "TestIniFile.moc"
