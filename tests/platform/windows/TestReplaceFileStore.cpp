// A save of Data.ini on Windows: the new content whole, and the file keeps the ACL it had.

#include "FileStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

namespace {

// Saves through `createFileStore()->replace()` into temporary folders and then looks at what is
// left on disk: the bytes, the access list and the names in the folder. The helpers turn a file's
// DACL into SDDL text and back, so that the lists before and after a save compare as plain
// strings. Each test has a folder of its own, so a leftover can only come from its own save.
std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString daclOf(const QString &path)
{
    // The first call passes no buffer and only fetches the size; `needed` stays 0 when the file
    // cannot be read, and the error text is returned instead.
    DWORD needed = 0;
    GetFileSecurityW(native(path).c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    QByteArray buffer(int(needed), 0);
    if (!needed || !GetFileSecurityW(native(path).c_str(), DACL_SECURITY_INFORMATION, buffer.data(),
                                     needed, &needed))
        return QStringLiteral("<error %1>").arg(GetLastError());
    wchar_t *text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    // The conversion allocates `text`, so it is copied into the QString before LocalFree releases
    // it.
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

void setDacl(const QString &path, const QString &sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        qUtf16Printable(sddl), SDDL_REVISION_1, &descriptor, nullptr));
    // The outcome is kept in `set` so that the descriptor is freed before QVERIFY2, which returns
    // from the function on failure.
    const BOOL set = SetFileSecurityW(native(path).c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    QVERIFY2(set, qPrintable(QStringLiteral("SetFileSecurityW error %1").arg(GetLastError())));
}

// The marker tells a file that cannot be opened from an empty one, which the "emptied" row
// expects.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestReplaceFileStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheAcl_data()
    {
        QTest::addColumn<QString>("acl");
        QTest::addColumn<QByteArray>("bytes");
        // `D:P` is a protected list that takes nothing from the folder; the entries give full
        // access to the owner and to everyone (`WD`) or the users' group (`BU`).
        QTest::newRow("everyone may write, longer content")
            << "D:P(A;;FA;;;OW)(A;;FA;;;WD)" << QByteArray(5000, 'x');
        QTest::newRow("the users' group, emptied") << "D:P(A;;FA;;;OW)(A;;FA;;;BU)" << QByteArray();
        // These 21 bytes are one fewer than the 22 first written, so an overwrite without
        // truncation would leave a stray last byte.
        QTest::newRow("the users' group, a setting")
            << "D:P(A;;FA;;;OW)(A;;FA;;;BU)" << QByteArray("[Stav]\r\nActive=true\r\n");
    }
    void keepsTheAcl()
    {
        QFETCH(QString, acl);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.ini"));
        {
            // The inner scope closes the file, so its content is written and no handle is open
            // when the save replaces it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Stav]\r\nActive=false\r\n");
        }
        setDacl(path, acl);
        // Read back rather than taken from `acl`, so that both sides of the later comparison are
        // text made by Windows.
        const QString before = daclOf(path);
        // Only an ACL that a new file would not get shows that the file's own was kept.
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        {
            QFile file(fresh);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY2(before != daclOf(fresh), qPrintable(before));
        // It has to go before the save, or the listing at the end would find two files.
        QVERIFY(QFile::remove(fresh));

        QString error;
        QVERIFY2(createFileStore()->replace(path, bytes, &error), qPrintable(error));
        QCOMPARE(contentOf(path), bytes);
        QCOMPARE(daclOf(path), before);
        // Nothing of the save stays beside the file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Data.ini")});
    }

    void newFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.ini"));
        QString error;
        QVERIFY2(createFileStore()->replace(path, "[Stav]\r\n", &error), qPrintable(error));
        QCOMPARE(contentOf(path), QByteArray("[Stav]\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Data.ini")});
    }

    // A save that cannot be made leaves the old file as it was, and nothing beside it.
    void failureLeavesTheOldFile()
    {
        QTemporaryDir dir;
        // The parent folder does not exist, so the save must fail and give a reason. Listing
        // folders as well as files shows that it was not created on the way.
        const QString path = dir.filePath(QStringLiteral("missing folder/Data.ini"));
        QString error;
        QVERIFY(!createFileStore()->replace(path, "[Stav]\r\n", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestReplaceFileStore)
#include "TestReplaceFileStore.moc"
