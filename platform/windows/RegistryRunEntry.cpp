/*
 * Keeps one string value under HKEY_CURRENT_USER that holds the program's path. The constructor
 * fixes the path, key and value name, and write, remove and currentValue each open the registry
 * afresh with them. Failed writes and deletes are logged, not returned, so a caller can learn the
 * outcome only by reading the value back.
 */
#include "RegistryRunEntry.h"

#include "Logging.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>

namespace {

QString programFile(const QString &programPath)
{
    if (!programPath.isEmpty())
        return QDir::toNativeSeparators(programPath);
    // The path as Windows spells it, whatever characters it holds.
    std::wstring buffer(MAX_PATH, L'\0');
    // A result as long as the buffer means the path was cut off, so the buffer doubles, 260 to 520
    // to 1040 characters, until the length is smaller than it. Zero means the call failed and
    // gives an empty path, which write() refuses.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return QString();
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

RegistryRunEntry::RegistryRunEntry(QString programPath, QString runKey, QString valueName)
    : m_programPath(programFile(programPath)), m_runKey(std::move(runKey)),
      m_valueName(std::move(valueName))
{
}

QString RegistryRunEntry::defaultRunKey()
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

void RegistryRunEntry::write() noexcept
{
    if (m_programPath.isEmpty()) {
        qCWarning(lcAutostart) << "no path of the program to start at logon";
        return;
    }
    HKEY key = nullptr;
    // Opens the key, or creates it when the user has none yet.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, qUtf16Printable(m_runKey), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const std::wstring value = m_programPath.toStdWString();
        // The size is in bytes and must count the terminating null: a path of 20 characters is
        // stored as 21 * 2 = 42 bytes.
        status = RegSetValueExW(key, qUtf16Printable(m_valueName), 0, REG_SZ,
                                reinterpret_cast<const BYTE *>(value.c_str()),
                                DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        qCWarning(lcAutostart) << "could not write the Run value" << m_valueName << "under"
                               << m_runKey << "error" << status;
}

void RegistryRunEntry::remove() noexcept
{
    HKEY key = nullptr;
    LSTATUS status =
        RegOpenKeyExW(HKEY_CURRENT_USER, qUtf16Printable(m_runKey), 0, KEY_SET_VALUE, &key);
    // Without the key there is no value either, so nothing is left to remove.
    if (status == ERROR_FILE_NOT_FOUND)
        return;
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueW(key, qUtf16Printable(m_valueName));
        RegCloseKey(key);
    }
    // A value already gone counts as removed, so remove() may be called repeatedly without a
    // warning.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        qCWarning(lcAutostart) << "could not delete the Run value" << m_valueName << "under"
                               << m_runKey << "error" << status;
}

QString RegistryRunEntry::currentValue() const
{
    DWORD bytes = 0;
    // This first call only asks for the size in bytes; a missing value, or one that is not REG_SZ,
    // ends here.
    if (RegGetValueW(HKEY_CURRENT_USER, qUtf16Printable(m_runKey), qUtf16Printable(m_valueName),
                     RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return QString();
    // One character more than reported: 42 bytes give 22 characters. The text is then taken up to
    // its first null, so the spare ones never show.
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, qUtf16Printable(m_runKey), qUtf16Printable(m_valueName),
                     RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(buffer.c_str());
}

std::unique_ptr<LogonStartEntry> createLogonStartEntry(const QString &programPath)
{
    return std::make_unique<RegistryRunEntry>(programPath);
}
