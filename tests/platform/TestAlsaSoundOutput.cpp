#include "AlsaSoundOutput.h"
#include "SoundRing.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// A mono sound whose samples count up, so that each one is told from the others in what the
// device was given.
std::shared_ptr<Sound> ramp(int frames, int rate)
{
    auto sound = std::make_shared<Sound>();
    sound->source = QStringLiteral("ramp");
    sound->format = {rate, 1};
    for (int i = 0; i < frames; ++i)
        sound->samples.push_back(float(i) / float(frames));
    return sound;
}

std::vector<float> floatsOf(const QByteArray &bytes)
{
    std::vector<float> floats(size_t(bytes.size()) / sizeof(float));
    std::memcpy(floats.data(), bytes.constData(), floats.size() * sizeof(float));
    return floats;
}

} // namespace

// The sound device through ALSA, on ALSA's own file device: what the device is given lands in
// a file, sample for sample, with no sound card needed.
class TestAlsaSoundOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void playsTheSoundAsItIs_data();
    void playsTheSoundAsItIs();
    void loopStopsAtOnceAndKeepsPace();
    void missingDeviceIsNotThere();

private:
    QByteArray fileDevice(const QString &path) const
    {
        return QStringLiteral("file:'%1',raw").arg(path).toLocal8Bit();
    }
    QByteArray readAll(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

void TestAlsaSoundOutput::playsTheSoundAsItIs_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("corked");
    QTest::newRow("shorter than a feed") << 40 << false;
    QTest::newRow("several feeds") << 5000 << false;
    QTest::newRow("held back, then let go") << 5000 << true;
}

void TestAlsaSoundOutput::playsTheSoundAsItIs()
{
    QFETCH(int, frames);
    QFETCH(bool, corked);
    const QString path = m_dir.filePath(QStringLiteral("%1.raw").arg(QTest::currentDataTag()));
    AlsaSoundOutput output(fileDevice(path));
    QSignalSpy changed(&output, &SoundOutput::serverChanged);
    QSignalSpy started(&output, &SoundOutput::streamStarted);
    QSignalSpy ended(&output, &SoundOutput::streamEnded);
    QVERIFY(output.probe());
    output.connectToServer();
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(changed.at(0).at(0).toBool());
    QVERIFY(output.isServerUp());

    const std::shared_ptr<Sound> sound = ramp(frames, 8000);
    QVERIFY(output.open(sound->format, std::make_shared<SoundRing>(sound, false), corked));
    QVERIFY(output.isOpen());
    if (corked) {
        QTest::qWait(100);
        QCOMPARE(started.count(), 0);
        QCOMPARE(readAll(path).size(), 0);
        output.resume();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QCOMPARE(started.count(), 1);
    QVERIFY(!output.isOpen());
    QCOMPARE(floatsOf(readAll(path)), sound->samples);
}

void TestAlsaSoundOutput::loopStopsAtOnceAndKeepsPace()
{
    const QString path = m_dir.filePath(QStringLiteral("loop.raw"));
    AlsaSoundOutput output(fileDevice(path));
    output.connectToServer();
    QTRY_VERIFY(output.isServerUp());
    // A tenth of a second, played round after round.
    const int rate = 8000;
    const std::shared_ptr<Sound> sound = ramp(rate / 10, rate);
    QSignalSpy ended(&output, &SoundOutput::streamEnded);
    QElapsedTimer playing;
    playing.start();
    QVERIFY(output.open(sound->format, std::make_shared<SoundRing>(sound, true), false));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(path).size() >= qsizetype(sizeof(float)) * rate / 2, 5000);
    output.stop();
    const qint64 played = playing.elapsed();
    QVERIFY(!output.isOpen());
    // The file device has no clock: the output keeps the sound's own pace all the same, at
    // most its buffer ahead.
    const std::vector<float> given = floatsOf(readAll(path));
    QVERIFY2(given.size() <= size_t((played + 500) * rate / 1000),
             qPrintable(QStringLiteral("%1 frames in %2 ms").arg(given.size()).arg(played)));
    // Round after round without a gap.
    for (size_t i = 0; i < given.size(); ++i)
        QCOMPARE(given[i], sound->samples[i % sound->samples.size()]);
    // Nothing more comes once stopped, and a stopped loop does not say it ended.
    QTest::qWait(300);
    const qsizetype afterStop = readAll(path).size();
    QTest::qWait(300);
    QCOMPARE(readAll(path).size(), afterStop);
    QCOMPARE(ended.count(), 0);
}

void TestAlsaSoundOutput::missingDeviceIsNotThere()
{
    AlsaSoundOutput output("hw:CARD=NoSuchCard");
    QVERIFY(!output.probe());
    QSignalSpy changed(&output, &SoundOutput::serverChanged);
    output.connectToServer();
    QVERIFY(output.isConnecting());
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(!changed.at(0).at(0).toBool());
    QVERIFY(!output.isServerUp());
    const std::shared_ptr<Sound> sound = ramp(100, 8000);
    QVERIFY(!output.open(sound->format, std::make_shared<SoundRing>(sound, false), false));
}

QTEST_GUILESS_MAIN(TestAlsaSoundOutput)
#include "TestAlsaSoundOutput.moc"
