// The Run value under the user's registry, written and deleted as the alarm is armed and
// disarmed, in a key of the suite's own.

#include "RegistryRunEntry.h"

#include <QCoreApplication>
#include <QtTest>

#include <windows.h>

// The process id in the key's name keeps suites running at the same time out of each other's
// values.
class TestRegistryRunEntry : public QObject
{
    Q_OBJECT

    const QString m_key =
        QStringLiteral("Software\\KikrikTests\\Run-%1").arg(QCoreApplication::applicationPid());

    // Deletes the key with all its values and subkeys. The result is ignored, so a key that does
    // not exist yet is fine.
    void dropKey() { RegDeleteTreeW(HKEY_CURRENT_USER, qUtf16Printable(m_key)); }

private Q_SLOTS:
    // Qt Test runs this before each data row too, so every row starts without a value, as the
    // first check in writeAndRemove() expects.
    void init() { dropKey(); }
    void cleanupTestCase() { dropKey(); }

    void writeAndRemove_data()
    {
        QTest::addColumn<QString>("programPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("C:/Kikrik/Kikrik.exe")
                               << QStringLiteral("C:\\Kikrik\\Kikrik.exe");
        QTest::newRow("blanks and Slovak letters")
            << QStringLiteral("C:/Programy/Budík ťažký/Kikrik.exe")
            << QStringLiteral("C:\\Programy\\Budík ťažký\\Kikrik.exe");
        // An empty expected path stands for this test's own executable, which writeAndRemove()
        // fills in at run time.
        QTest::newRow("the running program") << QString() << QString();
    }
    void writeAndRemove()
    {
        QFETCH(QString, programPath);
        QFETCH(QString, expected);
        // Qt gives the path with forward slashes, while the value is expected with backslashes, as
        // in the rows above.
        if (expected.isEmpty())
            expected = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        RegistryRunEntry entry(programPath, m_key);
        QCOMPARE(entry.currentValue(), QString());
        entry.write();
        QCOMPARE(entry.currentValue(), expected);
        // Arming again keeps one value with the same path.
        entry.write();
        QCOMPARE(entry.currentValue(), expected);
        entry.remove();
        QCOMPARE(entry.currentValue(), QString());
        // Nothing to delete is no failure, and changes nothing.
        entry.remove();
        QCOMPARE(entry.currentValue(), QString());
    }

    void otherValuesStay()
    {
        // Shares the key with the entry below and differs in the value's name, so removing that
        // entry must delete its value alone and not the whole key.
        RegistryRunEntry other(QStringLiteral("C:/Other/Other.exe"), m_key,
                               QStringLiteral("Other"));
        other.write();
        RegistryRunEntry entry(QStringLiteral("C:/Kikrik/Kikrik.exe"), m_key);
        entry.write();
        entry.remove();
        QCOMPARE(entry.currentValue(), QString());
        QCOMPARE(other.currentValue(), QStringLiteral("C:\\Other\\Other.exe"));
    }
};

// Creates the QCoreApplication that applicationFilePath() needs, without a GUI.
QTEST_GUILESS_MAIN(TestRegistryRunEntry)
#include "TestRegistryRunEntry.moc"
