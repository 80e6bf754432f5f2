// Where Data.ini goes on Windows: beside Kikrik.exe, or in the roaming application data.

#include "WindowsSettingsLocation.h"

#include <QtTest>

// Asks `WindowsSettingsLocation` for the path of Data.ini with a program folder that exists,
// already holds the file or is absent, and compares it with the place expected beside the program
// or under the application data. The folders lie in a temporary root, so the user's own are not
// touched, and a last test compares the real configuration folder with the APPDATA variable.
class TestWindowsSettingsLocation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataIniPath_data()
    {
        QTest::addColumn<bool>("programDirExists");
        QTest::addColumn<bool>("dataIniThere");
        QTest::addColumn<bool>("besideProgram");
        QTest::newRow("a folder that can be written") << true << false << true;
        QTest::newRow("a Data.ini already there") << true << true << true;
        // The folder is simply never created, so no file can be opened in it.
        QTest::newRow("a folder that cannot be written") << false << false << false;
    }
    void dataIniPath()
    {
        QFETCH(bool, programDirExists);
        QFETCH(bool, dataIniThere);
        QFETCH(bool, besideProgram);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString programDir = root.filePath(QStringLiteral("Program"));
        const QString appData = root.filePath(QStringLiteral("AppData"));
        if (programDirExists)
            QVERIFY(QDir().mkpath(programDir));
        if (dataIniThere) {
            // Opening for writing is enough to create the file, which stays empty.
            QFile ini(QDir(programDir).filePath(QStringLiteral("Data.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
        }
        const QString path = WindowsSettingsLocation().dataIniPath(programDir, appData);
        const QString expected = besideProgram
                                     ? QDir(programDir).filePath(QStringLiteral("Data.ini"))
                                     : QDir(appData).filePath(QStringLiteral("Kikrik/Data.ini"));
        QCOMPARE(path, expected);
        // In the fallback row the test creates neither AppData nor Kikrik, so `dataIniPath` itself
        // must have made them.
        QVERIFY(QFileInfo(path).absoluteDir().exists());
        // Trying the folder leaves nothing behind in it.
        if (programDirExists)
            QCOMPARE(QDir(programDir).entryList(QDir::Files).size(), dataIniThere ? 1 : 0);
    }

    void userConfigDirIsRoamingAppData()
    {
        const QString dir = WindowsSettingsLocation().userConfigDir();
        QVERIFY(!dir.isEmpty());
        QCOMPARE(QDir::toNativeSeparators(dir), qEnvironmentVariable("APPDATA"));
    }
};

QTEST_GUILESS_MAIN(TestWindowsSettingsLocation)
#include "TestWindowsSettingsLocation.moc"
