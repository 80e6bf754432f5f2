// Starts a program with the show command that a shortcut's "Run" choice hands it (7: minimized,
// 3: maximized), as Explorer does: start_with_show_command.exe COMMAND PROGRAM

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3)
        return 2;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = WORD(_wtoi(argv[1]));
    std::wstring commandLine = L"\"" + std::wstring(argv[2]) + L"\"";
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
