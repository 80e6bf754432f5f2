/*
 * Turns the program's arguments into a CommandLine that says whether to start, print something or
 * refuse. The argv overload converts the arguments and hands them to the list overload, which
 * fills in action, minimized and error. The caller checks action first and calls answer() for
 * everything but Start, to print the reply and get the exit status.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

// Options that QGuiApplication, QApplication and the platform plugins take out of the
// command line themselves, after this parser has run; each names whether it takes a value.
struct ToolkitOption
{
    const char *name;
    bool takesValue;
};
constexpr ToolkitOption toolkitOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"testability", false},
    {"dograb", false},
    {"nograb", false},
    {"widgetcount", false},
};

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's own options are single-dash words (-platform offscreen); ours read either way.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption minimized(QStringLiteral("minimized"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({minimized, help, version});
    // The toolkit's options are declared only so that the parser accepts them; their values are
    // not read here.
    for (const ToolkitOption &option : toolkitOptions) {
        QCommandLineOption toolkit(QLatin1String(option.name));
        // A value name makes the parser take the next argument as the option's value. Without it,
        // "offscreen" in "-platform offscreen" would count as a positional argument and be
        // refused.
        if (option.takesValue)
            toolkit.setValueName(QStringLiteral("value"));
        parser.addOption(toolkit);
    }

    CommandLine result;
    // The order decides which answer wins: a mistake beats --help, and --help beats --version. So
    // "--help foo" is refused with status 2, and "--version --help" prints the usage.
    if (!parser.parse(arguments)) {
        result.action = Action::Refuse;
        result.error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        result.action = Action::Refuse;
        result.error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    } else if (parser.isSet(help)) {
        result.action = Action::PrintUsage;
    } else if (parser.isSet(version)) {
        result.action = Action::PrintVersion;
    }
    result.minimized = parser.isSet(minimized);
    return result;
}

CommandLine CommandLine::parse(int argc, char **argv)
{
    // Built from argv itself, because main calls this before a QApplication exists to supply the
    // arguments.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return parse(arguments);
}

int CommandLine::answer(const char *version) const
{
    switch (action) {
    case Action::PrintUsage:
        std::fputs(qPrintable(usageText()), stdout);
        return 0;
    case Action::PrintVersion:
        std::printf("Kikrik %s\n", version);
        return 0;
    case Action::Refuse:
        std::fprintf(stderr, "kikrik: %s\n", qPrintable(error));
        return 2;
    // Prints nothing and returns 0, so an exit status of 0 alone does not tell Start from an
    // answered --help.
    case Action::Start:
        break;
    }
    return 0;
}

QString usageText()
{
    return QStringLiteral("Usage: kikrik [options]\n"
                          "An alarm clock that stays on top of the other windows and holds one "
                          "alarm.\n"
                          "\n"
                          "Options:\n"
                          "  --minimized  Start in the tray, without showing the window.\n"
                          "  -h, --help   Print this help and exit.\n"
                          "  --version    Print the version and exit.\n");
}
