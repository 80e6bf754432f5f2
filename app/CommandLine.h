#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the program. `--minimized` starts it in the tray, `--help` and
// `--version` are answered without a display, and anything else is a mistake that ends the
// program with status 2, as command-line tools do. The toolkit's own options (`-platform`,
// `-session`, which a session manager puts in its restart command, ...) pass on untouched.
struct CommandLine
{
    enum class Action
    {
        Start,
        PrintUsage,
        PrintVersion,
        Refuse
    };

    Action action = Action::Start;
    bool minimized = false;
    // For Refuse: the one line that says what is wrong, without the program's name.
    QString error;

    // arguments as the program got them, its own path first.
    static CommandLine parse(const QStringList &arguments);
    static CommandLine parse(int argc, char **argv);

    // For every action but Start: prints the usage, the version or the error, and returns
    // the exit status.
    int answer(const char *version) const;
};

// What --help prints; the manual page kikrik.1 lists the same options.
QString usageText();
