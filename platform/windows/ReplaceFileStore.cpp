#include "FileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

namespace {

// A save through a new file beside the old one, which ReplaceFileW then puts in the old one's
// place: the file keeps its ACL, attributes and creation time, which a rename over it would
// lose, and a failure leaves the old file as it was. Where the folder refuses new files, the
// file is written in place, but only where the new content fits into the old file's length.
class ReplaceFileStore : public FileStore
{
public:
    bool replace(const QString &path, const QByteArray &bytes, QString *error) override;
    bool remove(const QString &path, QString *error) override;
};

QString systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed()
                          : QStringLiteral("error %1").arg(code);
    LocalFree(buffer);
    return text;
}

bool failed(QString *error, DWORD code)
{
    if (error)
        *error = systemMessage(code);
    return false;
}

bool writeAll(HANDLE file, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(qMin<qsizetype>(bytes.size() - done, 1 << 20));
        if (!WriteFile(file, bytes.constData() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return FlushFileBuffers(file) != 0;
}

bool writeInPlace(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile existing(path);
    if (bytes.size() > existing.size() ||
        !existing.open(QIODevice::ReadWrite | QIODevice::Unbuffered) ||
        existing.write(bytes) != bytes.size() || !existing.resize(bytes.size()) ||
        !existing.flush()) {
        if (error)
            *error = existing.errorString();
        return false;
    }
    return true;
}

// Gives the new file the old one's DACL before it takes the old one's place. ReplaceFileW
// keeps the ACL itself, but not every implementation of it does (Wine's renames), and the file
// must never be left open to more users than it was.
bool copyDacl(const std::wstring &from, const std::wstring &to, DWORD *code)
{
    DWORD needed = 0;
    GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    QByteArray descriptor(int(needed), 0);
    if (!needed || !GetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                                     needed, &needed)) {
        *code = GetLastError();
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor.data(), &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (!SetFileSecurityW(to.c_str(), what, descriptor.data())) {
        *code = GetLastError();
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<FileStore> createFileStore()
{
    return std::make_unique<ReplaceFileStore>();
}

bool ReplaceFileStore::replace(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const bool exists = QFileInfo::exists(target);
    const QString temporary =
        target + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                               QLatin1Char('0'));
    const std::wstring targetName = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring temporaryName = QDir::toNativeSeparators(temporary).toStdWString();

    HANDLE file = CreateFileW(temporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (exists && code == ERROR_ACCESS_DENIED)
            return writeInPlace(target, bytes, error);
        return failed(error, code);
    }
    const bool written = writeAll(file, bytes);
    DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!written || (exists && !copyDacl(targetName, temporaryName, &writeError))) {
        DeleteFileW(temporaryName.c_str());
        return failed(error, writeError);
    }
    const BOOL done =
        exists ? ReplaceFileW(targetName.c_str(), temporaryName.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
               : MoveFileExW(temporaryName.c_str(), targetName.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!done) {
        const DWORD code = GetLastError();
        DeleteFileW(temporaryName.c_str());
        return failed(error, code);
    }
    return true;
}

bool ReplaceFileStore::remove(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
