// tarvex-boardsim: a stand-in for the tool's controller board on a pseudo-terminal, for dry runs,
// training and tests. Prints the device path first; the program opens that path as its port.
#include "Board.h"
#include "BoardProfile.h"
#include "ControlChannel.h"
#include "PtyLink.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "tarvex-boardsim: %s\n", message.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvex-boardsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated controller board of the Tarvex3 plasma tool, on a pseudo-terminal.\n"
                       "The first line of output is the device to use as the program's SERIAL_PORT.\n\n")
        + ControlChannel::help()
        + QStringLiteral("\nProfile file (--profile): KEY=value lines, '#' comments. Keys: ")
        + BoardProfile::keysHelp());
    parser.addHelpOption();
    const QCommandLineOption linkOption(QStringLiteral("link"), QStringLiteral("Also make a symlink PATH to the device."),
                                        QStringLiteral("PATH"));
    const QCommandLineOption traceOption(QStringLiteral("trace"),
                                         QStringLiteral("Append every command received (RX), response sent (TX, stray bytes after it TX+) and "
                                                        "bytes skipped as noise (NOISE) to FILE, one per line with a millisecond timestamp."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption paceOption(QStringLiteral("baud-pace"),
                                        QStringLiteral("Write responses at the byte rate of the port's baud rate."));
    const QCommandLineOption profileOption(QStringLiteral("profile"), QStringLiteral("Read the board's parameters from FILE."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption timeScaleOption(QStringLiteral("time-scale"),
                                             QStringLiteral("Run the board's clock FACTOR times faster (moves, "
                                                            "initialisation, plasma lag)."),
                                             QStringLiteral("FACTOR"), QStringLiteral("1"));
    parser.addOptions({linkOption, traceOption, paceOption, profileOption, timeScaleOption});
    parser.process(app);

    BoardProfile profile;
    if (parser.isSet(profileOption)) {
        QStringList errors;
        if (!profile.load(parser.value(profileOption), &errors))
            return fail(errors.join(QStringLiteral("\n  ")));
    }

    bool scaleOk = false;
    const double timeScale = parser.value(timeScaleOption).toDouble(&scaleOk);
    if (!scaleOk || timeScale <= 0 || timeScale > 1000)
        return fail(QStringLiteral("--time-scale takes a factor above 0, up to 1000"));
    Board board(profile, timeScale);
    PtyLink link([&board](const QString &command) { return board.respond(command); });
    QString error;
    if (!link.open(&error))
        return fail(error);
    if (parser.isSet(traceOption) && !link.setTraceFile(parser.value(traceOption), &error))
        return fail(error);
    link.setBaudPacing(parser.isSet(paceOption));

    const QString linkPath = parser.value(linkOption);
    if (!linkPath.isEmpty()) {
        QFile::remove(linkPath);
        if (!QFile::link(link.devicePath(), linkPath))
            return fail(QStringLiteral("cannot create the link ") + linkPath);
    }

    std::printf("%s\n", link.devicePath().toLocal8Bit().constData());
    std::fflush(stdout);

    ControlChannel control(&board, &link);
    QObject::connect(&control, &ControlChannel::quitRequested, &app, &QCoreApplication::quit);
    control.start();

    if (::pipe(signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
        std::signal(SIGHUP, onSignal);
    }

    const int code = app.exec();
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return code;
}
