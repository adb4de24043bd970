#include "CommandLine.h"

#include "core/Paths.h"
#include "core/Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace CommandLine {

namespace {

// QGuiApplication's and QApplication's own options, which QApplication removes from argv itself.
const char *const QtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                      "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "display", "name",
                                      "session", "style", "stylesheet", "qmljsdebugger"};
const char *const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "testability"};

QString usage(const QCommandLineParser &parser, const QString &program)
{
    // The parser's own first line names no program when there is no application object yet.
    return QStringLiteral("Usage: ") + program + QStringLiteral(" [options]\n") + parser.helpText().section(QLatin1Char('\n'), 1);
}

} // namespace

Outcome parse(const QStringList &arguments)
{
    const QString program = arguments.isEmpty() ? QStringLiteral("tarvex3") : QFileInfo(arguments.first()).fileName();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Operator program of the TARVEX3 atmospheric-plasma tool. It reads its settings from\n")
        + Paths::configDir() + QStringLiteral("/default.cfg, talks to the controller board on the serial line\n"
                                              "named there (SERIAL_PORT) and logs to ")
        + Paths::logDir() + QStringLiteral(".\nQt's window-system options (-platform, -style, -geometry, ...) are passed on to Qt."));
    // Single-dash words are options of their own ("-platform xcb"), as Qt writes its options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the program's version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    for (const char *name : QtValueOptions) {
        QCommandLineOption option{QString::fromLatin1(name), QString(), QStringLiteral("value")};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : QtFlagOptions) {
        QCommandLineOption option{QString::fromLatin1(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const bool parsed = parser.parse(arguments);
    // --help and --version win over anything else on the line, mistakes included.
    if (parser.isSet(help))
        return {Action::Help, usage(parser, program), 0};
    if (parser.isSet(version))
        return {Action::Version, program + QLatin1Char(' ') + QLatin1String(AppVersion::Text) + QLatin1Char('\n'), 0};
    QString error;
    if (!parsed)
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1': the program takes no arguments.")
                    .arg(parser.positionalArguments().constFirst());
    if (!error.isEmpty())
        return {Action::Error, program + QStringLiteral(": ") + error + QStringLiteral("\n\n") + usage(parser, program), 2};
    return {Action::Run, QString(), 0};
}

}
