#include "LazyAlarmSound.h"
#include "SoundModule.h"
#include "Version.h"
#include "fixtures/SoundWarnings.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// The sound side is a module opened when it is first wanted: only the program's own build of
// it is taken, wherever it is looked for first, and a program without it still runs.
class TestSoundModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensOnlyItsOwnBuild_data();
    void opensOnlyItsOwnBuild();
    void openedWhenFirstWanted_data();
    void openedWhenFirstWanted();

private:
    QStringList folders(const QStringList &names) const;
    QTemporaryDir m_empty;
};

void TestSoundModule::initTestCase()
{
    countSoundWarnings();
    QVERIFY(m_empty.isValid());
    // The player of the real module must not reach the developer's own sound server.
    qputenv("PULSE_SERVER", "unix:/nonexistent/kikrik-test");
}

QStringList TestSoundModule::folders(const QStringList &names) const
{
    QStringList result;
    for (const QString &name : names) {
        if (name == QStringLiteral("own"))
            result << QStringLiteral(OWN_MODULE_DIR);
        else if (name == QStringLiteral("foreign"))
            result << QStringLiteral(FOREIGN_MODULE_DIR);
        else if (name == QStringLiteral("empty"))
            result << m_empty.path();
        else
            result << name;
    }
    return result;
}

void TestSoundModule::opensOnlyItsOwnBuild_data()
{
    QTest::addColumn<QStringList>("where");
    QTest::addColumn<bool>("found");

    QTest::newRow("beside the program") << QStringList{"own"} << true;
    QTest::newRow("after folders without one")
        << QStringList{"", "empty", "/nonexistent", "own"} << true;
    QTest::newRow("another build first") << QStringList{"foreign", "own"} << true;
    QTest::newRow("only another build") << QStringList{"foreign"} << false;
    QTest::newRow("nowhere") << QStringList{"empty", "/nonexistent"} << false;
    QTest::newRow("no folders") << QStringList{} << false;
}

void TestSoundModule::opensOnlyItsOwnBuild()
{
    QFETCH(QStringList, where);
    QFETCH(bool, found);

    const int warningsBefore = soundWarnings.loadRelaxed();
    const SoundModule *module = LazyAlarmSound::open(folders(where));
    QCOMPARE(module != nullptr, found);
    if (found) {
        QCOMPARE(module->version, KIKRIK_VERSION);
        QCOMPARE(soundWarnings.loadRelaxed(), warningsBefore);
    } else {
        QCOMPARE(soundWarnings.loadRelaxed(), warningsBefore + 1);
    }
}

void TestSoundModule::openedWhenFirstWanted_data()
{
    QTest::addColumn<QStringList>("where");
    QTest::addColumn<bool>("found");

    QTest::newRow("module there") << QStringList{"own"} << true;
    QTest::newRow("module missing") << QStringList{"empty"} << false;
}

void TestSoundModule::openedWhenFirstWanted()
{
    QFETCH(QStringList, where);
    QFETCH(bool, found);

    const int warningsBefore = soundWarnings.loadRelaxed();
    LazyAlarmSound sound(folders(where));
    // Stopping what never played opens nothing.
    sound.stop();
    QVERIFY(!sound.isLoaded());
    QCOMPARE(soundWarnings.loadRelaxed(), warningsBefore);

    sound.prepare(QString());
    QCOMPARE(sound.isLoaded(), found);
    sound.play(QString(), true);
    sound.stop();
    sound.play(QString(), false);
    sound.stop();
    // The decoder's formats come from the module, and only from it.
    const QStringList patterns = sound.otherPatterns();
    QCOMPARE(patterns.contains(QStringLiteral("*.oga")), found);
    QCOMPARE(patterns.contains(QStringLiteral("*.flac")), found);
    if (!found) {
        // Said once, however often the sound is asked for.
        QCOMPARE(soundWarnings.loadRelaxed(), warningsBefore + 1);
        QVERIFY(patterns.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestSoundModule)
#include "TestSoundModule.moc"
