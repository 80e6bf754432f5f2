// Which sound Windows is handed: the chosen WAV file, or the program's own where the file is
// missing or no WAV file.

#include "AlarmSound.h"

#include <QtTest>

namespace {

// A second of silence as 8 kHz 8-bit mono PCM.
QByteArray silentWav()
{
    // At 8 bits mono one sample is one byte, so this count also serves as the size of the data
    // chunk.
    const quint32 samples = 8000;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The size in the RIFF header leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt
    // chunk and 8 for the data chunk's header make 36, so 8036 here.
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(8000) << quint16(1)
        << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    // 8-bit PCM is unsigned with its middle at 0x80, so zeros would not be silence. The stream
    // still stands at the end of the header, so nothing may be streamed after this.
    wav.append(QByteArray(int(samples), char(0x80)));
    return wav;
}

} // namespace

class TestPlaySoundAlarmSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fallsBackToTheBuiltInSound_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("a WAV file") << silentWav() << true << false;
        QTest::newRow("missing") << QByteArray() << false << true;
        QTest::newRow("empty") << QByteArray() << true << true;
        QTest::newRow("not a WAV file") << QByteArray("ID3\x04 an MP3 file") << true << true;
        QTest::newRow("RIFF but no WAVE") << QByteArray("RIFF\x04\0\0\0AVI ") << true << true;
    }
    void fallsBackToTheBuiltInSound()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(bool, builtIn);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Budík.wav"));
        if (exists) {
            // The file's scope ends before the sound is prepared, so the content is flushed and
            // the file closed by then.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Declared after the folder, so it is destroyed before the folder is removed.
        const std::unique_ptr<AlarmSound> sound = createAlarmSound();
        QVERIFY(sound->otherPatterns().isEmpty());
        sound->prepare(path);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("did not play")));
        for (const bool loop : {false, true}) {
            // An expected message is used up by one match and fails the test if it never comes, so
            // it is announced anew for each pass.
            if (builtIn)
                QTest::ignoreMessage(
                    QtWarningMsg, QRegularExpression(
                                      QStringLiteral("cannot play .* the built-in sound instead")));
            sound->play(path, loop);
            sound->stop();
        }
    }
};

QTEST_GUILESS_MAIN(TestPlaySoundAlarmSound)
#include "TestPlaySoundAlarmSound.moc"
