#include "app/CommandLine.h"
#include "core/Configuration.h"
#include "core/Logger.h"
#include "core/MainLoop.h"
#include "app/SignalWatch.h"
#include "app/SingleInstanceGuard.h"
#include "app/Tool.h"
#include "core/Version.h"
#include "ui/MainWindow.h"
#include "ui/SteadyPaletteStyle.h"
#include "ui/TouchSize.h"

#include <QApplication>
#include <QPixmap>
#include <QSplashScreen>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

int main(int argc, char *argv[])
{
    // --help and --version answer before anything is set up: they need no display, and they take
    // neither the single-instance lock nor the log (this is not the log's business, so plain
    // standard output and error).
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Outcome commandLine = CommandLine::parse(arguments);
    if (commandLine.action != CommandLine::Action::Run) {
        std::fputs(commandLine.text.toLocal8Bit().constData(),
                   commandLine.action == CommandLine::Action::Error ? stderr : stdout);
        return commandLine.exitCode;
    }

#ifdef Q_OS_UNIX
    // The operators of a tool share its recipes, logs and records through the data root's group:
    // what the program writes there is group-writable, whoever wrote it first.
    ::umask(::umask(0) & ~mode_t(S_IWGRP));
#endif
    QApplication app(argc, argv);
    SteadyPaletteStyle::install();
    SingleInstanceGuard guard(QStringLiteral("TarvexPlasma"));
    if (guard.isAnotherRunning()) {
        Logger::init();
        Logger::info(QStringLiteral("Another copy is running (") + guard.lockFilePath() + QStringLiteral("): this one ends"));
        Logger::clean();
        return 0;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("TarvexPlasma"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tarvex-plasma.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvex3"));

    auto *mainLoop = new MainLoop;
    mainLoop->start();

    Logger::init();
    Logger::info(QStringLiteral("Current application version: ") + QLatin1String(AppVersion::Text));
    // Buttons, tabs and keys a finger can hit on this panel.
    TouchSize::install(Configuration());

    QSplashScreen splash(QPixmap(QStringLiteral(":/images/Halden LogoReduced.png")));
    splash.show();
    splash.showMessage(QStringLiteral("Initializing, please wait...."), Qt::AlignLeft, Qt::black);

    int exitCode = 0;
    {
        Tool tool(mainLoop, &splash);
        MainWindow &window = *tool.window();
        QObject::connect(&window, &MainWindow::quitRequested, &app, [] { QApplication::exit(0); }, Qt::QueuedConnection);
        // A termination signal (the panel PC shutting down, the session ending) closes as the
        // window's close does, without asking: what runs is stopped first.
        SignalWatch termination;
        QObject::connect(&termination, &SignalWatch::terminationRequested, &window, [&window](int number) {
            Logger::info(QStringLiteral("Termination signal %1: closing").arg(number));
            window.closeSafely();
        });
        QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &window, [&window] {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.raise();
            window.activateWindow();
        });
        exitCode = app.exec();
    }
    return exitCode;
}
